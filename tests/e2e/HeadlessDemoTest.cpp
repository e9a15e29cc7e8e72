// `zelvanor --headless --demo` as an operator starts it: the demonstration building runs,
// the log grows by one whole record per cycle, the loops drive the valves, and SIGTERM
// ends it with a complete log.
#include "support/ChildProcess.h"
#include "system/MeasuredLogReader.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace zelvanor;
using namespace zelvanor::test;
using namespace std::chrono_literals;

namespace {

qsizetype recordsIn(const QString &path)
{
    MeasuredLogReader reader;
    return reader.Open(path).ok ? reader.RecordCount() : 0;
}

} // namespace

TEST(HeadlessDemo, RunsLogsRegulatesAndStopsCleanly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ChildProcess zelvanor;
    ASSERT_TRUE(zelvanor.Start(ZELVANOR_EXE,
                               {"--headless", "--demo", "--dir", dir.path().toStdString(), "--sample-period", "1"}));
    const QDate today = QDate::currentDate();
    const QString log =
        QDir(dir.path()).filePath(QStringLiteral("LogData/ZelvanorLog_%1_%2.zv4").arg(today.year()).arg(today.month()));
    // The start-application broadcast is followed by a 10 s wait before Start.
    const auto end = std::chrono::steady_clock::now() + 90s;
    while (recordsIn(log) < 6 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(200ms);
    ASSERT_GE(recordsIn(log), 6) << zelvanor.ErrorOutput();

    ASSERT_TRUE(zelvanor.Signal(SIGTERM));
    ASSERT_EQ(zelvanor.WaitForExit(30s), 0) << zelvanor.ErrorOutput();

    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(log).ok);
    EXPECT_EQ(reader.PowerModuleCount(), 2);
    EXPECT_EQ(reader.RoomUnitCount(), 3);
    EXPECT_EQ(reader.SetValueCount(), 2);
    EXPECT_EQ(reader.WholeRecordsEnd(), reader.FileSize()); // nothing torn at the end
    // Channel 12 (the valve) of the boiler-room module is row 11: the loop opens it.
    bool found = false;
    const double first = reader.Value(0, 11, found);
    ASSERT_TRUE(found);
    const double last = reader.Value(reader.RecordCount() - 1, 11, found);
    EXPECT_NE(first, last);
    EXPECT_GT(last, 0);
    for (qsizetype k = 0; k < reader.RecordCount(); ++k)
        EXPECT_TRUE(reader.RecordTime(k).isValid()) << k;

    // The directory is the demonstration's own now: a second run may use it again, and
    // prints the current values after each cycle.
    ChildProcess again;
    ASSERT_TRUE(
        again.Start(ZELVANOR_EXE, {"--headless", "--demo", "--dir", dir.path().toStdString(), "--sample-period", "1"}));
    ASSERT_TRUE(again.ReadLines(1, 60s)) << again.ErrorOutput();
    EXPECT_NE(again.Lines().front().find("Teplota byt 1 = "), std::string::npos) << again.Lines().front();
    ASSERT_TRUE(again.Signal(SIGTERM));
    ASSERT_EQ(again.WaitForExit(30s), 0);
    const std::string said = again.ErrorOutput();
    EXPECT_NE(said.find("they are given 10 s before the system starts"), std::string::npos);
    // The status bar's texts, told as log lines, as far as the first cycle's values (its
    // end comes after them).
    for (const char *line : {"9600 baud/s", "Log file: ", "Started: ", "Running", "Uptime: 1"})
        EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
}

namespace {

struct FinishedRun {
    int exitCode = -1;
    std::string errors;
};

FinishedRun runToEnd(const std::vector<std::string> &arguments)
{
    ChildProcess child;
    FinishedRun run;
    if (!child.Start(ZELVANOR_EXE, arguments))
        return run;
    run.exitCode = child.WaitForExit(60s).value_or(-1);
    run.errors = child.ErrorOutput();
    return run;
}

} // namespace

TEST(HeadlessDemo, RefusesADirectoryThatHoldsAnOperatorsFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = QDir(dir.path()).filePath("Zelvanor.ini");
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Options]\r\nSystemConfigFile=C:\\Kotelna\\dum.zv1\r\n");
    file.close();

    const FinishedRun run = runToEnd({"--headless", "--demo", "--dir", dir.path().toStdString()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.errors.find("is not a demonstration directory"), std::string::npos) << run.errors;
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[Options]\r\nSystemConfigFile=C:\\Kotelna\\dum.zv1\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(HeadlessDemo, ASettingsFileThatCannotBeReadEndsTheRunAndSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder/Zelvanor.ini")); // a folder where the file should be
    const struct {
        std::string dir;
        std::string says;
    } cases[] = {
        {dir.path().toStdString() + "/mistyped", "does not exist"},
        {dir.path().toStdString(), "does not exist: every setting takes its default"},
        {dir.path().toStdString() + "/folder", "it is a folder"},
    };
    for (const auto &c : cases) {
        const FinishedRun run = runToEnd({"--headless", "--dir", c.dir});
        EXPECT_EQ(run.exitCode, 1) << c.dir;
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    }
}
