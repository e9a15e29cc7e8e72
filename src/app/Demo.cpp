/*
 * Builds the demonstration: a simulator served on a pseudo-terminal, and a configuration written
 * into a directory so that a supervisor started there loads it and regulates the simulated rooms.
 * The calls run in order: PrepareDirectory claims the directory, then Start opens the
 * pseudo-terminal, then WriteConfiguration runs, because the settings file it writes names the
 * server's slave path as the port. The configuration is built in memory through the model, loop
 * table, schedule and display types, and each of them then saves its own file.
 */
#include "app/Demo.h"

#include "regulation/LoopTable.h"
#include "schedule/TemperatureSchedule.h"
#include "settings/SettingsFile.h"
#include "sim/SimBuildingSetup.h"
#include "system/DisplaySettings.h"
#include "system/SystemModel.h"

#include <QDir>
#include <QFile>

namespace zelvanor {

namespace {

// The simulator's default building: two power modules and three flats, flats 1 and 2
// heated by the boiler-room module, flat 3 by the second one.
constexpr std::uint16_t kBoiler = 291, kSubstation = 292;
constexpr std::uint16_t kFlat1 = 16385, kFlat2 = 16386, kFlat3 = 16387;
// Channel bases for the bus addresses 1, 2, 11, 12 and 13 that buildModel assigns to the five
// modules; ChannelAddress combines a base with a channel.
constexpr std::uint16_t kBoilerBase = ModuleBase(1), kSubstationBase = ModuleBase(2);
constexpr std::uint16_t kFlat1Base = ModuleBase(11), kFlat2Base = ModuleBase(12), kFlat3Base = ModuleBase(13);
// The boiler-room module's first two temperature inputs measure the flow and return water.
constexpr PowerModuleChannel kServo = PowerModuleChannel::ServoPosition, kFlow = PowerModuleChannel::Temperature1,
                             kReturn = PowerModuleChannel::Temperature2;
constexpr RoomUnitChannel kInner = RoomUnitChannel::InnerTemperature, kOuter = RoomUnitChannel::OuterTemperature,
                          kSwitched = RoomUnitChannel::SwitchedSetValue;

// A power module's channel names are kept without channel 15 (the I/O pin mode): the
// channels after it sit one place lower.
int NameIndex(PowerModuleChannel c)
{
    // Channels count from 1, so a channel's index is n - 1 below IoMode and n - 2 past it; with
    // IoMode as channel 15, channel 14 maps to 13 and channel 16 to 14.
    const int n = static_cast<int>(c);
    return n < static_cast<int>(PowerModuleChannel::IoMode) ? n - 1 : n - 2;
}

int NameIndex(RoomUnitChannel c)
{
    return static_cast<int>(c) - 1;
}

void buildModel(SystemModel &system)
{
    // The addresses and names below are given one per device, in the order of this table.
    system.ReplaceDeviceTable({kBoiler, kSubstation, kFlat1, kFlat2, kFlat3});
    int bad = -1;
    system.AssignAddresses({"1", "2", "11", "12", "13"}, {"Kotelna", "Předávací stanice", "Byt 1", "Byt 2", "Byt 3"},
                           bad);
    QStringList boiler;
    // The model's current names are fetched and only three are replaced, so the other channels
    // keep theirs.
    system.PowerModuleChannelNames(0, boiler);
    boiler[NameIndex(kServo)] = QStringLiteral("Ventil kotelna");
    boiler[NameIndex(kFlow)] = QStringLiteral("Výstupní voda");
    boiler[NameIndex(kReturn)] = QStringLiteral("Vratná voda");
    system.SetPowerModuleChannelNames(0, boiler);
    // The substation's list copies the boiler room's with only the servo renamed, so its flow and
    // return channels carry the same names.
    QStringList station = boiler;
    station[NameIndex(kServo)] = QStringLiteral("Ventil stanice");
    system.SetPowerModuleChannelNames(1, station);
    // Each flat gets its own inner-temperature and switched names, and all three share one
    // outer-temperature name.
    for (int k = 0; k < 3; ++k) {
        QStringList names;
        system.RoomUnitChannelNames(k, names);
        names[NameIndex(kInner)] = QStringLiteral("Teplota byt %1").arg(k + 1);
        names[NameIndex(kOuter)] = QStringLiteral("Venkovní teplota");
        names[NameIndex(kSwitched)] = QStringLiteral("Byt %1").arg(k + 1);
        system.SetRoomUnitChannelNames(k, names);
    }
    // Index 0 is written straight after the reset, but index 1 only after AddSetValue adds it; the
    // loops and display refer to these two as kFirstSetValueAddress and kFirstSetValueAddress + 1.
    system.ResetSetValues();
    system.WriteSetValue(0, QStringLiteral("Žádaná teplota byt 1"), 21, 18);
    system.AddSetValue();
    system.WriteSetValue(1, QStringLiteral("Žádaná teplota byt 3"), 22, 19);
}

// A PI loop from a flat's inner temperature to a module's servo: about ten cycles to
// close a step of a few degrees in the simulated rooms.
void configureLoop(Regulator &loop, const QString &name, std::uint16_t w, std::uint16_t y, std::uint16_t u)
{
    // From the call sites, w is the set-value address, y the flat's measured inner temperature and
    // u the servo that is driven.
    loop.SetName(name);
    loop.SetWChannel(w);
    loop.SetYChannel(y);
    loop.SetUChannel(u);
    loop.SetStructure(true, true, false);
    loop.SetPid(150, 600, 0, 0);
    loop.SetIntegralSaturation(1000, 0);
    loop.SetOutputSaturation(1000, 0);
    loop.SetOutputMode(OutputMode::Saturation);
    loop.SetSafetyValue(300);
}

// Left in a directory the demonstration made, so that the next run may write there again.
const QString kDemoMarker = QStringLiteral(".zelvanor-demo");

} // namespace

FileResult DemoBuilding::PrepareDirectory(const QString &dir)
{
    const QDir d(dir);
    const QString shown = QDir::toNativeSeparators(d.absolutePath());
    // The marker is checked first, so a directory left by an earlier run is accepted even though
    // it already holds the demonstration's files.
    if (d.exists(kDemoMarker))
        return FileResult::Success();
    // Hidden and system entries count, so a directory holding only a dotfile is refused; a missing
    // directory goes on to be made.
    if (d.exists() && !d.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        return FileResult::Failure(
            QStringLiteral("%1 is not a demonstration directory: it holds other files and no %2 marker, and the "
                           "demonstration would replace its Zelvanor.ini and tables. Give --demo a new or empty "
                           "directory with --dir.")
                .arg(shown, kDemoMarker));
    }
    // mkpath also succeeds on an existing empty directory, which then only gains the marker.
    if (!QDir().mkpath(d.absolutePath()))
        return FileResult::Failure(QStringLiteral("cannot create the directory %1").arg(shown));
    QFile marker(d.filePath(kDemoMarker));
    if (!marker.open(QIODevice::WriteOnly) ||
        marker.write("Made by zelvanor --demo; the demonstration may overwrite this directory.\n") < 0) {
        return FileResult::Failure(QStringLiteral("cannot write %1: %2")
                                       .arg(QDir::toNativeSeparators(marker.fileName()), marker.errorString()));
    }
    return FileResult::Success();
}

// building_ is declared before server_ and so is constructed first; swapping the two members would
// hand the server an unbuilt building.
DemoBuilding::DemoBuilding() : building_(SimBuildingSetup::DefaultBuilding()), server_(building_)
{
    building_.SetOuterTemperature(2.0);
}

DemoBuilding::~DemoBuilding()
{
    server_.Stop();
}

FileResult DemoBuilding::Start()
{
    if (!server_.Start())
        return FileResult::Failure(QStringLiteral("the simulated building did not start: %1").arg(server_.LastError()));
    return FileResult::Success();
}

FileResult DemoBuilding::WriteConfiguration(const QString &dir) const
{
    const QDir d(dir);
    const QString table = d.filePath(QStringLiteral("demo.zv1"));
    const QString loops = d.filePath(QStringLiteral("demo.zv2"));
    const QString values = d.filePath(QStringLiteral("demo.zv3"));
    const QString display = d.filePath(QStringLiteral("demo.zv5"));
    const QString temperatures = d.filePath(QStringLiteral("demo.zv6"));

    SystemModel system;
    buildModel(system);
    // Each save returns at its first failure and leaves the files already written in place; the
    // set values are saved before the loops, which refer to their addresses.
    if (FileResult r = system.SaveTable(table); !r.ok)
        return r;
    if (FileResult r = system.SaveSetValues(values); !r.ok)
        return r;

    // Loop 0 is edited with no Add before it, and the second loop uses the index that Add returns.
    LoopTable table2(system);
    // Loop 0 drives the boiler-room servo from flat 1's inner temperature towards the first set
    // value; loop 1 drives the substation servo from flat 3 towards the second, matching which
    // module heats which flat.
    table2.Edit(0, [](Regulator &loop) {
        configureLoop(loop, QStringLiteral("Byt 1: ventil kotelny"), kFirstSetValueAddress,
                      ChannelAddress(kFlat1Base, kInner), ChannelAddress(kBoilerBase, kServo));
    });
    const int second = table2.Add();
    table2.Edit(second, [](Regulator &loop) {
        configureLoop(loop, QStringLiteral("Byt 3: ventil stanice"), kFirstSetValueAddress + 1,
                      ChannelAddress(kFlat3Base, kInner), ChannelAddress(kSubstationBase, kServo));
    });
    if (FileResult r = table2.SaveLoops(loops); !r.ok)
        return r;

    TemperatureSchedule schedule(system);
    schedule.ReloadTable();
    // Each day has two schedule entries, 2*day and 2*day+1. Days 5 and 6 take the weekend times,
    // so day 5 writes 07:00 and 23:00 to entries 10 and 11, while day 0 writes 06:00 and 22:00 to
    // entries 0 and 1.
    for (int day = 0; day < 7; ++day) {
        const bool weekend = day >= 5;
        schedule.SetScheduleText(2 * day, weekend ? QStringLiteral("07:00") : QStringLiteral("06:00"));
        schedule.SetScheduleText(2 * day + 1, weekend ? QStringLiteral("23:00") : QStringLiteral("22:00"));
    }
    // Rows 0 to 2 each get a day temperature of 21 and a night temperature of 18.
    for (int row = 0; row < 3; ++row) {
        schedule.SetDayText(row, QStringLiteral("21"));
        schedule.SetNightText(row, QStringLiteral("18"));
    }
    if (FileResult r = schedule.WriteTemperatureFile(temperatures); !r.ok)
        return r;

    DisplaySettings settings;
    // Thirteen slot addresses: three inner temperatures, one outer, both servos, flow and return,
    // both set values and three switched values. The copy reads kSlots of them, so the list must
    // hold at least that many.
    const std::uint16_t slotChannels[] = {ChannelAddress(kFlat1Base, kInner),
                                          ChannelAddress(kFlat2Base, kInner),
                                          ChannelAddress(kFlat3Base, kInner),
                                          ChannelAddress(kFlat1Base, kOuter),
                                          ChannelAddress(kBoilerBase, kServo),
                                          ChannelAddress(kSubstationBase, kServo),
                                          ChannelAddress(kBoilerBase, kFlow),
                                          ChannelAddress(kBoilerBase, kReturn),
                                          kFirstSetValueAddress,
                                          kFirstSetValueAddress + 1,
                                          ChannelAddress(kFlat1Base, kSwitched),
                                          ChannelAddress(kFlat2Base, kSwitched),
                                          ChannelAddress(kFlat3Base, kSwitched)};
    for (int i = 0; i < DisplaySettings::kSlots; ++i)
        settings.slotAddresses[i] = slotChannels[i];
    // Five graphs of two lines each, all enabled: each regulated flat against its set value, the
    // two servos, flow against return, and flat 2 against the outer temperature.
    const std::uint16_t graphs[5][2] = {{ChannelAddress(kFlat1Base, kInner), kFirstSetValueAddress},
                                        {ChannelAddress(kFlat3Base, kInner), kFirstSetValueAddress + 1},
                                        {ChannelAddress(kBoilerBase, kServo), ChannelAddress(kSubstationBase, kServo)},
                                        {ChannelAddress(kBoilerBase, kFlow), ChannelAddress(kBoilerBase, kReturn)},
                                        {ChannelAddress(kFlat2Base, kInner), ChannelAddress(kFlat1Base, kOuter)}};
    for (int g = 0; g < 5; ++g) {
        for (int l = 0; l < 2; ++l) {
            settings.graphs[g][l].enabled = true;
            settings.graphs[g][l].address = graphs[g][l];
        }
    }
    if (FileResult r = SaveDisplaySettings(display, settings); !r.ok)
        return r;

    // The settings file gets the five full paths, AutoLoad and AutoStart so the supervisor runs
    // the demonstration unattended, logging, and the server's slave path as COM1.
    SettingsFile ini(SettingsFile::PathIn(dir));
    const QList<SettingsEdit> edits = {
        {SettingsEdit::Kind::Set, "Options", "SystemConfigFile", table},
        {SettingsEdit::Kind::Set, "Options", "RegLoopsConfigFile", loops},
        {SettingsEdit::Kind::Set, "Options", "WValuesConfigFile", values},
        {SettingsEdit::Kind::Set, "Options", "DisplaySettingsFile", display},
        {SettingsEdit::Kind::Set, "Options", "TemperatureSettingsFile", temperatures},
        {SettingsEdit::Kind::Set, "Options", "AutoLoad", "1"},
        {SettingsEdit::Kind::Set, "Options", "AutoStart", "1"},
        {SettingsEdit::Kind::Set, "Options", "LogEnable", "1"},
        {SettingsEdit::Kind::Set, "Options", "LogFileIncrement", "1"},
        {SettingsEdit::Kind::Set, "Options", "COM", "0"},
        {SettingsEdit::Kind::Set, "Ports", "COM1", server_.SlavePath()},
        {SettingsEdit::Kind::Set, "Ports", "TransmitterSwitch", "None"},
    };
    if (const SettingsResult r = ini.WriteValues(edits); !r.ok)
        return FileResult::Failure(r.message);
    return FileResult::Success();
}

} // namespace zelvanor
