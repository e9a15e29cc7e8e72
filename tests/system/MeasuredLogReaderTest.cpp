// The log reader on generated files: where records stand, what it leaves out (a torn last
// record, records of another shape or without a date), reading several rows in one pass, and
// following a file that grows, gets its last line end late, or is replaced.
#include "system/MeasuredLogReader.h"
#include "common/TextFile.h"
#include "support/GeneratedLog.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvanor;
using zelvanor::test::GeneratedLog;

namespace {

class LogReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
    QString path = dir.filePath("log.zv4");
    GeneratedLog log{1, 1, 1};
};

TEST_F(LogReader, RecordsStandWhereTheHeaderCountsPutThem)
{
    ASSERT_TRUE(log.Write(path, 3));
    const TextReadResult lines = ReadTextLines(path);
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.ChannelLineCount(), 33);
    EXPECT_EQ(lines.lines.size(), 45 + 3 * 40); // header 0..44, records of 40 lines
    EXPECT_EQ(lines.lines[45], "2008");         // record 0
    EXPECT_EQ(lines.lines[85], "2008");         // record 1
    EXPECT_EQ(lines.lines[51], "0");            // channel row 0 of record 0
    bool found = false;
    EXPECT_EQ(reader.Value(0, 0, found), 0);
    EXPECT_EQ(reader.RecordLine(0, 6), lines.lines[51]);
    EXPECT_EQ(reader.RecordLine(2, 6 + 32), lines.lines[45 + 2 * 40 + 6 + 32]);
    EXPECT_EQ(reader.ChannelLine(21), ""); // the line closing power module 1
    EXPECT_EQ(reader.ChannelLine(22), "Room 1 ch 1");
}

TEST_F(LogReader, LeavesOutTornAndMisshapenRecordsAndCountsTheSkippedOnes)
{
    GeneratedLog other{1, 1, 2}; // a record of a model with one more set value
    QByteArray noDate = log.Record(2);
    noDate.replace(0, 4, "20x8");
    const QByteArray torn = log.Record(4).left(100);
    ASSERT_TRUE(
        GeneratedLog::WriteBytes(path, log.Header() + log.Record(0) + other.Record(1) + noDate + log.Record(3) + torn));
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    ASSERT_EQ(reader.RecordCount(), 2);
    EXPECT_EQ(reader.SkippedRecordCount(), 2);
    EXPECT_EQ(reader.RecordTime(0), GeneratedLog::Minute(0));
    EXPECT_EQ(reader.RecordTime(1), GeneratedLog::Minute(3));
    EXPECT_EQ(reader.WholeRecordsEnd(), reader.FileSize() - torn.size());
}

TEST_F(LogReader, ScanReadsRowsInAnyOrderAndNonNumbersAsZero)
{
    log.value = [](qsizetype r, int h) {
        return h == 5 ? QByteArray("n/a") : h == 7 ? QByteArray("2,5") : QByteArray::number(r * 100 + h);
    };
    ASSERT_TRUE(log.Write(path, 4));
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    const std::vector<int> rows = {32, 0, 5, 32, 7, 99};
    std::vector<std::vector<MeasuredLogReader::RowValue>> seen;
    std::vector<qsizetype> records;
    reader.ScanValues(1, 10, rows, [&](qsizetype k, std::span<const MeasuredLogReader::RowValue> values) {
        records.push_back(k);
        seen.emplace_back(values.begin(), values.end());
        return true;
    });
    ASSERT_EQ(records, (std::vector<qsizetype>{1, 2, 3}));
    const auto &r2 = seen[1];
    EXPECT_EQ(r2[0].value, 232);
    EXPECT_EQ(r2[1].value, 200);
    EXPECT_FALSE(r2[2].found);
    EXPECT_EQ(r2[2].value, 0);
    EXPECT_EQ(r2[3].value, 232);
    EXPECT_TRUE(r2[4].found);
    EXPECT_EQ(r2[4].value, 2.5);
    EXPECT_FALSE(r2[5].found); // beyond the channel lines
}

TEST_F(LogReader, FollowsAGrowingFileAcrossReleases)
{
    ASSERT_TRUE(log.Write(path, 2));
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    ASSERT_EQ(reader.RecordCount(), 2);

    // Appended in pieces, as a reader may see the writer's bytes arrive.
    const QByteArray third = log.Record(2);
    ASSERT_TRUE(GeneratedLog::AppendBytes(path, third.left(third.size() - 2))); // separator without CR LF
    ASSERT_TRUE(reader.Follow());
    EXPECT_EQ(reader.RecordCount(), 3);
    reader.Release();
    EXPECT_FALSE(reader.IsMapped());
    ASSERT_TRUE(GeneratedLog::AppendBytes(path, "\r\n" + log.Record(3) + log.Record(4).left(50)));
    ASSERT_TRUE(reader.Follow());
    EXPECT_EQ(reader.RecordCount(), 4);
    ASSERT_TRUE(GeneratedLog::AppendBytes(path, log.Record(4).mid(50)));
    ASSERT_TRUE(reader.Follow());
    ASSERT_EQ(reader.RecordCount(), 5);
    EXPECT_EQ(reader.SkippedRecordCount(), 0);
    for (qsizetype k = 0; k < 5; ++k)
        EXPECT_EQ(reader.RecordTime(k), GeneratedLog::Minute(k)) << k;
}

TEST_F(LogReader, FollowReadsAReplacedOrShortenedFileAnew)
{
    ASSERT_TRUE(log.Write(path, 5));
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    reader.Release();
    GeneratedLog smaller{0, 1, 1};
    ASSERT_TRUE(smaller.Write(path, 2));
    ASSERT_TRUE(reader.Follow());
    EXPECT_EQ(reader.PowerModuleCount(), 0);
    EXPECT_EQ(reader.RecordCount(), 2);

    // The same header and length, other records in place: found by the last separator.
    ASSERT_TRUE(smaller.Write(path, 4));
    ASSERT_TRUE(reader.Follow());
    ASSERT_EQ(reader.RecordCount(), 4);
    ASSERT_TRUE(GeneratedLog::WriteBytes(path, smaller.Header() + smaller.Record(0) + QByteArray(5, 'x')));
    ASSERT_TRUE(reader.Follow());
    EXPECT_EQ(reader.RecordCount(), 1);

    ASSERT_TRUE(QFile::remove(path));
    const FileResult gone = reader.Follow();
    EXPECT_FALSE(gone.ok);
    EXPECT_TRUE(gone.message.contains("log.zv4")) << gone.message.toStdString();
    EXPECT_EQ(reader.RecordCount(), 0);
    ASSERT_TRUE(smaller.Write(path, 3));
    ASSERT_TRUE(reader.Follow());
    EXPECT_EQ(reader.RecordCount(), 3);
}

} // namespace
