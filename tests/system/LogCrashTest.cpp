// The measured-data log under a crash and a full disk: a writer process appends records and
// says which ones were saved; it is killed at random moments, or runs into a file size limit.
#include "system/MeasuredLogReader.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

using namespace zelvanor;

namespace {

struct WriterOutput {
    bool ready = false;
    qint64 lastSaved = -1; // the counter of the last record reported saved
    int saved = 0;
    QStringList failures;
    int observerCalls = -1; // from "done", when it got that far
};

WriterOutput Parse(const QByteArray &out)
{
    WriterOutput w;
    for (const QByteArray &line : out.split('\n')) {
        bool isNumber = false;
        const qint64 n = line.toLongLong(&isNumber);
        if (isNumber) {
            w.lastSaved = n;
            ++w.saved;
        } else if (line == "ready") {
            w.ready = true;
        } else if (line.startsWith("failed ")) {
            w.failures << QString::fromUtf8(line.mid(7));
        } else if (line.startsWith("done ")) {
            w.observerCalls = line.mid(5).toInt();
        }
    }
    return w;
}

// Counter that the writer put into record k (power module 0, channels 11 and 12).
qint64 CounterOf(const MeasuredLogReader &reader, qsizetype k)
{
    bool low = false, high = false;
    const double v = reader.Value(k, 10, low) + 32768 * reader.Value(k, 11, high);
    return low && high ? static_cast<qint64>(v) : -1;
}

// Every record holds the counter of its position: nothing lost in between, nothing torn left
// in the middle.
void ExpectConsecutive(const MeasuredLogReader &reader)
{
    for (qsizetype k = 0; k < reader.RecordCount(); ++k)
        ASSERT_EQ(CounterOf(reader, k), k + 1) << "record " << k;
}

QStringList WriterArgs(const QString &path, qint64 first, std::initializer_list<const char *> more)
{
    QStringList args{path, QString::number(first)};
    for (const char *a : more)
        args << QString::fromLatin1(a);
    return args;
}

bool WaitForLine(QProcess &process, QByteArray &out, const QByteArray &line, int boundMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!out.contains(line + '\n')) {
        if (std::chrono::steady_clock::now() > end || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(50);
        out += process.readAllStandardOutput();
    }
    return true;
}

} // namespace

TEST(LogCrash, KilledWriterLosesAtMostTheRecordInFlight)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("crash.zv4");
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 60);
    SCOPED_TRACE("seed " + std::to_string(seed));

    constexpr int kKills = 50;
    qsizetype records = 0;
    int inFlightKept = 0, tornTails = 0, reportedTotal = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        QProcess writer;
        writer.start(QStringLiteral(ZELVANOR_LOG_WRITER), WriterArgs(path, records, {"--interval-ms", "2"}));
        ASSERT_TRUE(writer.waitForStarted());
        QByteArray out;
        ASSERT_TRUE(WaitForLine(writer, out, "ready")) << out.constData();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        writer.kill(); // SIGKILL
        ASSERT_TRUE(writer.waitForFinished(30000));
        out += writer.readAllStandardOutput();
        const WriterOutput w = Parse(out);
        ASSERT_TRUE(w.failures.isEmpty()) << w.failures.join('\n').toStdString();
        const qint64 mustHave = w.saved > 0 ? w.lastSaved : records;
        reportedTotal += w.saved;

        MeasuredLogReader reader;
        ASSERT_TRUE(reader.Open(path));
        // Every record reported saved is there; at most the one being written besides.
        ASSERT_GE(reader.RecordCount(), mustHave) << "kill " << kill;
        ASSERT_LE(reader.RecordCount(), mustHave + 1) << "kill " << kill;
        ExpectConsecutive(reader);
        inFlightKept += reader.RecordCount() == mustHave + 1 ? 1 : 0;
        tornTails += reader.WholeRecordsEnd() < reader.FileSize() ? 1 : 0;
        records = reader.RecordCount();
    }
    std::printf("[ crash    ] %d kills, %lld records in the file, %d reported saved by the writers, "
                "%d kept the record in flight, %d left a torn tail\n",
                kKills, static_cast<long long>(records), reportedTotal, inFlightKept, tornTails);
    EXPECT_GT(records, 0);
}

TEST(LogCrash, FullDiskFailsEachLostRecordTellsOnceAndKeepsRunning)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("full.zv4");
    QProcess writer;
    writer.start(QStringLiteral(ZELVANOR_LOG_WRITER),
                 WriterArgs(path, 0, {"--interval-ms", "0", "--max-records", "8", "--limit-records", "3.5"}));
    ASSERT_TRUE(writer.waitForFinished(60000));
    EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(writer.exitCode(), 0);
    const WriterOutput w = Parse(writer.readAllStandardOutput());
    EXPECT_EQ(w.saved, 3);
    EXPECT_EQ(w.lastSaved, 3);
    ASSERT_EQ(w.failures.size(), 5);
    EXPECT_TRUE(w.failures[0].contains("full.zv4")) << w.failures[0].toStdString();
    // Every lost record fails its append; the operator hears of the full disk once.
    EXPECT_EQ(w.observerCalls, 1);

    // The records before the failure are whole, and the half-written one was taken back.
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.RecordCount(), 3);
    EXPECT_EQ(reader.WholeRecordsEnd(), reader.FileSize());
    ExpectConsecutive(reader);

    // With room again, the log goes on right after them.
    QProcess again;
    again.start(QStringLiteral(ZELVANOR_LOG_WRITER), WriterArgs(path, 3, {"--interval-ms", "0", "--max-records", "2"}));
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_EQ(again.exitCode(), 0);
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.RecordCount(), 5);
    ExpectConsecutive(reader);
}
