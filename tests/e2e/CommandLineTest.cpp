// `zelvanor` started the ways a new user starts it: without a display, with a bad sample
// period, under a file size limit.
#include "support/ChildProcess.h"
#include "system/MeasuredLogReader.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace zelvanor;
using namespace zelvanor::test;
using namespace std::chrono_literals;

namespace {

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(CommandLine, WithoutADisplayTheWindowsPointToHeadlessAndXvfb)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ChildOptions noDisplay;
    noDisplay.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    ChildProcess zelvanor;
    ASSERT_TRUE(zelvanor.Start(ZELVANOR_EXE, {"--dir", dir.path().toStdString()}, noDisplay));
    const auto code = zelvanor.WaitForExit(60s);
    const std::string errors = zelvanor.ErrorOutput();
    EXPECT_EQ(code, 2) << errors;
    EXPECT_TRUE(contains(errors, "no display")) << errors;
    EXPECT_TRUE(contains(errors, "zelvanor --headless --dir")) << errors;
    EXPECT_TRUE(contains(errors, "xvfb-run -a zelvanor --dir")) << errors;
    EXPECT_FALSE(contains(errors, "Reinstalling")) << errors;
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(CommandLine, SamplePeriodMustBeAPositiveNumberOfSeconds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *period : {"nan", "-nan", "inf", "0", "-5", "0.01", "3601", "abc"}) {
        SCOPED_TRACE(period);
        ChildProcess zelvanor;
        ASSERT_TRUE(
            zelvanor.Start(ZELVANOR_EXE, {"--headless", "--dir", dir.path().toStdString(), "--sample-period", period}));
        const auto code = zelvanor.WaitForExit(60s);
        const std::string errors = zelvanor.ErrorOutput();
        EXPECT_EQ(code, 2) << errors;
        EXPECT_TRUE(contains(errors, "--sample-period")) << errors;
        EXPECT_TRUE(contains(errors, period)) << errors;
    }
}

// A file size limit (ulimit -f) makes the log's write fail: that is a write error the
// program reports and rolls back, not a signal that ends it with a torn log.
TEST(CommandLine, AFileSizeLimitIsAReportedWriteErrorNotTheEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("demo"));
    ChildOptions limited;
    // Above every configuration file the demonstration writes, below its log's header and a
    // few records.
    limited.fileSizeLimit = 2500;
    limited.setEnvironment = {"LC_ALL=C"};
    ChildProcess zelvanor;
    ASSERT_TRUE(zelvanor.Start(
        ZELVANOR_EXE, {"--headless", "--demo", "--dir", program.toStdString(), "--sample-period", "0.5"}, limited));
    // The start-application broadcast is followed by a 10 s wait before the first cycle.
    ASSERT_TRUE(zelvanor.WaitForErrorText("File too large", 120s)) << zelvanor.ErrorOutput();
    ASSERT_TRUE(zelvanor.Signal(SIGTERM));
    EXPECT_EQ(zelvanor.WaitForExit(30s), 0) << zelvanor.ErrorOutput();

    const QDate today = QDate::currentDate();
    const QString log =
        QDir(program).filePath(QStringLiteral("LogData/ZelvanorLog_%1_%2.zv4").arg(today.year()).arg(today.month()));
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(log).ok);
    EXPECT_GT(reader.RecordCount(), 0);
    EXPECT_EQ(reader.WholeRecordsEnd(), reader.FileSize()); // the failed record was taken back
    EXPECT_LE(reader.FileSize(), 2500);
}
