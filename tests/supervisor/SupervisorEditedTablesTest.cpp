// The supervisor's operations for the loop, set value and room temperature windows: edits that
// reach a running loop between cycles, a damaged loops file that changes nothing, and default
// files that the next start-up loads.
#include "supervisor/Supervisor.h"
#include "support/SimulatedBus.h"
#include "support/SupervisorProbe.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace zelvanor;
using test::WaitFor;

namespace {

const test::TestModules kBuilding{{0x0123, 5, "Kotelna"}, {0x4001, 6, "Byt"}};

class SupervisorEditedTables : public ::testing::Test {
protected:
    SupervisorEditedTables() : bus(kBuilding) {}

    void SetUp() override
    {
        ASSERT_TRUE(bus.started);
        ASSERT_TRUE(dir.isValid());
        setting("Ports", "COM1", bus.server.SlavePath());
        setting("Ports", "TransmitterSwitch", "None");
        setting("Options", "COM", "0");
        setting("Options", "LogFileIncrement", "1");
    }

    void setting(const QString &section, const QString &key, const QString &value)
    {
        ASSERT_TRUE(SettingsFile(SettingsFile::PathIn(dir.path())).WriteString(section, key, value).ok);
    }

    Supervisor &make()
    {
        supervisor.reset();
        SupervisorOptions options;
        options.programDir = dir.path();
        options.samplePeriod = std::chrono::milliseconds(100);
        options.pacing = test::TestPacing();
        options.clock = [this] { return now; };
        supervisor = std::make_unique<Supervisor>(options);
        QObject::connect(supervisor.get(), &Supervisor::warning, [this](const QString &w) { warnings << w; });
        EXPECT_TRUE(test::BuildModel(test::SupervisorProbe::System(*supervisor), kBuilding));
        return *supervisor;
    }

    void waitForCycles(std::uint32_t cycles)
    {
        const auto target = test::SupervisorProbe::CompletedCycles(*supervisor) + cycles;
        ASSERT_TRUE(WaitFor([&] { return test::SupervisorProbe::CompletedCycles(*supervisor) >= target; }));
    }

    QString path(const char *name) const { return QDir(dir.path()).filePath(QLatin1String(name)); }

    test::SimulatedBus bus;
    QTemporaryDir dir;
    QDateTime now{QDate(2008, 4, 1), QTime(9, 5)};
    std::unique_ptr<Supervisor> supervisor;
    QStringList warnings;
};

} // namespace

// The window edits a loop on the GUI thread while the cycle thread steps it: every edit lands
// whole between two regulation passes, and the next pass writes what the last edit set.
TEST_F(SupervisorEditedTables, EditsReachARunningLoopAndADamagedFileChangesNothing)
{
    Supervisor &s = make();
    s.StartUp();
    ASSERT_TRUE(s.EditLoop(0, [](Regulator &r) {
        r.SetName(QStringLiteral("Kotel"));
        // w and y must name channels the model knows, or the loop writes its safety value.
        r.SetWChannel(kFirstSetValueAddress);
        r.SetYChannel(kFirstSetValueAddress);
        r.SetUChannel(kFirstSetValueAddress);
        r.SetOutputMode(OutputMode::ManualControl);
    }));
    ASSERT_EQ(s.Start(), Supervisor::StartResult::Started);
    const std::uint32_t before = test::SupervisorProbe::CompletedCycles(s);
    int manual = 0;
    // Edits go on until two cycles have stepped the loop in between them.
    QElapsedTimer bound;
    bound.start();
    while (test::SupervisorProbe::CompletedCycles(s) < before + 2 || manual < 200) {
        ASSERT_LT(bound.elapsed(), 30000) << "no cycle ran during the edits";
        ++manual;
        ASSERT_TRUE(s.EditLoop(0, [manual](Regulator &r) { r.SetManualControl(manual); }));
        EXPECT_EQ(s.LoopNames(), QStringList{"Kotel"});
        EXPECT_FALSE(s.SetValueRows().empty());
        QCoreApplication::processEvents();
    }
    waitForCycles(2);
    EXPECT_EQ(s.Loop(0).Output(), manual);
    EXPECT_EQ(s.SetValueRows()[0].day, manual);

    // A loops file cut short is refused whole while the loops run on.
    ASSERT_TRUE(s.SaveLoops(path("good.zv2")).ok);
    QStringList lines = test::ReadLines(path("good.zv2"));
    lines[1] = QStringLiteral("3");
    ASSERT_TRUE(WriteTextLinesAtomic(path("damaged.zv2"), lines).ok);
    const FileResult loaded = s.LoadLoops(path("damaged.zv2"));
    EXPECT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.message.contains("damaged.zv2")) << loaded.message.toStdString();
    EXPECT_EQ(s.LoopNames(), QStringList{"Kotel"});
    EXPECT_EQ(s.Loop(0).Output(), manual);
    s.Stop();
}

TEST_F(SupervisorEditedTables, DefaultFilesKeptThroughTheOperationsLoadAtTheNextStartUp)
{
    Supervisor &s = make();
    s.StartUp();
    s.EditLoop(0, [](Regulator &r) { r.SetName(QStringLiteral("Kotel")); });
    s.AddSetValue();
    ASSERT_TRUE(s.WriteSetValue(1, QStringLiteral("Byt"), 22, 19));
    s.ReloadRoomTemperatures();
    ASSERT_TRUE(s.SetRoomTemperatureText(0, DayNight::Night, QStringLiteral("17,5")));
    ASSERT_TRUE(s.SetScheduleText(0, QStringLiteral("06:30")));
    const struct {
        DefaultFile file;
        const char *name;
        std::function<FileResult(const QString &)> save;
    } files[] = {
        {DefaultFile::RegulationLoops, "loops.zv2", [&](const QString &p) { return s.SaveLoops(p); }},
        {DefaultFile::SetValues, "values.zv3", [&](const QString &p) { return s.SaveSetValues(p); }},
        {DefaultFile::Temperatures, "rooms.zv6", [&](const QString &p) { return s.SaveRoomTemperatures(p); }},
    };
    for (const auto &f : files) {
        ASSERT_TRUE(f.save(path(f.name)).ok) << f.name;
        ASSERT_TRUE(s.SetDefaultFile(f.file, path(f.name)).ok) << f.name;
    }

    setting("Options", "AutoLoad", "1");
    Supervisor &next = make();
    for (const auto &f : files)
        EXPECT_EQ(next.DefaultFilePath(f.file), path(f.name)) << f.name;
    next.StartUp();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_EQ(next.LoopNames(), QStringList{"Kotel"});
    ASSERT_EQ(next.SetValueRows().size(), 2u);
    EXPECT_EQ(next.SetValueRows()[1].name, "Byt");
    EXPECT_EQ(next.ScheduleText(0), "06:30");
    ASSERT_EQ(next.RoomTemperatureRows().size(), 1u);
    EXPECT_EQ(next.RoomTemperatureRows()[0].nightText, "17,5");

    // A file too short for its schedule is refused and leaves the schedule.
    ASSERT_TRUE(WriteTextLinesAtomic(path("short.zv6"), {"Zelvanor", "", ""}).ok);
    const FileResult read = next.LoadRoomTemperatures(path("short.zv6"));
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(read.message.contains("short.zv6")) << read.message.toStdString();
    EXPECT_EQ(next.ScheduleText(0), "06:30");

    std::vector<DayNight> shown;
    QObject::connect(&next, &Supervisor::dayNightShown, [&shown](DayNight mode) { shown.push_back(mode); });
    next.SwitchDayNight(DayNight::Night);
    EXPECT_EQ(shown, std::vector<DayNight>{DayNight::Night});
    EXPECT_EQ(next.ShownDayNight(), DayNight::Night);
}
