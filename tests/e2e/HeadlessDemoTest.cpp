// `zelvanor --headless --demo` as an operator starts it: the demonstration building runs,
// the log grows by one whole record per cycle, the loops drive the valves, and SIGTERM
// ends it with a complete log.
#include "ChildProcess.h"
#include "MeasuredLogReader.h"

#include <QDate>
#include <QDir>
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
    ASSERT_TRUE(zelvanor.Start(ZELVANOR_EXE, {"--headless", "--demo", "--dir", dir.path().toStdString(),
                                              "--sample-period", "1"}));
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
    EXPECT_EQ(reader.WValueCount(), 2);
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
}
