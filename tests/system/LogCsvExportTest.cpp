// CSV export of a log: read back with an RFC 4180 parser to the same numbers and times, the
// fields that need quotes, time limits, and a failed export that leaves the old file alone.
#include "system/LogCsvExport.h"
#include "support/GeneratedLog.h"
#include "support/TestFiles.h"
#include "system/LogView.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvanor;
using namespace zelvanor::test;

namespace {

// Rows of RFC 4180 text: fields split at commas outside quotes, "" inside quotes is one quote.
std::vector<std::vector<QString>> ParseCsv(const QString &text)
{
    // Starts with one row holding one empty field, so the first character always has a field to go
    // to.
    std::vector<std::vector<QString>> rows(1, std::vector<QString>(1));
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        QString &field = rows.back().back();
        if (quoted) {
            // Inside quotes a doubled quote adds one quote and skips the second; a single quote
            // closes the quoting.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += c, ++i;
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            rows.emplace_back(1);
        } else {
            field += c;
        }
    }
    // The final CRLF opens a row with one empty field, and dropping it makes the row count equal
    // the number of lines.
    if (rows.back().size() == 1 && rows.back()[0].isEmpty())
        rows.pop_back(); // after the last line end
    return rows;
}

class LogCsv : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
    QString path = dir.filePath("log.zv4");
    QString csv = dir.filePath("out.csv");
};

TEST_F(LogCsv, ViewExportReadsBackToTheSameNumbers)
{
    GeneratedLog log{1, 0, 1};
    // Row 3 gets text that is no number; the others get r * 0.25 - h with a decimal comma, e.g.
    // record 5 of row 1 writes 0,25.
    log.value = [](qsizetype r, int h) {
        return h == 3 ? QByteArray("x") : QString::number(r * 0.25 - h, 'g', 15).replace('.', ',').toLatin1();
    };
    ASSERT_TRUE(log.Write(path, 3000));
    LogView view;
    ASSERT_TRUE(view.Load(path));
    // After one day forward the view starts at record 1440, as the expected times Minute(1440 + k)
    // show, and holds 1440 records.
    view.StepView(LogView::Step::DayForward);
    view.LineAt(0, 1) = {true, 22};
    view.LineAt(1, 0) = {true, 3};
    view.LineAt(2, 4) = {true, 0};
    const auto graphs = view.Draw();

    LogCsvSelection selection;
    selection.rows = view.EnabledRows();
    selection.first = view.Offset();
    selection.count = view.RecordsPerView();
    const LogCsvResult result = ExportLogCsv(view.Reader(), selection, csv);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.records, 1440);

    const auto rows = ParseCsv(QString::fromUtf8(ReadBytes(csv)));
    ASSERT_EQ(rows.size(), 1441u);
    // Columns follow the graphs in order, graph 0's line first, whatever their row numbers.
    EXPECT_EQ(rows[0], (std::vector<QString>{"DateTime", "W 1", "Servo 1 ch 4", "Servo 1 ch 1"}));
    for (std::size_t k = 0; k < 1440; ++k) {
        const auto &row = rows[k + 1];
        ASSERT_EQ(row.size(), 4u);
        EXPECT_EQ(QDateTime::fromString(row[0], Qt::ISODate), GeneratedLog::Minute(1440 + k));
        // Exact equality with the drawn value: the CSV text must carry enough digits to give back
        // the same double.
        EXPECT_EQ(row[1].toDouble(), graphs[0].values[1][k]);
        EXPECT_EQ(row[2], ""); // no number in the file: no number in the sheet
        EXPECT_EQ(row[3].toDouble(), graphs[2].values[4][k]);
    }
}

TEST_F(LogCsv, QuotesNamesAndKeepsToTheTimeLimits)
{
    GeneratedLog log{0, 0, 2};
    ASSERT_TRUE(log.Write(path, 200));
    QByteArray bytes = ReadBytes(path);
    // A name with a comma and quotes must be quoted, with each inner quote doubled.
    bytes.replace("W 1\r\n", "Voda, \"teplá\"\r\n");
    ASSERT_TRUE(GeneratedLog::WriteBytes(path, bytes));
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    LogCsvSelection selection;
    selection.rows = NamedChannelRows(reader);
    ASSERT_EQ(selection.rows, (std::vector<int>{0, 2}));
    // The from limit is inclusive and until is not: minutes 10 to 19 give 10 records, 11 rows with
    // the header.
    selection.from = GeneratedLog::Minute(10);
    selection.until = GeneratedLog::Minute(20);
    const LogCsvResult result = ExportLogCsv(reader, selection, csv);
    ASSERT_TRUE(result.ok);
    const QString text = QString::fromUtf8(ReadBytes(csv));
    EXPECT_TRUE(text.startsWith("DateTime,\"Voda, \"\"teplá\"\"\",W 2\r\n")) << text.left(60).toStdString();
    const auto rows = ParseCsv(text);
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0][1], "Voda, \"teplá\"");
    EXPECT_EQ(rows[1][0], "2008-04-01T00:10:00");
    EXPECT_EQ(rows[10][2], "19.002");
}

TEST_F(LogCsv, FailedOrCancelledExportLeavesTheOldFile)
{
    GeneratedLog log;
    ASSERT_TRUE(log.Write(path, 2000));
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    ASSERT_TRUE(GeneratedLog::WriteBytes(csv, "old"));
    LogCsvSelection selection;
    selection.rows = {0};
    const LogCsvResult cancelled =
        ExportLogCsv(reader, selection, csv, [](qsizetype done, qsizetype) { return done < 1000; });
    EXPECT_FALSE(cancelled.ok);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(ReadBytes(csv), "old");

    // A folder that does not exist fails the export, and the message names the target file.
    const LogCsvResult nowhere = ExportLogCsv(reader, selection, dir.filePath("no/such/dir/out.csv"));
    EXPECT_FALSE(nowhere.ok);
    EXPECT_TRUE(nowhere.message.contains("out.csv")) << nowhere.message.toStdString();
}

} // namespace
