// The interpreter's view of a log: points of a day and a week, the value axis, stepping by
// days and weeks to both ends of a long file, the texts of a clicked point, and "Načíst".
#include "system/LogView.h"
#include "support/GeneratedLog.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvanor;
using zelvanor::test::GeneratedLog;
using Step = LogView::Step;

namespace {

// Each test gets its own temporary directory, so a log written by one test never reaches another.
class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
    // The directory is declared above, so it is already constructed when this initializer calls
    // filePath on it.
    QString path = dir.filePath("log.zv4");
};

TEST_F(LogViewTest, DayViewDrawsTheRecordsInViewAtTheirIndex)
{
    GeneratedLog log{1, 1, 1};
    ASSERT_TRUE(log.Write(path, 100));
    LogView view;
    ASSERT_TRUE(view.Load(path));
    view.LineAt(0, 0) = {true, 0};
    view.LineAt(0, 2) = {true, 31};
    view.LineAt(2, 4) = {true, 21}; // the empty line closing the power module
    const auto graphs = view.Draw();
    ASSERT_EQ(graphs[0].values[0].size(), 100u);
    // Row 0 of record k holds k and row 31 holds k + 0.031, so each point sits at its record's
    // index within the view.
    for (std::size_t k = 0; k < 100; ++k) {
        EXPECT_EQ(graphs[0].values[0][k], static_cast<double>(k));
        EXPECT_EQ(graphs[0].values[2][k], k + 0.031);
    }
    EXPECT_TRUE(graphs[0].values[1].empty());
    EXPECT_EQ(graphs[0].legends[0], "Servo 1 ch 1");
    EXPECT_EQ(graphs[0].legends[2], "W 1");
    EXPECT_TRUE(graphs[0].legends[1].isEmpty());
    // The axis adds a tenth of the span on each side: the values run from 0 to 99.031, so the
    // margin is 9.9031, giving -9.9031 and 108.9341.
    EXPECT_DOUBLE_EQ(graphs[0].lower, -9.9031);
    EXPECT_DOUBLE_EQ(graphs[0].upper, 99.031 + 9.9031);
    EXPECT_EQ(graphs[2].values[4], std::vector<double>(100, 0.0)); // zeros, empty legend
    EXPECT_TRUE(graphs[2].legends[4].isEmpty());
    // Graph 1 has no enabled line, so it is not drawn.
    EXPECT_FALSE(graphs[1].drawn);
}

TEST_F(LogViewTest, ValueAxis)
{
    struct Case {
        const char *name;
        std::function<QByteArray(qsizetype, int)> value;
        double lower, upper;
    };
    // Both cases use the same margin rule. A constant has zero span, so the axis falls back to one
    // either side. The values 10 to 40 span 30, which adds 3 at each end.
    const Case cases[] = {
        {"constant 21.5 gives one degree either side", [](qsizetype, int) { return QByteArray("21,5"); }, 20.5, 22.5},
        {"lines 10..20 and 30..40 give 7..43",
         [](qsizetype r, int h) { return QByteArray::number((h == 0 ? 10 : 30) + (r % 11)); }, 7, 43},
    };
    for (const Case &c : cases) {
        GeneratedLog log{0, 1, 1};
        log.value = c.value;
        ASSERT_TRUE(log.Write(path, 50));
        LogView view;
        ASSERT_TRUE(view.Load(path));
        view.LineAt(1, 0) = {true, 0};
        view.LineAt(1, 3) = {true, 1};
        const auto graphs = view.Draw();
        EXPECT_TRUE(graphs[1].drawn) << c.name;
        EXPECT_DOUBLE_EQ(graphs[1].lower, c.lower) << c.name;
        EXPECT_DOUBLE_EQ(graphs[1].upper, c.upper) << c.name;
    }
}

TEST_F(LogViewTest, StepsReachBothEndsOfALongFileAndNeverJumpBack)
{
    GeneratedLog log; // one set value: small records
    ASSERT_TRUE(log.Write(path, 70000));
    LogView view;
    ASSERT_TRUE(view.Load(path));
    ASSERT_EQ(view.Reader().RecordCount(), 70000);

    struct Case {
        qsizetype from;
        Step step;
        qsizetype to;
    };
    // A day steps 1440 records and a week 10080. Steps that would pass the start stop at 0. Steps
    // past the end stop at 69120, which is 48 days of 1440 and leaves 880 of the 70000 records in
    // view.
    const Case cases[] = {
        {1000, Step::DayBack, 0},
        {0, Step::DayForward, 1440},
        {20000, Step::WeekBack, 9920},
        {5000, Step::WeekBack, 0},
        {0, Step::WeekBack, 0},
        {10080, Step::WeekForward, 20160},
        {69120, Step::DayForward, 69120},
        {60480, Step::WeekForward, 69120},
        {66240, Step::WeekForward, 69120}, // past 65535, where a 16-bit offset wrapped to the start
    };
    for (const Case &c : cases) {
        view.SetOffset(c.from);
        ASSERT_EQ(view.Offset(), c.from);
        view.StepView(c.step);
        EXPECT_EQ(view.Offset(), c.to) << c.from;
    }

    view.SetOffset(0);
    qsizetype previous = -1;
    // Steps a day at a time until the offset stops moving, checking on the way that it never
    // decreases.
    while (view.Offset() != previous) {
        previous = view.Offset();
        view.StepView(Step::DayForward);
        ASSERT_GE(view.Offset(), previous);
    }
    EXPECT_EQ(view.Offset(), 69120);
    view.LineAt(0, 0) = {true, 0};
    auto graphs = view.Draw();
    // 880 is 70000 − 69120, and the last point is record 69999.
    ASSERT_EQ(graphs[0].values[0].size(), 880u);
    EXPECT_EQ(graphs[0].values[0].back(), 69999);

    view.SetSpan(LogView::Span::Week);
    view.SetOffset(60480);
    graphs = view.Draw();
    // In the week span, offset 60480 shows the 9520 records left to the end of the file.
    EXPECT_EQ(graphs[0].values[0].size(), 9520u);
    // An offset past the end is clamped to the same last position as the steps reach.
    view.SetOffset(1000000);
    EXPECT_EQ(view.Offset(), 69120);
}

TEST_F(LogViewTest, ShowRecordGivesTheTextsAsWritten)
{
    GeneratedLog log{0, 1, 1};
    log.value = [](qsizetype, int h) { return h == 1 ? QByteArray("21,50") : QByteArray("7"); };
    ASSERT_TRUE(log.Write(path, 1500));
    LogView view;
    ASSERT_TRUE(view.Load(path));
    view.StepView(Step::DayForward);
    const LogView::RecordTexts texts = view.ShowRecord(1, 5); // record 1445: 2.4.2008 0:05
    // The value keeps its comma and trailing zero exactly as the file has them.
    EXPECT_EQ(texts.value, "21,50");
    EXPECT_EQ(texts.time, "0:05");
    EXPECT_EQ(texts.date, "2.4.2008");
    // Point 60 would be record 1500, one past the 1500 written, so the value is empty.
    EXPECT_EQ(view.ShowRecord(1, 60).value, "");
}

TEST_F(LogViewTest, LoadResetsTheLinesAndAFailedLoadLoadsNothing)
{
    GeneratedLog log{0, 1, 1};
    ASSERT_TRUE(log.Write(path, 3000));
    LogView view;
    ASSERT_TRUE(view.Load(path));
    view.LineAt(2, 3) = {true, 4};
    view.StepView(Step::DayForward);
    view.SetSpan(LogView::Span::Week);
    // A second Load clears the line settings and the offset but keeps the chosen span.
    ASSERT_TRUE(view.Load(path));
    EXPECT_FALSE(view.LineAt(2, 3).enabled);
    EXPECT_EQ(view.LineAt(2, 3).row, 0);
    EXPECT_EQ(view.Offset(), 0);
    EXPECT_EQ(view.CurrentSpan(), LogView::Span::Week);
    EXPECT_EQ(view.ChannelRows().size(), 11);

    const QString missing = dir.filePath("missing.zv4");
    const FileResult failed = view.Load(missing);
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.message.contains("missing.zv4"));
    // A failed load still keeps the path, so Refresh can open the file once it exists.
    EXPECT_EQ(view.FilePath(), missing);
    EXPECT_FALSE(view.IsLoaded());
    EXPECT_EQ(view.Reader().RecordCount(), 0);
    ASSERT_TRUE(log.Write(missing, 10));
    ASSERT_TRUE(view.Refresh());
    EXPECT_EQ(view.Reader().RecordCount(), 10);
}

TEST_F(LogViewTest, RefreshTakesUpNewRecordsAndKeepsTheOffsetInTheFile)
{
    GeneratedLog log{0, 1, 1};
    ASSERT_TRUE(log.Write(path, 3000));
    LogView view;
    ASSERT_TRUE(view.Load(path));
    view.StepView(Step::DayForward);
    view.StepView(Step::DayForward);
    ASSERT_EQ(view.Offset(), 2880);
    // The file is released before appending. Refresh then takes up the ten new records: 3010 −
    // 2880 = 130 points in view.
    view.Release();
    ASSERT_TRUE(GeneratedLog::AppendBytes(path, log.Records(3000, 10)));
    ASSERT_TRUE(view.Refresh());
    view.LineAt(0, 0) = {true, 0};
    EXPECT_EQ(view.Draw()[0].values[0].size(), 130u);
    ASSERT_TRUE(log.Write(path, 1000)); // replaced by a shorter file
    ASSERT_TRUE(view.Refresh());
    // The replacement has 1000 records, fewer than the offset of 2880, and the offset falls to 0.
    EXPECT_EQ(view.Offset(), 0);
}

} // namespace
