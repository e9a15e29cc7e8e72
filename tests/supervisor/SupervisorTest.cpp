// Run control of the supervisor against the simulated building: Start and Stop, the
// monthly log file and its switch, AutoLoad / AutoStart, and a LogData that cannot be made.
#include "supervisor/Supervisor.h"
#include "support/SimulatedBus.h"
#include "support/SupervisorProbe.h"
#include "system/MeasuredLogReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace zelvanor;
using test::WaitFor;

namespace {

// The building has two modules: 0x0123 at address 5 named "Kotelna" and 0x4001 at address 6 named
// "Byt".
const test::TestModules kBuilding{{0x0123, 5, "Kotelna"}, {0x4001, 6, "Byt"}};

// SetUp writes the settings file into a temporary directory, and make later builds the supervisor
// there. The supervisor reads time only from now, through options.clock, so a test moves time by
// assigning now between cycles.
class SupervisorFixture : public ::testing::Test {
protected:
    SupervisorFixture() : bus(kBuilding) {}

    void SetUp() override
    {
        ASSERT_TRUE(bus.started);
        ASSERT_TRUE(dir.isValid());
        // COM1 is pointed at the slave path of the simulated server, so the supervisor talks to
        // the simulated building.
        setting("Ports", "COM1", bus.server.SlavePath());
        setting("Ports", "TransmitterSwitch", "None");
        setting("Options", "COM", "0");
    }

    // Each call opens the settings file again and writes one key. An ASSERT failure here returns
    // only from this helper, but gtest still records the failure.
    void setting(const QString &section, const QString &key, const QString &value)
    {
        SettingsFile settings(SettingsFile::PathIn(dir.path()));
        ASSERT_TRUE(settings.WriteString(section, key, value).ok);
    }

    // The model is filled from kBuilding before any StartUp. autoStartWait defaults to 200 ms, and
    // the AutoStart tests pass other lengths.
    Supervisor &make(std::chrono::milliseconds autoStartWait = std::chrono::milliseconds(200))
    {
        SupervisorOptions options;
        options.programDir = dir.path();
        options.samplePeriod = std::chrono::milliseconds(300);
        options.autoStartWait = autoStartWait;
        options.pacing = test::TestPacing();
        // The lambda reads now at each call, so a later assignment to now reaches the running
        // supervisor.
        options.clock = [this] { return now; };
        supervisor = std::make_unique<Supervisor>(options);
        QObject::connect(supervisor.get(), &Supervisor::warning, [this](const QString &w) { warnings << w; });
        EXPECT_TRUE(test::BuildModel(test::SupervisorProbe::System(*supervisor), kBuilding));
        return *supervisor;
    }

    void waitForCycles(std::uint32_t cycles)
    {
        // The target is counted from the cycles completed so far, so it means that many more
        // cycles from now.
        const auto target = test::SupervisorProbe::CompletedCycles(*supervisor) + cycles;
        ASSERT_TRUE(WaitFor([&] { return test::SupervisorProbe::CompletedCycles(*supervisor) >= target; }));
    }

    QString logFile(int year, int month) const
    {
        return QDir(dir.path()).filePath(QStringLiteral("LogData/ZelvanorLog_%1_%2.zv4").arg(year).arg(month));
    }

    // -1 means the file could not be opened as a measured log.
    static qsizetype records(const QString &path)
    {
        MeasuredLogReader reader;
        return reader.Open(path).ok ? reader.RecordCount() : -1;
    }

    test::SimulatedBus bus;
    QTemporaryDir dir;
    QDateTime now{QDate(2008, 4, 1), QTime(9, 5)};
    std::unique_ptr<Supervisor> supervisor;
    QStringList warnings;
};

} // namespace

TEST_F(SupervisorFixture, StartNeedsALogFileOrTheMonthlySwitch)
{
    Supervisor &s = make();
    s.StartUp();
    // Start is refused when no log file is set and LogFileIncrement is not enabled.
    EXPECT_EQ(s.Start(), Supervisor::StartResult::NoLogFile);
    EXPECT_EQ(warnings, QStringList{"Set log file or select 'Log File Auto Increment'"});
    EXPECT_FALSE(s.Running());
    // status is a reference, so the later checks see the state after each call.
    const SupervisorStatus &status = s.Status();
    EXPECT_EQ(status.runState, RunState::NotStarted);
    EXPECT_EQ(status.started, now);
    EXPECT_TRUE(status.port.Open());
    EXPECT_EQ(status.port.name, "COM1");
    EXPECT_EQ(status.port.baudRate, 9600);
    EXPECT_TRUE(status.logFile.isEmpty());

    // With a chosen file it starts; a second Start does nothing.
    const QString path = QDir(dir.path()).filePath("chosen.zv4");
    // This path is the first log file the supervisor gets here, so Start can now succeed.
    ASSERT_TRUE(s.StartNewLogFile(path).ok);
    EXPECT_EQ(status.logFile, path);
    EXPECT_EQ(s.Start(), Supervisor::StartResult::Started);
    EXPECT_EQ(s.Start(), Supervisor::StartResult::AlreadyRunning);
    EXPECT_EQ(status.runState, RunState::Running);
    waitForCycles(2);
    // The counts reach the supervisor queued, after the cycles have ended.
    ASSERT_TRUE(WaitFor([&] { return status.counters.connects >= 2; }));
    EXPECT_GE(status.counters.uptime, status.counters.connects);
    EXPECT_EQ(status.counters.shortAnswers, 0U);
    s.Stop();
    // WasRunning is true after the first Stop, which ended a run, and false after the second,
    // which found nothing running.
    EXPECT_TRUE(s.WasRunning());
    EXPECT_EQ(status.runState, RunState::Stopped);
    s.Stop();
    EXPECT_FALSE(s.WasRunning());
}

TEST_F(SupervisorFixture, PortThatDoesNotOpenIsReportedWithItsReason)
{
    setting("Ports", "COM1", QDir(dir.path()).filePath("no-such-port"));
    Supervisor &s = make();
    // The port is only tried in StartUp, so it is unchecked before that.
    EXPECT_FALSE(s.Status().port.checked);
    s.StartUp();
    const PortStatus &port = s.Status().port;
    EXPECT_TRUE(port.checked);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.name, "COM1");
    // The path does not exist, so the port fails to open with NotFound and keeps a message saying
    // why.
    EXPECT_EQ(port.opening.error, PortError::NotFound);
    EXPECT_FALSE(port.opening.message.isEmpty());
}

TEST_F(SupervisorFixture, MonthlyFileIsCreatedThenContinuedAfterARestart)
{
    setting("Options", "LogFileIncrement", "1");
    setting("Options", "LogEnable", "1");
    const QString april = logFile(2008, 4);
    {
        Supervisor &s = make();
        s.StartUp();
        ASSERT_EQ(s.Start(), Supervisor::StartResult::Started);
        EXPECT_TRUE(QFile::exists(april));
        EXPECT_EQ(s.Status().logFile, april);
        // The chosen monthly file is also written back to the settings under Options/LogFile.
        EXPECT_EQ(SettingsFile(SettingsFile::PathIn(dir.path())).ReadString("Options", "LogFile", ""), april);
        waitForCycles(3);
        s.Stop();
    }
    const qsizetype first = records(april);
    EXPECT_GE(first, 3);
    // The program is started again later the same month: the file is continued.
    Supervisor &again = make();
    again.StartUp();
    ASSERT_EQ(again.Start(), Supervisor::StartResult::Started);
    waitForCycles(2);
    again.Stop();
    EXPECT_GE(records(april), first + 2);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(SupervisorFixture, MonthSwitchStartsTheNextFileWithItsHeader)
{
    setting("Options", "LogFileIncrement", "1");
    setting("Options", "LogEnable", "1");
    // The clock starts two minutes before the end of April and then jumps to 00:01 on 1 May, so
    // the month changes while cycles run.
    now = QDateTime(QDate(2008, 4, 30), QTime(23, 58));
    Supervisor &s = make();
    s.StartUp();
    ASSERT_EQ(s.Start(), Supervisor::StartResult::Started);
    waitForCycles(2);
    now = QDateTime(QDate(2008, 5, 1), QTime(0, 1));
    waitForCycles(3);
    s.Stop();
    const qsizetype inApril = records(logFile(2008, 4));
    const qsizetype inMay = records(logFile(2008, 5));
    EXPECT_GE(inApril, 2);
    EXPECT_GE(inMay, 1);
    MeasuredLogReader may;
    ASSERT_TRUE(may.Open(logFile(2008, 5)).ok);
    EXPECT_EQ(may.PowerModuleCount(), 1);
    // The first record of the May file carries a May date, so records after the switch went to the
    // new file.
    EXPECT_EQ(may.RecordTime(0).date(), QDate(2008, 5, 1));
}

TEST_F(SupervisorFixture, CyclesGoOnWhenLogDataCannotBeMade)
{
    // A plain file named LogData stops the LogData folder from being created.
    QFile blocker(QDir(dir.path()).filePath("LogData"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    setting("Options", "LogFileIncrement", "1");
    Supervisor &s = make();
    s.StartUp();
    ASSERT_EQ(s.Start(), Supervisor::StartResult::Started);
    waitForCycles(2);
    EXPECT_TRUE(s.Running());
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.front().contains("LogData")) << warnings.front().toStdString();
    s.Stop();
}

TEST_F(SupervisorFixture, AutoStartBroadcastsWaitsAndStarts)
{
    setting("Options", "AutoLoad", "1");
    setting("Options", "AutoStart", "1");
    setting("Options", "LogFileIncrement", "1");
    // A module in its boot loader lets the test see that the start-up broadcast reached it.
    bus.building.SetInBootLoader(0x0123, true);
    Supervisor &s = make();
    s.StartUp();
    EXPECT_FALSE(s.Running()); // not before the wait
    ASSERT_TRUE(WaitFor([&] { return s.Running(); }));
    EXPECT_EQ(s.Status().runState, RunState::Running);
    EXPECT_FALSE(bus.building.Module(0x0123)->InBootLoader()); // the broadcast started it
    s.Stop();
}

TEST_F(SupervisorFixture, AutoStartWithoutAutoLoadStaysStopped)
{
    setting("Options", "AutoStart", "1");
    setting("Options", "LogFileIncrement", "1");
    // The wait is 50 ms, and nothing starts within 500 ms without AutoLoad.
    Supervisor &s = make(std::chrono::milliseconds(50));
    s.StartUp();
    EXPECT_FALSE(WaitFor([&] { return s.Running(); }, std::chrono::milliseconds(500)));
}

// The start-up broadcast and the cycle never share the serial port: a Start pressed while
// the modules are given their time to start is kept until the wait is over, and the first
// cycle then opens, uses and closes the port on its own thread.
TEST_F(SupervisorFixture, StartDuringTheAutoStartWaitWaitsForTheModules)
{
    setting("Options", "AutoLoad", "1");
    setting("Options", "AutoStart", "1");
    setting("Options", "LogFileIncrement", "1");
    // A 1500 ms wait keeps the supervisor in WaitingForModules while Start is called.
    Supervisor &s = make(std::chrono::milliseconds(1500));
    s.StartUp();
    EXPECT_FALSE(test::SupervisorProbe::System(s).IsPortOpen()); // the broadcast's port is closed again at once
    EXPECT_EQ(s.Start(), Supervisor::StartResult::Pending);
    EXPECT_FALSE(s.Running());
    EXPECT_EQ(s.Status().runState, RunState::WaitingForModules);
    ASSERT_TRUE(WaitFor([&] { return s.Running(); }));
    waitForCycles(2);
    bool found = false;
    // 5 * 32 = 160 is the first module's address times 32. found says the address is known, and 0
    // failures means the first cycles reached the module.
    EXPECT_EQ(test::SupervisorProbe::System(s).FailureCount(5 * 32, found), 0U);
    EXPECT_TRUE(found);
    s.Stop();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(SupervisorFixture, StopDuringTheAutoStartWaitCancelsTheStart)
{
    setting("Options", "AutoLoad", "1");
    setting("Options", "AutoStart", "1");
    setting("Options", "LogFileIncrement", "1");
    // Stop comes inside the 300 ms wait. The 900 ms check covers three such waits with no start.
    Supervisor &s = make(std::chrono::milliseconds(300));
    s.StartUp();
    s.Stop();
    EXPECT_FALSE(WaitFor([&] { return s.Running(); }, std::chrono::milliseconds(900)));
    EXPECT_EQ(s.Status().runState, RunState::Stopped);
}

TEST_F(SupervisorFixture, AutoStartLeavesASystemWhoseTableDidNotLoadStopped)
{
    const QString table = QDir(dir.path()).filePath("short.zv1");
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The table says five devices but lists none, so the load fails.
    file.write("Zelvanor serial numbers table\r\n\r\nTotal device count:\r\n5\r\n");
    file.close();
    setting("Options", "SystemConfigFile", table);
    setting("Options", "AutoLoad", "1");
    setting("Options", "AutoStart", "1");
    setting("Options", "LogFileIncrement", "1");
    Supervisor &s = make(std::chrono::milliseconds(50));
    s.StartUp();
    // Because the table did not load, the supervisor never enters the wait for modules. The only
    // warnings are the table error and the AutoStart notice.
    EXPECT_FALSE(s.WaitingForModules());
    EXPECT_FALSE(WaitFor([&] { return s.Running(); }, std::chrono::milliseconds(500)));
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].contains("short.zv1")) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].startsWith("AutoStart: the system was not started")) << warnings[1].toStdString();
}
