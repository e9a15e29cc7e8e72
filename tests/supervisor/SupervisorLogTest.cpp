// The supervisor's log files against the simulated building: the monthly switch by year and
// month, a LogData folder that cannot be made, a month log that cannot be read, tails cut at
// open, and records that keep the shape of their file's header.
#include "supervisor/Supervisor.h"
#include "support/SimulatedBus.h"
#include "support/SupervisorProbe.h"
#include "support/Unprivileged.h"
#include "system/MeasuredLogReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Failures show texts, not QChar arrays.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace zelvanor;
using test::WaitFor;

namespace {

const test::TestModules kBuilding{{0x0123, 5, "Kotelna"}, {0x4001, 6, "Byt"}};

enum class Model { Building, Empty };

class SupervisorLog : public ::testing::Test {
protected:
    SupervisorLog() : bus(kBuilding) {}

    void SetUp() override
    {
        ASSERT_TRUE(bus.started);
        ASSERT_TRUE(dir.isValid());
        setting("Ports", "COM1", bus.server.SlavePath());
        setting("Ports", "TransmitterSwitch", "None");
        setting("Options", "COM", "0");
        setting("Options", "LogFileIncrement", "1");
        setting("Options", "LogEnable", "1");
    }

    void setting(const QString &section, const QString &key, const QString &value)
    {
        SettingsFile settings(SettingsFile::PathIn(dir.path()));
        ASSERT_TRUE(settings.WriteString(section, key, value).ok);
    }

    // A supervisor whose model holds the building, or nothing (as after a failed table load).
    Supervisor &make(Model model = Model::Building)
    {
        supervisor.reset();
        SupervisorOptions options;
        options.programDir = dir.path();
        options.samplePeriod = std::chrono::milliseconds(300);
        options.pacing = test::TestPacing();
        options.clock = [this] { return now; };
        supervisor = std::make_unique<Supervisor>(options);
        QObject::connect(supervisor.get(), &Supervisor::warning, [this](const QString &w) { warnings << w; });
        QObject::connect(supervisor.get(), &Supervisor::information, [this](const QString &i) { notes << i; });
        if (model == Model::Building) {
            EXPECT_TRUE(test::BuildModel(test::SupervisorProbe::System(*supervisor), kBuilding));
        }
        supervisor->StartUp();
        return *supervisor;
    }

    void waitForCycles(std::uint32_t cycles)
    {
        const auto target = test::SupervisorProbe::CompletedCycles(*supervisor) + cycles;
        ASSERT_TRUE(WaitFor([&] { return test::SupervisorProbe::CompletedCycles(*supervisor) >= target; }));
    }

    // Starts, lets a few cycles run, stops.
    void run(Model model, std::uint32_t cycles = 2)
    {
        Supervisor &s = make(model);
        ASSERT_EQ(s.Start(), Supervisor::StartResult::Started);
        waitForCycles(cycles);
        s.Stop();
    }

    QString logFile(int year, int month, const QString &suffix = {}) const
    {
        return QDir(dir.path())
            .filePath(QStringLiteral("LogData/ZelvanorLog_%1_%2%3.zv4").arg(year).arg(month).arg(suffix));
    }

    static QByteArray bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Records of the file, -1 when it is no log; every record must be whole.
    static qsizetype records(const QString &path)
    {
        MeasuredLogReader reader;
        if (!reader.Open(path).ok)
            return -1;
        EXPECT_EQ(reader.WholeRecordsEnd(), reader.FileSize()) << path.toStdString();
        return reader.RecordCount();
    }

    QStringList containing(const QStringList &messages, const QString &part) const { return messages.filter(part); }

    test::SimulatedBus bus;
    QTemporaryDir dir;
    QDateTime now{QDate(2008, 4, 10), QTime(9, 5)};
    std::unique_ptr<Supervisor> supervisor;
    QStringList warnings;
    QStringList notes;
};

} // namespace

TEST_F(SupervisorLog, MonthlySwitchComparesYearAndMonth)
{
    Supervisor &s = make();
    ASSERT_EQ(s.Start(), Supervisor::StartResult::Started);
    waitForCycles(2);
    now = QDateTime(QDate(2009, 4, 10), QTime(9, 5)); // the same month a year later
    waitForCycles(3);
    s.Stop();
    EXPECT_GE(records(logFile(2008, 4)), 2);
    EXPECT_GE(records(logFile(2009, 4)), 1);
    EXPECT_EQ(s.Status().logFile, logFile(2009, 4));
    EXPECT_EQ(SettingsFile(SettingsFile::PathIn(dir.path())).ReadString("Options", "LogFile", ""), logFile(2009, 4));
}

TEST_F(SupervisorLog, LogDataProblemIsReportedOnceWithTheReason)
{
    const QString folder = QDir(dir.path()).filePath("LogData");
    auto blockFolder = [&] {
        QFile blocker(folder); // a file where the folder should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    };
    blockFolder();
    Supervisor &s = make();
    ASSERT_EQ(s.Start(), Supervisor::StartResult::Started);
    waitForCycles(4);
    const QString expected =
        QStringLiteral("Cannot create folder \"%1\": Not a directory").arg(QDir::toNativeSeparators(folder));
    EXPECT_EQ(warnings, QStringList{expected});

    // Once it can be made the month's file follows at the next tick; a later failure is new.
    ASSERT_TRUE(QFile::remove(folder));
    waitForCycles(2);
    EXPECT_GE(records(logFile(2008, 4)), 1);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    blockFolder();
    now = QDateTime(QDate(2008, 5, 1), QTime(0, 1));
    waitForCycles(3);
    s.Stop();
    EXPECT_EQ(warnings, QStringList({expected, expected}));
}

TEST_F(SupervisorLog, TailCutAtOpenIsReportedAndKept)
{
    run(Model::Building);
    const QString april = logFile(2008, 4);
    const QByteArray logged = bytes(april);
    QByteArray garbage(4096, '\0');
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(i % 64 == 63 ? '\n' : 'a' + i % 26);
    {
        QFile f(april);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(garbage), garbage.size());
    }
    warnings.clear();
    run(Model::Building);
    ASSERT_EQ(containing(warnings, "4096 bytes").size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings.filter("4096 bytes").front().contains(QDir::toNativeSeparators(april)));
    const QStringList kept = QDir(QDir(dir.path()).filePath("LogData")).entryList({"ZelvanorLog_2008_4.zv4.torn-*"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.front(), "ZelvanorLog_2008_4.zv4.torn-20080410-090500");
    EXPECT_EQ(bytes(QDir(dir.path()).filePath("LogData/" + kept.front())), garbage);
    EXPECT_TRUE(bytes(april).startsWith(logged));
    EXPECT_GE(records(april), 4);
}

TEST_F(SupervisorLog, MonthLogThatCannotBeReadIsNeitherTruncatedNorUsed)
{
    if (test::RanAsUnprivilegedChild())
        return;
    run(Model::Building);
    const QString april = logFile(2008, 4);
    const QByteArray earlier = bytes(april);
    const qsizetype earlierRecords = records(april);
    ASSERT_GE(earlierRecords, 2);
    ASSERT_TRUE(QFile::setPermissions(april, QFileDevice::WriteOwner)); // write-only
    Supervisor &s = make();
    ASSERT_EQ(s.Start(), Supervisor::StartResult::Started);
    waitForCycles(3);
    EXPECT_TRUE(s.Running());
    const QString expected = QStringLiteral("Log file \"%1\" cannot be read and appended: Permission denied. "
                                            "It is left as it is and not used.")
                                 .arg(QDir::toNativeSeparators(april));
    EXPECT_EQ(warnings, QStringList{expected});

    // Chosen by the operator it is refused the same way, and nothing changes.
    const QString shown = s.Status().logFile;
    EXPECT_FALSE(s.SelectLogFile(april).ok);
    EXPECT_EQ(s.Status().logFile, shown);
    EXPECT_EQ(warnings.size(), 2);

    // Readable again, it is continued at the next tick.
    ASSERT_TRUE(QFile::setPermissions(april, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(bytes(april), earlier);
    waitForCycles(2);
    s.Stop();
    EXPECT_EQ(s.Status().logFile, april);
    EXPECT_TRUE(bytes(april).startsWith(earlier));
    EXPECT_GT(records(april), earlierRecords);
}

// The month log keeps records of its header's shape: a run whose model lost its modules (a
// failed table load) logs into a file of its own, and each shape goes back to its own file.
TEST_F(SupervisorLog, RecordsOfAnotherShapeGoToANewFileBesideTheLog)
{
    const QString april = logFile(2008, 4);
    const QString second = logFile(2008, 4, "-2");
    run(Model::Building);
    const QByteArray aprilAfterFirstRun = bytes(april);
    ASSERT_GE(records(april), 2);

    run(Model::Empty);
    EXPECT_EQ(bytes(april), aprilAfterFirstRun);
    EXPECT_GE(records(second), 2);
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(second).ok);
    EXPECT_EQ(reader.PowerModuleCount(), 0);
    EXPECT_EQ(reader.RoomUnitCount(), 0);
    EXPECT_EQ(reader.SetValueCount(), 1);
    reader.Close();
    EXPECT_EQ(supervisor->Status().logFile, second);
    const QStringList told = notes.filter(QDir::toNativeSeparators(second));
    ASSERT_EQ(told.size(), 1) << notes.join('\n').toStdString();
    EXPECT_TRUE(told.front().contains(QDir::toNativeSeparators(april))) << told.front().toStdString();

    // The building again: back in the month's file; empty again: on in the second file.
    const qsizetype inApril = records(april);
    const qsizetype inSecond = records(second);
    run(Model::Building);
    EXPECT_GE(records(april), inApril + 2);
    EXPECT_EQ(records(second), inSecond);
    run(Model::Empty);
    EXPECT_GE(records(second), inSecond + 2);
    EXPECT_FALSE(QFile::exists(logFile(2008, 4, "-3")));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}
