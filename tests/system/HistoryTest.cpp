/*
 * Checks the history ring and the records built on it. Each MoveOn opens a new newest slot holding
 * a copy of the sample before it. At and CopyOut read by age, with position 0 the newest. Fill
 * replaces every slot and restarts the sample count, and Taken counts moves up to kHistoryLength.
 * The records keep the same order: MoveOn first, then Decode or WriteChannel fills the newest
 * slot. Written set values stay in force through later cycles and in the encoded output words
 * until ClearHistory.
 */
#include "system/History.h"
#include "system/PowerModuleRecord.h"
#include "system/RoomUnitRecord.h"
#include "system/SetValue.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <vector>

using namespace zelvanor;

namespace {

// A power-module answer that sets channel 1 from word 0 and leaves every other word 0.
std::array<std::int16_t, PowerModuleRecord::kAnswerWords> VccAnswer(std::int16_t word)
{
    std::array<std::int16_t, PowerModuleRecord::kAnswerWords> answer{};
    answer[0] = word;
    return answer;
}

// MoveOn opens the cycle's slot before Decode writes into it, the order every cycle in these tests
// keeps.
void Cycle(PowerModuleRecord &module, std::int16_t vccWord)
{
    module.MoveOn();
    module.Decode(VccAnswer(vccWord).data());
}

} // namespace

TEST(History, PositionIsTheAgeInCyclesAcrossTheWrapOfTheRing)
{
    HistoryRing<int> ring;
    // More moves than slots, ending at an arbitrary head, so positions cross the ring's end.
    const int moves = 2 * kHistoryLength + 123;
    // Each move writes its own number k, so a slot's content tells which move it came from.
    for (int k = 1; k <= moves; ++k) {
        ring.MoveOn();
        ring.Newest() = k;
    }
    std::vector<int> copied(kHistoryLength);
    ring.CopyOut(copied.data());
    for (int p = 0; p < kHistoryLength; ++p) {
        // At age p the value is moves - p: with length L and moves 2L + 123, position 0 holds 2L +
        // 123 and position L - 1 holds L + 124, read across the ring's end.
        ASSERT_EQ(ring.At(p), moves - p) << "position " << p;
        ASSERT_EQ(copied[p], moves - p) << "position " << p;
    }
}

TEST(History, MovingOnRepeatsTheNewestSample)
{
    HistoryRing<OutputSample<int>> ring;
    // The newest sample is set once before any move; every MoveOn copies it forward, so after more
    // moves than slots each position holds it rather than a default.
    ring.Newest() = {4, 9};
    for (int k = 0; k < kHistoryLength + 5; ++k)
        ring.MoveOn();
    for (int p = 0; p < kHistoryLength; ++p)
        ASSERT_EQ(ring.At(p), (OutputSample<int>{4, 9})) << "position " << p;
}

TEST(History, FillReplacesEverySample)
{
    HistoryRing<double> ring;
    for (int k = 0; k < 10; ++k) {
        ring.MoveOn();
        ring.Newest() = k + 1;
    }
    ring.Fill(0);
    for (int p = 0; p < kHistoryLength; ++p)
        ASSERT_EQ(ring.At(p), 0) << "position " << p;
}

TEST(History, SampleCountRunsFromTheLastClearAndStopsAtTheLength)
{
    HistoryRing<double> ring;
    EXPECT_EQ(ring.Taken(), 0);
    for (int k = 1; k <= 5; ++k) {
        ring.MoveOn();
        ring.Newest() = k;
    }
    EXPECT_EQ(ring.Taken(), 5);
    ring.Fill(0);
    EXPECT_EQ(ring.Taken(), 0);
    // Past the ring's end more than once: the count stays at the length.
    for (int k = 1; k <= 2 * kHistoryLength + 123; ++k) {
        ring.MoveOn();
        ring.Newest() = 7;
        // The count grows by one per move and stops at kHistoryLength; at k = L + 1 it still reads
        // L.
        ASSERT_EQ(ring.Taken(), std::min(k, kHistoryLength)) << "move " << k;
    }
    ring.Fill(0);
    ring.MoveOn();
    ring.Newest() = 3;
    EXPECT_EQ(ring.Taken(), 1);
    // Positions the count leaves out still read the clear's fill.
    EXPECT_EQ(ring.At(0), 3);
    EXPECT_EQ(ring.At(1), 0);
    EXPECT_EQ(ring.At(kHistoryLength - 1), 0);
}

TEST(History, TenthsAndTruncation)
{
    // Tenths to units: 245 gives 24.5 and -35 gives -3.5.
    EXPECT_EQ(SampleFromTenths(245), 24.5);
    EXPECT_EQ(SampleFromTenths(-35), -3.5);
    // 3 tenths must equal the long double product 3 * 0.1 rounded to double, an exact match rather
    // than a tolerance.
    EXPECT_EQ(SampleFromTenths(3), static_cast<double>(3 * 0.1L));
    // Truncation goes toward zero: -2.7 gives -2, not -3.
    EXPECT_EQ(TruncateToInt32(-2.7), -2);
    EXPECT_EQ(TruncateToInt32(6.9), 6);
    // Out-of-range values stop at the int32 limits; the lower one is written as -2147483647 - 1
    // because 2147483648 does not fit an int literal.
    EXPECT_EQ(TruncateToInt32(1e12), 2147483647);
    EXPECT_EQ(TruncateToInt32(-1e12), -2147483647 - 1);
    EXPECT_EQ(TruncateToInt32(std::nan("")), 0);
}

TEST(RecordHistory, ThreeAnswersReadBackByAge)
{
    PowerModuleRecord module;
    for (std::int16_t word : {10, 20, 30})
        Cycle(module, word);

    // Words 10, 20 and 30 are tenths, so positions 0 to 2 read 3.0, 2.0 and 1.0, and position 3,
    // older than the first cycle, reads 0.
    const double expected[] = {3.0, 2.0, 1.0, 0.0};
    // Filled with -1 so that any entry CopyHistory left unwritten would show; the oldest position
    // must come back 0.
    std::vector<double> history(kHistoryLength, -1);
    ASSERT_TRUE(module.CopyHistory(1, history.data()));
    for (int p = 0; p < 4; ++p) {
        EXPECT_DOUBLE_EQ(module.Value(1, p), expected[p]) << "position " << p;
        EXPECT_DOUBLE_EQ(history[p], expected[p]) << "position " << p;
    }
    EXPECT_EQ(history[kHistoryLength - 1], 0);
}

TEST(RecordHistory, MissedReadRepeatsTheLastMeasuredValues)
{
    PowerModuleRecord module;
    Cycle(module, 215);
    module.MoveOn(); // the module did not answer
    EXPECT_DOUBLE_EQ(module.Value(1, 0), 21.5);
    EXPECT_DOUBLE_EQ(module.Value(1, 1), 21.5);
    // Two cycles, one answered and one not; position 2 is older than both.
    EXPECT_EQ(module.Value(1, 2), 0);
}

TEST(RecordHistory, SetValueWrittenOnceStaysInForceThroughEveryCycle)
{
    RoomUnitRecord unit;
    ASSERT_TRUE(unit.WriteChannel(4, 21.5));
    ASSERT_TRUE(unit.WriteChannel(6, 19.9));
    const std::int16_t answer[RoomUnitRecord::kAnswerWords] = {230, 215, -52, 0, 0, 210, 55};
    // kHistoryLength + 17 decoded cycles wrap the ring, yet channel 4 must read the 21.5 written
    // before the first cycle at every position.
    const int cycles = kHistoryLength + 17;
    for (int k = 0; k < cycles; ++k) {
        unit.MoveOn();
        unit.Decode(answer, RoomUnitRecord::kAnswerWords);
    }
    for (int p = 0; p < kHistoryLength; ++p)
        ASSERT_EQ(unit.Value(4, p), 21.5) << "position " << p;
    std::uint16_t out[RoomUnitRecord::kOutputWords];
    unit.EncodeOutputs(out);
    // Channel 6 was written 19.9 and the first output word carries 19, the fraction dropped.
    EXPECT_EQ(out[0], 19);

    PowerModuleRecord module;
    ASSERT_TRUE(module.WriteChannel(12, 345));
    for (int k = 0; k < cycles; ++k)
        Cycle(module, 230);
    std::uint16_t words[PowerModuleRecord::kOutputWords];
    module.EncodeOutputs(words);
    EXPECT_EQ(words[1], 345);
}

TEST(RecordHistory, OlderPositionsKeepTheSetValueOfTheirCycle)
{
    RoomUnitRecord unit;
    unit.WriteChannel(4, 20);
    unit.MoveOn();
    unit.MoveOn();
    unit.WriteChannel(4, 22);
    EXPECT_EQ(unit.Value(4, 0), 22);
    EXPECT_EQ(unit.Value(4, 1), 20);
    EXPECT_EQ(unit.Value(4, 2), 20);
    EXPECT_EQ(unit.Value(4, 3), 0);
}

TEST(RecordHistory, ClearingAPowerModuleZeroesEverythingButTheIoPinMode)
{
    PowerModuleRecord module;
    const std::int16_t answer[PowerModuleRecord::kAnswerWords] = {245, 7, 15, 100, 200, 50, 512, 2, 7, -35, 10, 20};
    module.WriteChannel(5, 7);
    module.WriteChannel(12, 500);
    module.WriteChannel(14, 3.5);
    module.WriteChannel(15, 2);
    module.WriteChannel(19, 7);
    // Five decoded cycles after set values on channels 5, 12, 14, 15 and 19, so that the clear has
    // history and outputs to wipe.
    for (int k = 0; k < 5; ++k) {
        module.MoveOn();
        module.Decode(answer);
    }
    module.ClearHistory();

    for (int channel = 0; channel < 32; ++channel) {
        // Channel 15 reads 1 after the clear, neither the 2 written to it nor 0; every other
        // channel reads 0 at every position checked.
        const double expected = channel == 15 ? 1 : 0;
        for (int p : {0, 1, 4, 5, kHistoryLength - 1})
            ASSERT_EQ(module.Value(channel, p), expected) << "channel " << channel << " position " << p;
    }
    std::uint16_t words[PowerModuleRecord::kOutputWords];
    module.EncodeOutputs(words);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 0);
    EXPECT_EQ(words[2], 0);
    // After the clear the fourth output word is 1 and the others are 0.
    EXPECT_EQ(words[3], 1);
    EXPECT_EQ(words[4], 0);
}

TEST(RecordHistory, ClearingARoomUnitZeroesItsSetValues)
{
    RoomUnitRecord unit;
    unit.WriteChannel(4, 21);
    unit.WriteChannel(5, 18);
    unit.WriteChannel(6, 21);
    unit.WriteChannel(7, 5);
    const std::int16_t answer[RoomUnitRecord::kAnswerWords] = {230, 215, -52, 0, 0, 210, 55};
    unit.MoveOn();
    unit.Decode(answer, RoomUnitRecord::kAnswerWords);
    unit.ClearHistory();

    for (int channel = 0; channel < 32; ++channel)
        for (int p : {0, 1, kHistoryLength - 1})
            ASSERT_EQ(unit.Value(channel, p), 0) << "channel " << channel << " position " << p;
    std::uint16_t out[RoomUnitRecord::kOutputWords];
    unit.EncodeOutputs(out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

// Every cycle is a sample of the history, whether the module answered, answered short or
// stayed silent; a clear starts the count again and a paste takes the source's count.
TEST(RecordHistory, SampleCountFollowsCyclesAndClears)
{
    PowerModuleRecord module;
    EXPECT_EQ(module.SampleCount(), 0);
    Cycle(module, 215);
    // A missed answer still counts, so three MoveOns give 3.
    module.MoveOn(); // no answer
    Cycle(module, 220);
    EXPECT_EQ(module.SampleCount(), 3);
    PowerModuleRecord pasted;
    // CopyFrom brings the source's sample count with it.
    pasted.CopyFrom(module);
    EXPECT_EQ(pasted.SampleCount(), 3);
    module.ClearHistory();
    EXPECT_EQ(module.SampleCount(), 0);
    for (int k = 0; k < kHistoryLength + 2; ++k)
        module.MoveOn();
    EXPECT_EQ(module.SampleCount(), kHistoryLength);

    RoomUnitRecord unit;
    const std::int16_t answer[RoomUnitRecord::kAnswerWords] = {230, 215, -52, 0, 0, 210, 55};
    unit.MoveOn();
    unit.Decode(answer, RoomUnitRecord::kAnswerWords);
    unit.MoveOn();
    // Three words are fewer than kAnswerWords; the MoveOn before it still counts as a sample.
    unit.Decode(answer, 3); // too short: nothing stored, still a cycle
    EXPECT_EQ(unit.SampleCount(), 2);
    unit.ClearHistory();
    EXPECT_EQ(unit.SampleCount(), 0);

    SetValue setValue;
    // A SetValue counts its Sample calls.
    setValue.Sample();
    setValue.Sample();
    EXPECT_EQ(setValue.SampleCount(), 2);
    setValue.ClearHistory();
    EXPECT_EQ(setValue.SampleCount(), 0);
}
