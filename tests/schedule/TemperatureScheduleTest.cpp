// The weekly schedule driven by a clock the test sets, the power-save channels, the
// hand-over of set temperatures to the room units and the room temperatures file.
#include "schedule/TemperatureSchedule.h"
#include "common/NumberText.h"
#include "common/TextFile.h"
#include "support/TestBuilding.h"
#include "system/SystemModel.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace zelvanor;

namespace {

// 2024-01-01 is a Monday.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, 1, day), QTime(hour, minute, second));
}

constexpr std::uint16_t kPowerBase = ModuleBase(5);
constexpr std::uint16_t kRoomBase0 = ModuleBase(6);
constexpr std::uint16_t kRoomBase1 = ModuleBase(7);
constexpr std::uint16_t kInputChannel = ChannelAddress(kPowerBase, PowerModuleChannel::DigitalInput1);

class ScheduleFixture : public ::testing::Test {
protected:
    // The schedule reads the time only through this lambda, so tests move its clock by assigning
    // now. Members are built in declaration order, so now and system exist before schedule is
    // constructed with them.
    ScheduleFixture() : schedule(system, [this] { return now; }) {}

    // Every schedule test starts with one power module and two room units, with the table already
    // loaded from them.
    void SetUp() override { useRoomUnits(2); }

    // One power module (address 5) and n room units (addresses 6, 7, ...).
    void useRoomUnits(int n)
    {
        // Each call builds the model afresh, so calling it again with another count also takes
        // ReloadTable down its count-change path.
        test::TestModules modules{{0x0123, 5, "kotelna"}};
        for (int k = 0; k < n; ++k)
            modules.push_back({static_cast<std::uint16_t>(0x4001 + k), static_cast<std::uint16_t>(6 + k),
                               QStringLiteral("byt %1").arg(k + 1)});
        ASSERT_TRUE(test::BuildModel(system, modules));
        // The table is read from the model, so it must be reloaded after each rebuild or its rows
        // would not match the room units.
        schedule.ReloadTable();
    }

    // The power module's digital input 1 as a read would leave it.
    void setInput(int bit)
    {
        // Decode changes the shared model, so it runs under the model lock as a bus read would.
        auto lock = system.ModelLock();
        // An all-zero answer with only word 2 set; the tests below rely on that word reaching
        // digital input 1.
        std::int16_t words[PowerModuleRecord::kAnswerWords] = {};
        words[2] = static_cast<std::int16_t>(bit);
        system.PowerModuleAt(0)->Decode(words);
    }

    int roomMode(int k)
    {
        // The room unit record belongs to the model, so it is read under the model lock.
        auto lock = system.ModelLock();
        return system.RoomUnitAt(k)->mode;
    }

    // Sets the clock, runs one tick and returns the global mode, which the tests read as 1 for day
    // and 2 for night.
    int tickAt(const QDateTime &time)
    {
        now = time;
        schedule.Tick();
        return system.DayNightMode();
    }

    // The day start goes to text 2 * weekday and the night start to the next text, so Wednesday
    // (2) fills texts 4 and 5 and Sunday (6) the last pair, 12 and 13.
    void setDay(int weekday, const QString &dayStart, const QString &nightStart) // 0 Monday .. 6 Sunday
    {
        schedule.SetScheduleText(2 * weekday, dayStart);
        schedule.SetScheduleText(2 * weekday + 1, nightStart);
    }

    // Monday at midnight until a test moves the clock.
    QDateTime now = at(1, 0, 0);
    SystemModel system;
    TemperatureSchedule schedule;
};

} // namespace

TEST_F(ScheduleFixture, StartsWithoutSwitchingUntilAStartTime)
{
    // 99 marks that no weekday has been worked out yet.
    EXPECT_EQ(schedule.LastWeekday(), 99);
    EXPECT_TRUE(schedule.Automatic());
    EXPECT_FALSE(schedule.DaySwitched());
    EXPECT_FALSE(schedule.NightSwitched());
    setDay(0, "06:00", "22:00");
    // At 05:59 the day start is not reached, so the model keeps its starting day mode, while the
    // tick still works out Monday's times.
    EXPECT_EQ(tickAt(at(1, 5, 59)), 1);
    // The schedule counts weekdays from Sunday as 1, so Monday is 2 here and Tuesday 3 further
    // down.
    EXPECT_EQ(schedule.LastWeekday(), 2); // Monday
    EXPECT_EQ(schedule.DayStartHour(), 6);
    EXPECT_EQ(schedule.NightStartHour(), 22);
    EXPECT_EQ(schedule.ShownMode(), DayNight::Day);
}

TEST_F(ScheduleFixture, SwitchesOnceAtDayStartAndOnceAtNightStart)
{
    setDay(0, "06:00", "22:00");
    system.SetNightMode();
    // Fifteen seconds before 06:00 nothing switches; at 06:00:00 hour and minute match and day
    // mode is set.
    EXPECT_EQ(tickAt(at(1, 5, 59, 45)), 2);
    EXPECT_EQ(tickAt(at(1, 6, 0, 0)), 1);
    EXPECT_TRUE(schedule.DaySwitched());
    // Within the same minute the day switch is not made again.
    system.SetNightMode();
    // DaySwitched stays set after the first switch, so later ticks within 06:00 leave the night
    // mode that was set by hand.
    EXPECT_EQ(tickAt(at(1, 6, 0, 15)), 2);
    EXPECT_EQ(tickAt(at(1, 6, 0, 45)), 2);

    system.SetDayMode();
    // The night switch clears the day flag, so the next day start can switch again.
    EXPECT_EQ(tickAt(at(1, 22, 0, 0)), 2);
    EXPECT_TRUE(schedule.NightSwitched());
    EXPECT_FALSE(schedule.DaySwitched());
    system.SetDayMode();
    // The night flag is still set, so the day mode set by hand survives the rest of 22:00.
    EXPECT_EQ(tickAt(at(1, 22, 0, 30)), 1);
    // The label shows the mode as it was when the tick began.
    EXPECT_EQ(schedule.ShownMode(), DayNight::Day);
    // Room unit 0 has no power-save channel, so it takes the global day mode.
    EXPECT_EQ(roomMode(0), 1);
}

TEST_F(ScheduleFixture, EqualTimesAlternateWhileTheMinuteLasts)
{
    // Both starts are 07:30, and each switch clears the other flag, so ticks inside that minute
    // flip day, night, day, night; at 07:31 neither time matches and night stays.
    setDay(0, "07:30", "07:30");
    EXPECT_EQ(tickAt(at(1, 7, 30, 0)), 1);
    EXPECT_EQ(tickAt(at(1, 7, 30, 15)), 2);
    EXPECT_EQ(tickAt(at(1, 7, 30, 30)), 1);
    EXPECT_EQ(tickAt(at(1, 7, 30, 45)), 2);
    EXPECT_EQ(tickAt(at(1, 7, 31, 0)), 2);
}

TEST_F(ScheduleFixture, StartTimeTexts)
{
    // Each text feeds both starts. Hour and minute are read on their own, and an unreadable part
    // becomes 99, so " 7:  " gives hour 7 with minute 99, and "6" gives 6 with 99.
    struct Case {
        const char *text;
        int hour, minute;
    } cases[] = {
        {"06:00", 6, 0},   {" 6:05", 6, 5},  {"23:59", 23, 59}, {"  :  ", 99, 99}, {"", 99, 99},
        {"__:__", 99, 99}, {" 7:  ", 7, 99}, {"ab:10", 99, 10}, {"6", 6, 99},
    };
    for (const Case &c : cases) {
        setDay(0, c.text, c.text);
        // Times are worked out directly, without a tick, to read the parsed values.
        schedule.ComputeTodaysTimes();
        EXPECT_EQ(schedule.DayStartHour(), c.hour) << c.text;
        EXPECT_EQ(schedule.DayStartMinute(), c.minute) << c.text;
        EXPECT_EQ(schedule.NightStartHour(), c.hour) << c.text;
        EXPECT_EQ(schedule.NightStartMinute(), c.minute) << c.text;
    }
}

TEST_F(ScheduleFixture, BlankTimesNeverSwitch)
{
    // Monday's texts are blank, so both parts are 99; the loop walks every minute of the day to
    // show that no tick matches.
    setDay(0, "  :  ", "");
    system.SetNightMode();
    for (int minute = 0; minute < 24 * 60; ++minute)
        ASSERT_EQ(tickAt(at(1, minute / 60, minute % 60)), 2) << minute;
    // A known hour with a blank minute, or a blank hour with a known minute, still never matches.
    setDay(1, " 8:  ", "  :30");
    system.SetDayMode();
    for (int minute = 0; minute < 24 * 60; ++minute)
        ASSERT_EQ(tickAt(at(2, minute / 60, minute % 60)), 1) << minute;
}

TEST_F(ScheduleFixture, NewDayClearsTheFlagsAndTakesItsOwnTimes)
{
    // Monday's day start is its last minute and Tuesday's is its first, so the day flag is still
    // set at midnight.
    setDay(0, "23:59", "  :  ");
    setDay(1, "00:00", "21:15");
    EXPECT_EQ(tickAt(at(1, 23, 59)), 1);
    EXPECT_TRUE(schedule.DaySwitched());
    system.SetNightMode(); // not through the buttons: the flag stays set
    // The flag is still set, so the rest of 23:59 keeps the night mode.
    EXPECT_EQ(tickAt(at(1, 23, 59, 30)), 2);

    EXPECT_EQ(tickAt(at(2, 0, 0)), 1); // Tuesday: the day flag was cleared
    EXPECT_EQ(schedule.LastWeekday(), 3);
    EXPECT_EQ(schedule.NightStartHour(), 21);
    EXPECT_EQ(schedule.NightStartMinute(), 15);
    EXPECT_EQ(tickAt(at(2, 21, 15)), 2);

    // Sunday takes the last pair of texts.
    setDay(6, "09:00", "20:00");
    // January 7 is Sunday, which the schedule numbers 1.
    EXPECT_EQ(tickAt(at(7, 9, 0)), 1);
    EXPECT_EQ(schedule.LastWeekday(), 1);
    EXPECT_EQ(tickAt(at(7, 20, 0)), 2);
}

TEST_F(ScheduleFixture, ButtonsSwitchAndClearBothFlags)
{
    setDay(0, "06:00", "22:00");
    EXPECT_EQ(tickAt(at(1, 6, 0)), 1);
    // The button sets night in the model, shows it and clears both flags at once.
    schedule.StartNightMode();
    EXPECT_EQ(system.DayNightMode(), 2);
    EXPECT_EQ(schedule.ShownMode(), DayNight::Night);
    EXPECT_FALSE(schedule.DaySwitched());
    EXPECT_FALSE(schedule.NightSwitched());
    // With the flag cleared the same minute switches to day once more.
    EXPECT_EQ(tickAt(at(1, 6, 0, 30)), 1);
    schedule.StartDayMode();
    EXPECT_EQ(schedule.ShownMode(), DayNight::Day);
}

TEST_F(ScheduleFixture, PowerSaveChannelPolarity)
{
    // Room unit 0 watches the channel: input 1 uninverted gives night (2), input 0 gives day (1),
    // and the invert flag swaps them. The unowned channel reads as active, so it gives night
    // unless inverted.
    struct Case {
        std::uint16_t channel;
        int input;
        bool invert;
        int globalMode;
        int expected;
    } cases[] = {
        {kInputChannel, 1, false, 1, 2}, {kInputChannel, 0, false, 2, 1}, {kInputChannel, 1, true, 2, 1},
        {kInputChannel, 0, true, 1, 2},  {40 * 32 + 6, 0, false, 1, 2}, // no module owns it: reads 999, active
        {40 * 32 + 6, 0, true, 2, 1},
    };
    for (const Case &c : cases) {
        setInput(c.input);
        if (c.globalMode == 1)
            schedule.StartDayMode();
        else
            schedule.StartNightMode();
        // Channel and polarity change between cases without a reload; the next tick uses them.
        schedule.SetPowerSaveChannel(0, c.channel);
        schedule.SetPowerSaveInvert(0, c.invert);
        // At noon the schedule switches nothing in these cases, so the global mode stays as the
        // buttons set it and only power save acts.
        tickAt(at(1, 12, 0));
        EXPECT_EQ(roomMode(0), c.expected) << c.channel << " input " << c.input << " invert " << c.invert;
        EXPECT_EQ(roomMode(1), c.globalMode) << "a room unit without a channel keeps the global mode";
        EXPECT_EQ(system.DayNightMode(), c.globalMode);
    }
}

TEST_F(ScheduleFixture, PowerSaveOverridesTheSwitchOfTheSameTick)
{
    setDay(0, "06:00", "22:00");
    schedule.SetPowerSaveChannel(1, kInputChannel);
    setInput(0);
    system.SetDayMode();
    // The 22:00 tick switches the global mode to night first; power save then sets room unit 1
    // from its channel, whose input 0 gives day, while room unit 0 follows the night mode.
    EXPECT_EQ(tickAt(at(1, 22, 0)), 2);
    EXPECT_EQ(roomMode(0), 2);
    EXPECT_EQ(roomMode(1), 1);
}

TEST_F(ScheduleFixture, TickAppliesTheSetValuesModeRule)
{
    // Set value 0 gets kInputChannel as its uninverted control channel; set value 1, added after
    // it, has none.
    ASSERT_TRUE(system.WriteSetValueControl(0, kInputChannel, false));
    system.AddSetValue();
    setInput(1);
    tickAt(at(1, 12, 0));
    auto lock = system.ModelLock();
    EXPECT_EQ(system.SetValueAt(0)->mode, 2); // follows its control channel
    EXPECT_EQ(system.SetValueAt(1)->mode, 1); // the global mode
}

TEST_F(ScheduleFixture, AutomaticOffLeavesScheduleAndPowerSaveIdle)
{
    setDay(0, "06:00", "22:00");
    schedule.SetPowerSaveChannel(0, kInputChannel);
    ASSERT_TRUE(system.WriteSetValueControl(0, kInputChannel, false));
    setInput(1);
    // With automatic off, neither the schedule nor power save runs, and no weekday is worked out.
    schedule.SetAutomatic(false);
    EXPECT_EQ(tickAt(at(1, 22, 0)), 1);
    EXPECT_EQ(roomMode(0), 1);
    EXPECT_EQ(schedule.LastWeekday(), 99);
    {
        auto lock = system.ModelLock();
        EXPECT_EQ(system.SetValueAt(0)->mode, 1);
    }
    // The label still follows the global mode.
    system.SetNightMode();
    std::optional<DayNight> shown;
    // modeShown is still emitted on each tick with automatic off.
    QObject::connect(&schedule, &TemperatureSchedule::modeShown, [&](DayNight mode) { shown = mode; });
    tickAt(at(1, 22, 0, 15));
    EXPECT_EQ(shown, DayNight::Night);
    EXPECT_EQ(schedule.ShownMode(), DayNight::Night);

    // Back on, 22:00 still matches and the night flag was never set, so the switch is made.
    schedule.SetAutomatic(true);
    system.SetDayMode();
    EXPECT_EQ(tickAt(at(1, 22, 0, 30)), 2);
    EXPECT_EQ(roomMode(0), 2);
}

// ---- table and set temperatures ---------------------------------------------------------

TEST_F(ScheduleFixture, ReloadTakesAddressesNamesAndNewestSetValues)
{
    // Channel 4 of a room unit holds the day set temperature and channel 5 the night one; the
    // reload turns them into the row texts.
    ASSERT_TRUE(system.SetChannelValue(kRoomBase1 + 4, 21.5));
    ASSERT_TRUE(system.SetChannelValue(kRoomBase1 + 5, 17));
    // Power-save settings are kept only in the schedule, so they survive a reload while the room
    // unit count stays the same.
    schedule.SetPowerSaveChannel(1, 64100);
    schedule.SetPowerSaveInvert(1, true);
    schedule.ReloadTable();
    ASSERT_EQ(schedule.RoomUnitCount(), 2);
    const TemperatureRow &row = schedule.Rows()[1];
    EXPECT_EQ(row.roomUnitAddress, kRoomBase1);
    bool found = false;
    EXPECT_EQ(row.name, system.ChannelName(kRoomBase1 + 8, found));
    EXPECT_FALSE(row.name.isEmpty());
    // The day text uses the default decimal separator; a whole number such as 17 is written
    // without a fraction.
    EXPECT_EQ(row.dayText, FormatReal(21.5, DefaultDecimalSeparator()));
    EXPECT_EQ(row.nightText, "17");
    EXPECT_EQ(row.powerSaveChannel, 64100); // same count: kept
    EXPECT_TRUE(row.powerSaveInvert);
    // The test expects the model to name channel 64100.
    EXPECT_EQ(schedule.PowerSaveChannelName(1), "Default W Value");

    useRoomUnits(3); // another count: the power-save settings start over
    ASSERT_EQ(schedule.RoomUnitCount(), 3);
    EXPECT_EQ(schedule.Rows()[1].powerSaveChannel, 0);
    EXPECT_FALSE(schedule.Rows()[1].powerSaveInvert);
    // The third room unit, at address 8, appears as 8 * 32.
    EXPECT_EQ(schedule.Rows()[2].roomUnitAddress, 8 * 32);
}

TEST_F(ScheduleFixture, StoreWritesChannelsFourAndFiveOfEveryRoomUnit)
{
    // Both comma and point are read as the decimal separator.
    schedule.SetDayText(0, "21,5");
    schedule.SetNightText(0, "18.25");
    schedule.SetDayText(1, "22");
    schedule.SetNightText(1, "teplo"); // not a number: 0
    int holds = 0, releases = 0;
    bool running = false;
    // The callbacks tell whether sampling runs, hold the sample timer and release it.
    schedule.SetSampleTimerControl([&] { return running; }, [&] { ++holds; }, [&] { ++releases; });
    schedule.StoreSetTemperatures();
    bool found = false;
    EXPECT_DOUBLE_EQ(system.ChannelValue(kRoomBase0 + 4, 0, found), 21.5);
    EXPECT_DOUBLE_EQ(system.ChannelValue(kRoomBase0 + 5, 0, found), 18.25);
    EXPECT_DOUBLE_EQ(system.ChannelValue(kRoomBase1 + 4, 0, found), 22);
    EXPECT_DOUBLE_EQ(system.ChannelValue(kRoomBase1 + 5, 0, found), 0);
    EXPECT_EQ(holds, 0); // stopped system: the timer is left alone
    EXPECT_EQ(releases, 0);
}

TEST_F(ScheduleFixture, StoreWaitsForTheCycleAndHoldsTheSampleTimer)
{
    schedule.SetDayText(1, "23,5");
    std::atomic<bool> cleared{false};
    // heldWhileBusy starts true so the final check fails unless the hold callback ran and found
    // the cycle idle.
    bool heldWhileBusy = true, storedBeforeRelease = false;
    int holds = 0;
    schedule.SetSampleTimerControl([] { return true; },
                                   [&] {
                                       ++holds;
                                       heldWhileBusy = system.CycleBusy();
                                   },
                                   [&] {
                                       bool found = false;
                                       storedBeforeRelease = system.ChannelValue(kRoomBase1 + 4, 0, found) == 23.5;
                                   });
    // The busy flag is set before the store starts, so StoreSetTemperatures has to wait the 200 ms
    // until the thread clears it.
    system.SetCycleBusy(true);
    std::thread cycle([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // cleared is atomic because it is written on the thread and read on the test thread.
        cleared = true;
        system.SetCycleBusy(false);
    });
    schedule.StoreSetTemperatures();
    EXPECT_TRUE(cleared.load()) << "stored while a cycle was still running";
    cycle.join();
    // The timer is held once, only after the cycle ended, and the values are already written when
    // it is released.
    EXPECT_EQ(holds, 1);
    EXPECT_FALSE(heldWhileBusy);
    EXPECT_TRUE(storedBeforeRelease);
}

// ---- room temperatures file ---------------------------------------------------------------

class FileFixture : public ScheduleFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Three room units, so each file has three table rows.
        useRoomUnits(3);
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    void fillExample()
    {
        // Fourteen texts: day start, then night start, for Monday to Sunday.
        const char *texts[] = {"06:00", "22:00", " 5:30", "21:45", "  :  ", "23:00", "07:00",
                               "07:00", "06:15", "  :  ", "08:00", "23:30", "09:00", "22:30"};
        for (int k = 0; k < TemperatureSchedule::kScheduleTexts; ++k)
            schedule.SetScheduleText(k, texts[k]);
        schedule.SetDayText(0, "21,5");
        schedule.SetNightText(0, "18");
        schedule.SetPowerSaveChannel(0, 64100);
        schedule.SetPowerSaveInvert(0, true);
        schedule.SetDayText(1, "22.75");
        schedule.SetNightText(1, "abc");
        schedule.SetPowerSaveChannel(1, kInputChannel);
        schedule.SetDayText(2, "20");
        schedule.SetNightText(2, "16,5");
        // 65535 sits at the top of the 16-bit channel range.
        schedule.SetPowerSaveChannel(2, 65535);
    }

    QTemporaryDir dir;
};

TEST_F(FileFixture, WritesTheLinesOfTheFormat)
{
    fillExample();
    const QString file = path("byty.zv6");
    ASSERT_TRUE(schedule.WriteTemperatureFile(file));
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_TRUE(
        bytes.startsWith("Zelvanor temperature setting\r\n\r\nRoom unit count:\r\n3\r\n\r\nPower save setting\r\n"
                         "06:00\r\n22:00\r\n 5:30\r\n"));
    // The invert flag is written as 1 or 0.
    EXPECT_TRUE(bytes.contains("\r\n09:00\r\n22:30\r\n\r\nTemperatures setting\r\n21,5\r\n18\r\n64100\r\n1\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\n20\r\n16,5\r\n65535\r\n0\r\n"));
    // Title, blank, count label, count, blank, power-save label, 14 texts, blank and table label
    // make 22 lines; each room unit adds day, night, channel and polarity, so 22 + 4 * 3 = 34
    // lines, each ended by CR LF.
    EXPECT_EQ(bytes.count("\r\n"), 22 + 4 * 3);
}

TEST_F(FileFixture, RoundTripRestoresScheduleAndTable)
{
    fillExample();
    const QString file = path("byty.zv6");
    ASSERT_TRUE(schedule.WriteTemperatureFile(file));
    const std::vector<TemperatureRow> saved = schedule.Rows();

    SystemModel other;
    // Another model with three room units at 6, 7 and 8, matching the count in the file.
    ASSERT_TRUE(test::BuildModel(other, {{0x0123, 5, "k"}, {0x4001, 6, "a"}, {0x4002, 7, "b"}, {0x4003, 8, "c"}}));
    // The schedule is not reloaded first; reading the file fills its table.
    TemperatureSchedule loaded(other, [this] { return now; });
    FileResult error;
    ASSERT_TRUE(loaded.ReadTemperatureFile(file, &error)) << error.message.toStdString();
    EXPECT_TRUE(error.ok);
    for (int k = 0; k < TemperatureSchedule::kScheduleTexts; ++k)
        EXPECT_EQ(loaded.ScheduleText(k), schedule.ScheduleText(k)) << k;
    ASSERT_EQ(loaded.RoomUnitCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const TemperatureRow &row = loaded.Rows()[i];
        EXPECT_EQ(row.dayText, saved[i].dayText) << i;
        EXPECT_EQ(row.nightText, saved[i].nightText) << i;
        EXPECT_EQ(row.powerSaveChannel, saved[i].powerSaveChannel) << i;
        EXPECT_EQ(row.powerSaveInvert, saved[i].powerSaveInvert) << i;
        // Addresses come from the model, not from the file.
        EXPECT_EQ(row.roomUnitAddress, (6 + i) * 32) << i;
    }
    // Loading hands the temperatures to the room units at once.
    bool found = false;
    EXPECT_DOUBLE_EQ(other.ChannelValue(kRoomBase0 + 4, 0, found), 21.5);
    EXPECT_DOUBLE_EQ(other.ChannelValue(kRoomBase1 + 4, 0, found), 22.75);
    // The row keeps the text "abc", while the room unit gets 0, as for any text that is not a
    // number.
    EXPECT_DOUBLE_EQ(other.ChannelValue(kRoomBase1 + 5, 0, found), 0);
    EXPECT_DOUBLE_EQ(other.ChannelValue(8 * 32 + 5, 0, found), 16.5);
}

TEST_F(FileFixture, CountMismatchTakesOnlyTheSchedule)
{
    fillExample();
    const QString file = path("tri.zv6");
    ASSERT_TRUE(schedule.WriteTemperatureFile(file));

    SystemModel four;
    // Four room units against a file written for three.
    ASSERT_TRUE(test::BuildModel(four, {{0x4001, 6, "a"}, {0x4002, 7, "b"}, {0x4003, 8, "c"}, {0x4004, 9, "d"}}));
    ASSERT_TRUE(four.SetChannelValue(kRoomBase0 + 4, 19));
    TemperatureSchedule loaded(four, [this] { return now; });
    loaded.ReloadTable();
    loaded.SetPowerSaveChannel(0, 77);
    const std::vector<TemperatureRow> before = loaded.Rows();
    FileResult error;
    // A count mismatch returns false but leaves error.ok set; the schedule texts are taken, while
    // the rows, the power-save channel and the room unit values stay as they were.
    EXPECT_FALSE(loaded.ReadTemperatureFile(file, &error));
    EXPECT_TRUE(error.ok) << "a count mismatch is silent";
    EXPECT_EQ(loaded.ScheduleText(2), " 5:30");
    EXPECT_EQ(loaded.ScheduleText(13), "22:30");
    ASSERT_EQ(loaded.RoomUnitCount(), 4);
    EXPECT_EQ(loaded.Rows()[0].dayText, before[0].dayText);
    EXPECT_EQ(loaded.Rows()[0].powerSaveChannel, 77);
    bool found = false;
    EXPECT_DOUBLE_EQ(four.ChannelValue(kRoomBase0 + 4, 0, found), 19);
}

TEST_F(FileFixture, ShortOrMissingFileChangesNothing)
{
    fillExample();
    const QString file = path("kratky.zv6");
    ASSERT_TRUE(schedule.WriteTemperatureFile(file));
    // The written file has 34 lines; dropping the last leaves 33.
    auto lines = ReadTextLines(file).lines;
    lines.removeLast(); // the last row's polarity flag
    // Turning 06:00 into 05:00 would show if a short file were taken in part.
    for (auto &text : lines)
        if (text == "06:00")
            text = "05:00";
    ASSERT_TRUE(WriteTextLinesAtomic(file, lines).ok);

    TemperatureSchedule loaded(system, [this] { return now; });
    loaded.ReloadTable();
    FileResult error;
    EXPECT_FALSE(loaded.ReadTemperatureFile(file, &error));
    EXPECT_FALSE(error.ok);
    EXPECT_TRUE(error.message.contains(file)) << error.message.toStdString();
    // The message names the expected line count, 34.
    EXPECT_TRUE(error.message.contains("34")) << error.message.toStdString();
    // A fresh schedule's first text is 00:00, and the failed read leaves it so.
    EXPECT_EQ(loaded.ScheduleText(0), "00:00");

    EXPECT_FALSE(loaded.ReadTemperatureFile(path("chybi.zv6"), &error));
    EXPECT_FALSE(error.ok);
    EXPECT_FALSE(error.message.isEmpty());

    // Twelve lines stop in the middle of the schedule texts.
    lines = lines.mid(0, 12);
    ASSERT_TRUE(WriteTextLinesAtomic(file, lines).ok);
    EXPECT_FALSE(loaded.ReadTemperatureFile(file, &error));
    EXPECT_FALSE(error.ok);
    EXPECT_EQ(loaded.ScheduleText(0), "00:00");
}

TEST_F(FileFixture, FieldsThatAreNotNumbersTakeTheirDefaults)
{
    fillExample();
    const QString file = path("pismena.zv6");
    ASSERT_TRUE(schedule.WriteTemperatureFile(file));
    auto lines = ReadTextLines(file).lines;
    lines[24] = "kanal"; // row 0 channel
    lines[25] = "ano";   // row 0 polarity
    lines[29] = "2";     // row 1 polarity: any number but 0
    lines[32] = "70000"; // row 2 channel beyond 16 bits
    ASSERT_TRUE(WriteTextLinesAtomic(file, lines).ok);
    ASSERT_TRUE(schedule.ReadTemperatureFile(file));
    // A channel that is not a number, or beyond 16 bits, reads as 0; a polarity that is not a
    // number reads as false and any number but 0 as true.
    EXPECT_EQ(schedule.Rows()[0].powerSaveChannel, 0);
    EXPECT_FALSE(schedule.Rows()[0].powerSaveInvert);
    EXPECT_TRUE(schedule.Rows()[1].powerSaveInvert);
    EXPECT_EQ(schedule.Rows()[2].powerSaveChannel, 0);
}
