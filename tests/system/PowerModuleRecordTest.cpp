/*
 * Tests how a power module record turns twelve-word answers into channel values, keeps a short
 * history of them, and turns written set values into five output words. Each test builds a fresh
 * module and runs Cycle, which shifts the history and decodes one answer. Value(channel, position)
 * then reads that history, with position 0 the newest. WriteChannel stores set values that
 * EncodeOutputs packs, and decoding never touches them. The remaining tests cover channel names,
 * the safety words and CopyFrom.
 */
#include "system/PowerModuleRecord.h"

#include <array>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace zelvanor;

namespace {

using Answer = std::array<std::int16_t, PowerModuleRecord::kAnswerWords>;
using Outputs = std::array<std::uint16_t, PowerModuleRecord::kOutputWords>;

// Every word distinct, bits chosen so that each bit channel can be told apart.
constexpr Answer kAnswer = {245, 0b101, 0b1001, 1234, -321, 57, 512, 2, 0b110, -35, 0, 1000};

// MoveOn comes first so that the new answer becomes position 0 and the one before shifts to
// position 1, as the older/newer test relies on.
void Cycle(PowerModuleRecord &module, const Answer &answer)
{
    module.MoveOn();
    module.Decode(answer.data());
}

// The words start at zero, so the result does not depend on leftover contents.
Outputs Encode(const PowerModuleRecord &module)
{
    Outputs out{};
    module.EncodeOutputs(out.data());
    return out;
}

// These are the outputs of a module with nothing written: only word 3, the word channel 15 writes
// into, is nonzero, at 1.
constexpr Outputs kClearedOutputs = {0, 0, 0, 1, 0};

} // namespace

struct ServoDecodeCase {
    int channel;
    double expected;
};

// Lets gtest show a failing parameter by its channel instead of raw bytes.
void PrintTo(const ServoDecodeCase &c, std::ostream *os)
{
    *os << "channel " << c.channel;
}

class ServoDecode : public ::testing::TestWithParam<ServoDecodeCase> {};

TEST_P(ServoDecode, AnswerWordsReachTheirChannels)
{
    PowerModuleRecord module;
    Cycle(module, kAnswer);
    const ServoDecodeCase c = GetParam();
    EXPECT_DOUBLE_EQ(module.Value(c.channel, 0), c.expected) << "channel " << c.channel;
    // Position 1 is the slot before the only cycle. It reads 0 on every channel except 15, which
    // reads 1.
    EXPECT_EQ(module.Value(c.channel, 1), c.channel == 15 ? 1 : 0) << "channel " << c.channel;
}

// Traced from kAnswer: word 0 (245) gives channel 1 the value 24.5. Word 1 (0b101) gives bits 1,
// 0, 1 on channels 2 to 4 and 5 whole on channel 5. Word 2 (0b1001) spreads over channels 6 to 9,
// with 9 whole on channel 10. Words 3 to 7 go to channels 11 to 15, with 57 scaled to 5.7. Word 8
// (0b110) fills channels 16 to 19. Words 9 and 11 scale to -3.5 and 100.
INSTANTIATE_TEST_SUITE_P(Channels, ServoDecode,
                         ::testing::Values(ServoDecodeCase{0, 0}, ServoDecodeCase{1, 24.5}, ServoDecodeCase{2, 1},
                                           ServoDecodeCase{3, 0}, ServoDecodeCase{4, 1}, ServoDecodeCase{5, 5},
                                           ServoDecodeCase{6, 1}, ServoDecodeCase{7, 0}, ServoDecodeCase{8, 0},
                                           ServoDecodeCase{9, 1}, ServoDecodeCase{10, 9}, ServoDecodeCase{11, 1234},
                                           ServoDecodeCase{12, -321}, ServoDecodeCase{13, 5.7},
                                           ServoDecodeCase{14, 512}, // I/O pin mode 1 (default): raw counts
                                           ServoDecodeCase{15, 2}, ServoDecodeCase{16, 0}, ServoDecodeCase{17, 1},
                                           ServoDecodeCase{18, 1}, ServoDecodeCase{19, 6}, ServoDecodeCase{20, -3.5},
                                           ServoDecodeCase{21, 0}, ServoDecodeCase{22, 100}, ServoDecodeCase{23, 0},
                                           ServoDecodeCase{31, 0}));

TEST(ServoData, ScaledValuesAreTheExtendedPrecisionProduct)
{
    PowerModuleRecord module;
    Answer answer{};
    answer[0] = 3;
    answer[5] = 7;
    Cycle(module, answer);
    // 3 * 0.1 in double and the long double product rounded to double can differ, so exact
    // equality shows which one the module computes.
    EXPECT_EQ(module.Value(1, 0), static_cast<double>(3 * 0.1L));
    EXPECT_EQ(module.Value(13, 0), static_cast<double>(7 * 0.1L));
}

class ServoIoScaling : public ::testing::TestWithParam<std::pair<int, double>> {};

// Set modes 2 and 3 scale channel 14 by 0.1, turning 512 into 51.2; modes 0, 1 and 4 leave the raw
// count.
TEST_P(ServoIoScaling, IoPinModeSetValueDecidesTheScaleOfChannel14)
{
    PowerModuleRecord module;
    ASSERT_TRUE(module.WriteChannel(15, GetParam().first));
    Cycle(module, kAnswer); // word 7 reports mode 2, which must not matter
    EXPECT_DOUBLE_EQ(module.Value(14, 0), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Modes, ServoIoScaling,
                         ::testing::Values(std::pair{0, 512.0}, std::pair{1, 512.0}, std::pair{2, 51.2},
                                           std::pair{3, 51.2}, std::pair{4, 512.0}));

TEST(ServoData, ComposedChannelsUseTheBitsOfTheSamePosition)
{
    PowerModuleRecord module;
    Answer older{};
    older[1] = 0b101;
    older[2] = 0b1001;
    older[8] = 0b011;
    Answer newer{};
    newer[1] = 0b010;
    newer[2] = 0b0110;
    newer[8] = 0b100;
    Cycle(module, older);
    Cycle(module, newer);

    // The earlier cycle is at position 1 and the later at position 0. The composed channels 5, 10
    // and 19 read the whole word of that same cycle.
    EXPECT_EQ(module.Value(5, 0), 2);
    EXPECT_EQ(module.Value(5, 1), 5);
    EXPECT_EQ(module.Value(10, 0), 6);
    EXPECT_EQ(module.Value(10, 1), 9);
    EXPECT_EQ(module.Value(19, 0), 4);
    EXPECT_EQ(module.Value(19, 1), 3);

    std::vector<double> history(kHistoryLength, -1);
    // CopyHistory writes the newest first: 6, then 9, then 0 for a slot no cycle has filled.
    ASSERT_TRUE(module.CopyHistory(10, history.data()));
    EXPECT_EQ(history[0], 6);
    EXPECT_EQ(history[1], 9);
    EXPECT_EQ(history[2], 0);
}

TEST(ServoData, HistoryOfAChannelWithoutValuesLeavesTheOutputAlone)
{
    PowerModuleRecord module;
    Cycle(module, kAnswer);
    for (int channel : {0, 23, 31}) {
        std::vector<double> history(kHistoryLength, -7);
        // Channels 0, 23 and 31 have no values. CopyHistory still returns true but writes nothing,
        // so the -7 fill survives.
        EXPECT_TRUE(module.CopyHistory(channel, history.data()));
        EXPECT_EQ(history.front(), -7);
        EXPECT_EQ(history.back(), -7);
    }
}

TEST(ServoData, PositionOutsideTheHistoryReadsZero)
{
    PowerModuleRecord module;
    Cycle(module, kAnswer);
    // Valid positions run from 0 to kHistoryLength − 1; outside that range Value reads 0.
    EXPECT_EQ(module.Value(1, -1), 0);
    EXPECT_EQ(module.Value(1, kHistoryLength), 0);
}

struct ServoSetCase {
    int channel;
    double x;
    bool accepted;
    Outputs expected;
};

void PrintTo(const ServoSetCase &c, std::ostream *os)
{
    *os << "SetValue(" << c.channel << ", " << c.x << ")";
}

class ServoSetValue : public ::testing::TestWithParam<ServoSetCase> {};

TEST_P(ServoSetValue, TakesTheValueIntoTheNextOutputWords)
{
    PowerModuleRecord module;
    Cycle(module, kAnswer);
    const ServoSetCase c = GetParam();
    EXPECT_EQ(module.WriteChannel(c.channel, c.x), c.accepted) << "channel " << c.channel;
    EXPECT_EQ(Encode(module), c.expected) << "channel " << c.channel;
    // It stays in force through the next cycle's read.
    Cycle(module, kAnswer);
    EXPECT_EQ(Encode(module), c.expected) << "channel " << c.channel;
}

// Bit channels 2 to 4 and 16 to 18 set their bit for any nonzero value, 0.5 and -0.1 included.
// Channel 5 truncates and keeps the low three bits, so 6.9 gives 6, 13 gives 5 and -1 gives 7.
// Channels 12 and 14 truncate toward zero into a 16-bit word, so -3.9 becomes 0xFFFD and 70000
// wraps. Channels 0, 23 and 31 are accepted but change nothing.
INSTANTIATE_TEST_SUITE_P(
    Channels, ServoSetValue,
    ::testing::Values(ServoSetCase{2, 0.5, true, {1, 0, 0, 1, 0}}, ServoSetCase{3, -3, true, {2, 0, 0, 1, 0}},
                      ServoSetCase{4, 1, true, {4, 0, 0, 1, 0}}, ServoSetCase{4, 0, true, kClearedOutputs},
                      ServoSetCase{5, 6.9, true, {6, 0, 0, 1, 0}}, ServoSetCase{5, 13, true, {5, 0, 0, 1, 0}},
                      ServoSetCase{5, -1, true, {7, 0, 0, 1, 0}}, ServoSetCase{12, 1000.9, true, {0, 1000, 0, 1, 0}},
                      ServoSetCase{12, -3.9, true, {0, 0xFFFD, 0, 1, 0}},
                      ServoSetCase{14, -2.7, true, {0, 0, 0xFFFE, 1, 0}},
                      ServoSetCase{14, 70000.5, true, {0, 0, 70000 & 0xFFFF, 1, 0}},
                      ServoSetCase{15, 3.99, true, {0, 0, 0, 3, 0}}, ServoSetCase{16, 1, true, {0, 0, 0, 1, 1}},
                      ServoSetCase{17, 2, true, {0, 0, 0, 1, 2}}, ServoSetCase{18, -0.1, true, {0, 0, 0, 1, 4}},
                      ServoSetCase{19, 5.5, true, {0, 0, 0, 1, 5}}, ServoSetCase{0, 9, true, kClearedOutputs},
                      ServoSetCase{23, 9, true, kClearedOutputs}, ServoSetCase{31, 9, true, kClearedOutputs}));

TEST(ServoData, InputChannelsRefuseWritesAndKeepTheirValues)
{
    PowerModuleRecord module;
    Cycle(module, kAnswer);
    // These channels carry measured values: WriteChannel returns false, and neither the value nor
    // the output words change.
    for (int channel : {1, 6, 7, 8, 9, 10, 11, 13, 20, 21, 22}) {
        const double before = module.Value(channel, 0);
        EXPECT_FALSE(module.WriteChannel(channel, 77)) << "channel " << channel;
        EXPECT_EQ(module.Value(channel, 0), before) << "channel " << channel;
        EXPECT_EQ(Encode(module), kClearedOutputs) << "channel " << channel;
    }
}

TEST(ServoData, DecodingLeavesTheSetValuesAlone)
{
    PowerModuleRecord module;
    module.WriteChannel(5, 2);
    module.WriteChannel(12, 40);
    module.WriteChannel(14, 9.5);
    module.WriteChannel(15, 0);
    module.WriteChannel(19, 1);
    const Outputs before = Encode(module);
    Cycle(module, kAnswer);
    EXPECT_EQ(Encode(module), before);
    // Value reports the answer, not the set value, so channel 5 shows 5 from word 1 while its set
    // value 2 stays in the outputs.
    EXPECT_EQ(module.Value(5, 0), 5);  // measured S bits from the answer
    EXPECT_EQ(module.Value(15, 0), 2); // mode the module reports
}

TEST(ServoData, ChannelNamesSkipTheIoPinMode)
{
    PowerModuleRecord module;
    const std::pair<int, const char *> cases[] = {{0, ""},     {1, "Vcc"}, {5, "All S"},         {14, "Io"}, {15, ""},
                                                  {16, "Do1"}, {19, "Do"}, {22, "Temperature3"}, {23, ""},   {31, ""}};
    for (const auto &[channel, text] : cases)
        EXPECT_EQ(module.ChannelName(channel), QString::fromUtf8(text)) << "channel " << channel;

    // Channels 1 to 14 name themselves from channelNames at channel − 1, and channels from 16 on
    // from channel − 2, skipping 15. So index 14 names channel 16, and channel 14 is unaffected.
    module.channelNames[14] = QStringLiteral("Pump");
    EXPECT_EQ(module.ChannelName(16), QStringLiteral("Pump"));
    EXPECT_EQ(module.ChannelName(14), QStringLiteral("Io"));
}

TEST(ServoData, SafetyWordsRoundTripWithTheFlagAsZeroOrOne)
{
    PowerModuleRecord module;
    const std::int16_t words[PowerModuleRecord::kSafetyWords] = {5, -100, 300, 2, 7, 3};
    module.SetSafety(words);
    std::int16_t back[PowerModuleRecord::kSafetyWords] = {};
    module.CopySafety(back);
    // The flag in word 4 comes back as 0 or 1, so the 7 written reads back as 1.
    const std::int16_t expected[PowerModuleRecord::kSafetyWords] = {5, -100, 300, 2, 1, 3};
    for (int i = 0; i < PowerModuleRecord::kSafetyWords; ++i)
        EXPECT_EQ(back[i], expected[i]) << "word " << i;
    EXPECT_EQ(Encode(module)[3], 3); // the I/O pin mode went into the newest set value

    const std::int16_t cleared[PowerModuleRecord::kSafetyWords] = {0, 0, 0, 0, 0, 1};
    module.SetSafety(cleared);
    module.CopySafety(back);
    EXPECT_EQ(back[4], 0);
}

TEST(ServoData, CopyFromTakesEveryFieldAndStaysIndependent)
{
    PowerModuleRecord source;
    source.virtualAddress = 5 * 32;
    source.name = QStringLiteral("Kotelna");
    source.failureCount = 4;
    source.channelNames[0] = QStringLiteral("Napájení");
    const std::int16_t safety[PowerModuleRecord::kSafetyWords] = {1, 2, 3, 4, 1, 2};
    source.SetSafety(safety);
    source.WriteChannel(14, 4.5);
    Cycle(source, kAnswer);
    // Before the copy, kAnswer sits at position 1 and a zero answer at position 0.
    Cycle(source, Answer{});

    PowerModuleRecord copy;
    copy.CopyFrom(source);
    Cycle(source, kAnswer); // later changes of the source do not reach the copy
    source.WriteChannel(14, 0);

    EXPECT_EQ(copy.virtualAddress, 160);
    EXPECT_EQ(copy.name, QStringLiteral("Kotelna"));
    EXPECT_EQ(copy.failureCount, 4u);
    EXPECT_EQ(copy.ChannelName(1), QStringLiteral("Napájení"));
    std::int16_t back[PowerModuleRecord::kSafetyWords];
    copy.CopySafety(back);
    EXPECT_EQ(back[3], 4);
    // Channel 14's 4.5 truncates to 4 in word 2, and the mode 2 taken from safety word 5 sits in
    // word 3.
    EXPECT_EQ(Encode(copy), (Outputs{0, 0, 4, 2, 0}));
    EXPECT_EQ(copy.Value(1, 0), 0);
    EXPECT_DOUBLE_EQ(copy.Value(1, 1), 24.5);
    // The copied mode 2 is what scales channel 14's 512 down to 51.2.
    EXPECT_DOUBLE_EQ(copy.Value(14, 1), 51.2);
}
