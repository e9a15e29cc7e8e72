/*
 * Checks RoomUnitRecord, which holds one room unit's channels and their histories. Cycle calls
 * MoveOn and then Decode with an answer of kAnswerWords words, Value(channel, age) reads a channel
 * with age 0 newest, and WriteChannel stores set values that EncodeOutputs packs into two output
 * words. Values written to channels 4 and 5 feed channel 8 at each Decode according to mode, while
 * writes to channels 6 and 7 reach only the output words.
 */
#include "system/RoomUnitRecord.h"

#include <array>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace zelvanor;

namespace {

using Answer = std::array<std::int16_t, RoomUnitRecord::kAnswerWords>;
using Outputs = std::array<std::uint16_t, RoomUnitRecord::kOutputWords>;

// Answer words are in tenths and word i lands on channel i + 1: 230 reads as 23.0 on channel 1,
// -52 as -5.2 on channel 3.
constexpr Answer kAnswer = {230, 215, -52, 0, 0, 210, 55};

void Cycle(RoomUnitRecord &unit, const Answer &answer = kAnswer)
{
    // MoveOn comes first so the decoded answer fills the new age 0 slot.
    unit.MoveOn();
    unit.Decode(answer.data(), static_cast<int>(answer.size()));
}

Outputs Encode(const RoomUnitRecord &unit)
{
    Outputs out{};
    unit.EncodeOutputs(out.data());
    return out;
}

} // namespace

TEST(RoomUnitData, AnswerReachesItsChannels)
{
    RoomUnitRecord unit;
    // The 3 written to channel 6 goes out in output word 0, while Value(6, 0) still shows the
    // answer's 21.0.
    unit.WriteChannel(6, 3);
    Cycle(unit);
    const double expected[] = {0, 23.0, 21.5, -5.2, 0, 0, 21.0, 5.5, 0, 0};
    for (int channel = 0; channel < 10; ++channel)
        EXPECT_DOUBLE_EQ(unit.Value(channel, 0), expected[channel]) << "channel " << channel;
    // An exact comparison with 215 * 0.1 computed in long double pins the stored value to that
    // rounding, stricter than the DOUBLE_EQ loop above.
    EXPECT_EQ(unit.Value(2, 0), static_cast<double>(215 * 0.1L));
    EXPECT_EQ(Encode(unit), (Outputs{3, 0})); // the display set value is not the measured one

    // The buffer starts at -1, so the 0 at position 1 shows CopyHistory writes older slots too,
    // not just the one decoded cycle.
    std::vector<double> history(kHistoryLength, -1);
    ASSERT_TRUE(unit.CopyHistory(7, history.data()));
    EXPECT_DOUBLE_EQ(history[0], 5.5);
    EXPECT_EQ(history[1], 0);
}

TEST(RoomUnitData, ShortAnswerIsNotStored)
{
    RoomUnitRecord unit;
    unit.MoveOn();
    // One word short: nothing is decoded and channels 1 to 8 keep 0.
    unit.Decode(kAnswer.data(), RoomUnitRecord::kAnswerWords - 1);
    for (int channel = 1; channel <= 8; ++channel)
        EXPECT_EQ(unit.Value(channel, 0), 0) << "channel " << channel;
}

TEST(RoomUnitData, SwitchedSetValueFollowsTheModeAtTheNextRead)
{
    RoomUnitRecord unit;
    ASSERT_TRUE(unit.WriteChannel(4, 21));
    ASSERT_TRUE(unit.WriteChannel(5, 18));
    EXPECT_EQ(unit.Value(8, 0), 0); // not before a read
    Cycle(unit);
    EXPECT_EQ(unit.Value(8, 0), 21);

    unit.mode = 2;
    unit.MoveOn(); // a missed read keeps the day value
    EXPECT_EQ(unit.Value(8, 0), 21);
    Cycle(unit);
    EXPECT_EQ(unit.Value(8, 0), 18);
    // After the second Cycle, age 0 is the night 18, age 1 the 21 carried by MoveOn and age 2 the
    // first read's 21.
    EXPECT_EQ(unit.Value(8, 2), 21);

    unit.mode = 3; // neither day nor night: channel 8 keeps its value
    // The new night value 16 stays out of channel 8 because mode 3 picks neither value.
    unit.WriteChannel(5, 16);
    Cycle(unit);
    EXPECT_EQ(unit.Value(8, 0), 18);
}

// One write: target channel, value, whether WriteChannel accepts it and the two output words
// expected afterwards.
struct RoomUnitSetCase {
    int channel;
    double x;
    bool accepted;
    Outputs expected;
};

// Lets gtest name a failing case by its call instead of dumping the struct's bytes.
void PrintTo(const RoomUnitSetCase &c, std::ostream *os)
{
    *os << "SetValue(" << c.channel << ", " << c.x << ")";
}

class RoomUnitSetValue : public ::testing::TestWithParam<RoomUnitSetCase> {};

TEST_P(RoomUnitSetValue, TakesTheValueIntoTheDisplayFrame)
{
    RoomUnitRecord unit;
    Cycle(unit);
    const RoomUnitSetCase c = GetParam();
    const std::array<double, 9> before = {unit.Value(0, 0), unit.Value(1, 0), unit.Value(2, 0),
                                          unit.Value(3, 0), unit.Value(4, 0), unit.Value(5, 0),
                                          unit.Value(6, 0), unit.Value(7, 0), unit.Value(8, 0)};
    EXPECT_EQ(unit.WriteChannel(c.channel, c.x), c.accepted) << "channel " << c.channel;
    EXPECT_EQ(Encode(unit), c.expected) << "channel " << c.channel;
    for (int channel = 0; channel <= 8; ++channel) {
        // Only writes to 4 or 5 change a value Value reads back; writes to 6 and 7 reach only the
        // outputs, and refused writes change nothing.
        const bool written = channel == c.channel && (channel == 4 || channel == 5);
        EXPECT_EQ(unit.Value(channel, 0), written ? c.x : before[channel])
            << "write to " << c.channel << " read " << channel;
    }
}

// Outputs truncate toward zero into 16-bit words: 19.9 gives 19, -1.5 gives -1 stored as 0xFFFF,
// and -0.5 gives 0. Channels 1 and 2 refuse writes, while 0, 3, 8, 9 and 31 accept them with no
// visible effect.
INSTANTIATE_TEST_SUITE_P(Channels, RoomUnitSetValue,
                         ::testing::Values(RoomUnitSetCase{6, 19.9, true, {19, 0}},
                                           RoomUnitSetCase{7, -1.5, true, {0, 0xFFFF}},
                                           RoomUnitSetCase{7, -0.5, true, {0, 0}},
                                           RoomUnitSetCase{4, 21.5, true, {0, 0}}, RoomUnitSetCase{5, 17, true, {0, 0}},
                                           RoomUnitSetCase{1, 20, false, {0, 0}}, RoomUnitSetCase{2, 20, false, {0, 0}},
                                           RoomUnitSetCase{3, 20, true, {0, 0}}, RoomUnitSetCase{8, 20, true, {0, 0}},
                                           RoomUnitSetCase{0, 20, true, {0, 0}}, RoomUnitSetCase{9, 20, true, {0, 0}},
                                           RoomUnitSetCase{31, 20, true, {0, 0}}));

TEST(RoomUnitData, HistoryOfAChannelWithoutValuesLeavesTheOutputAlone)
{
    RoomUnitRecord unit;
    Cycle(unit);
    for (int channel : {0, 9, 31}) {
        std::vector<double> history(kHistoryLength, -7);
        // Channels 0, 9 and 31 hold no values: the call returns true but writes nothing, so -7
        // stays at both ends.
        EXPECT_TRUE(unit.CopyHistory(channel, history.data()));
        EXPECT_EQ(history.front(), -7);
        EXPECT_EQ(history.back(), -7);
    }
}

TEST(RoomUnitData, ChannelNames)
{
    RoomUnitRecord unit;
    // Channels outside 1 to 8 have no name and give an empty string.
    const std::pair<int, const char *> cases[] = {
        {0, ""}, {1, "Vcc"}, {2, "Inner temperature"}, {5, "Set Value (Night Mode)"}, {8, "Switched Set Value"},
        {9, ""}, {31, ""}};
    for (const auto &[channel, text] : cases)
        EXPECT_EQ(unit.ChannelName(channel), QString::fromUtf8(text)) << "channel " << channel;
}

TEST(RoomUnitData, CopyFromTakesEveryFieldAndStaysIndependent)
{
    RoomUnitRecord source;
    // 7 * 32 = 224, checked on the copy below.
    source.virtualAddress = 7 * 32;
    source.name = QStringLiteral("Byt 3");
    source.failureCount = 2;
    source.mode = 2;
    // channelNames[1] becomes the name of channel 2, as ChannelName(2) on the copy shows.
    source.channelNames[1] = QStringLiteral("Obývák");
    source.WriteChannel(5, 18);
    source.WriteChannel(7, 4);
    Cycle(source);

    RoomUnitRecord copy;
    copy.CopyFrom(source);
    // Source changes after the copy must not reach it: the copy keeps output 4 and the 23.0
    // decoded before.
    source.WriteChannel(7, 0);
    Cycle(source, Answer{});

    EXPECT_EQ(copy.virtualAddress, 224);
    EXPECT_EQ(copy.name, QStringLiteral("Byt 3"));
    EXPECT_EQ(copy.failureCount, 2u);
    EXPECT_EQ(copy.mode, 2);
    EXPECT_EQ(copy.ChannelName(2), QStringLiteral("Obývák"));
    // Mode 2 gave channel 8 the night value 18 written to channel 5.
    EXPECT_EQ(copy.Value(8, 0), 18);
    EXPECT_DOUBLE_EQ(copy.Value(1, 0), 23.0);
    EXPECT_EQ(Encode(copy), (Outputs{0, 4}));
}
