/*
 * Checks SetValue: SetValues sets day and night values, SetMode picks the one Sample pushes into a
 * ring of kHistoryLength samples, and HistoryValue(p) reads back by age with 0 newest and 0
 * outside the ring. Write, ClearHistory and copying are checked against that history.
 */
#include "system/SetValue.h"

#include <gtest/gtest.h>
#include <vector>

using namespace zelvanor;

TEST(WValue, Defaults)
{
    SetValue w;
    QString name;
    double day = -1;
    double night = -1;
    w.Read(name, day, night);
    EXPECT_EQ(name, QStringLiteral("Default W Value"));
    EXPECT_EQ(day, 0);
    EXPECT_EQ(night, 0);
    EXPECT_EQ(w.mode, 1);
    EXPECT_EQ(w.HistoryValue(0), 0);
    EXPECT_EQ(w.HistoryValue(kHistoryLength - 1), 0);
}

TEST(WValue, SamplesReadBackByAge)
{
    SetValue w;
    for (double v : {1.0, 2.0, 3.0}) {
        w.SetValues(v, -v);
        w.Sample();
    }
    const double expected[] = {3, 2, 1, 0};
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(w.HistoryValue(p), expected[p]) << "position " << p;
    // Ages -1 and kHistoryLength lie outside the ring and read 0.
    EXPECT_EQ(w.HistoryValue(-1), 0);
    EXPECT_EQ(w.HistoryValue(kHistoryLength), 0);
}

TEST(WValue, CopiedHistoryMatchesPositionsAfterTheRingWraps)
{
    SetValue w;
    // 250 more samples than the ring holds: position p must read samples - p, so the 250 oldest
    // are overwritten.
    const int samples = kHistoryLength + 250;
    for (int k = 1; k <= samples; ++k) {
        w.SetValues(k, 0);
        w.Sample();
    }
    std::vector<double> history(kHistoryLength);
    w.CopyHistory(history.data());
    for (int p = 0; p < kHistoryLength; ++p) {
        ASSERT_EQ(history[p], samples - p) << "position " << p;
        ASSERT_EQ(w.HistoryValue(p), samples - p) << "position " << p;
    }
}

TEST(WValue, WriteKeepsTheDayNightDifferenceAndShowsAfterTheNextSample)
{
    struct Case {
        int mode;
        double before;
        double after;
    };
    // Day 21 and night 18: Write(23) moves day to 23 and night to 20, keeping them 3 apart; mode 1
    // samples the day value, 21 then 23, mode 2 the night value, 18 then 20.
    for (const Case c : {Case{1, 21, 23}, Case{2, 18, 20}}) {
        SetValue w;
        w.SetValues(21, 18);
        w.SetMode(c.mode);
        w.Sample();
        EXPECT_EQ(w.HistoryValue(0), c.before) << "mode " << c.mode;

        w.Write(23);
        EXPECT_EQ(w.dayValue, 23);
        EXPECT_EQ(w.nightValue, 20);
        // Write leaves the history alone; only the next Sample shows the new value.
        EXPECT_EQ(w.HistoryValue(0), c.before) << "mode " << c.mode;

        w.Sample();
        EXPECT_EQ(w.HistoryValue(0), c.after) << "mode " << c.mode;
        EXPECT_EQ(w.HistoryValue(1), c.before) << "mode " << c.mode;
    }
}

TEST(WValue, OtherModesKeepThePreviousNewestValue)
{
    SetValue w;
    w.SetValues(21, 18);
    w.Sample();
    // In mode 3 each Sample repeats the newest 21, ignoring 30 and 10; the slot older than the
    // first Sample stays 0.
    w.SetMode(3);
    w.SetValues(30, 10);
    w.Sample();
    w.Sample();
    EXPECT_EQ(w.mode, 3);
    EXPECT_EQ(w.HistoryValue(0), 21);
    EXPECT_EQ(w.HistoryValue(1), 21);
    EXPECT_EQ(w.HistoryValue(2), 21);
    EXPECT_EQ(w.HistoryValue(3), 0);
}

TEST(WValue, ClearHistoryZeroesEverySampleButKeepsTheValues)
{
    SetValue w;
    w.SetValues(5, 4);
    for (int k = 0; k < 10; ++k)
        w.Sample();
    // The history becomes all zeros but the values stay, so the next Sample records 5.
    w.ClearHistory();
    std::vector<double> history(kHistoryLength, -1);
    w.CopyHistory(history.data());
    for (int p = 0; p < kHistoryLength; ++p)
        ASSERT_EQ(history[p], 0) << "position " << p;
    EXPECT_EQ(w.dayValue, 5);
    w.Sample();
    EXPECT_EQ(w.HistoryValue(0), 5);
    EXPECT_EQ(w.HistoryValue(1), 0);
}

TEST(WValue, CopyTakesTheHistoryAndStaysIndependent)
{
    SetValue w;
    w.SetName(QStringLiteral("Teplota vody"));
    w.SetValues(55, 45);
    w.Sample();
    // The copy is taken after one sample; the later Sample on w must not reach it.
    SetValue copy = w;
    w.SetValues(60, 50);
    w.Sample();
    EXPECT_EQ(copy.name, QStringLiteral("Teplota vody"));
    EXPECT_EQ(copy.HistoryValue(0), 55);
    EXPECT_EQ(copy.HistoryValue(1), 0);
    EXPECT_EQ(w.HistoryValue(0), 60);
}
