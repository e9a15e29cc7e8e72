/*
 * Keeps one table row per found room unit plus fourteen weekly start-time texts, and moves them
 * between the window, the system model and a line-based file. ReloadTable fills the rows from the
 * model's room units. StoreSetTemperatures writes the day and night texts back to channels 4 and 5
 * under the model lock, after any running cycle and with the sample timer held. Tick drives the
 * automatic switch: on a new weekday it recomputes today's start times and clears the switched
 * flags, fires day or night mode at the matching minute, then applies the power-save channels.
 * ReadTemperatureFile takes the schedule, then, when the room unit count matches, reloads the
 * table for today's addresses before overwriting and storing the texts.
 */
#include "schedule/TemperatureSchedule.h"

#include "common/NumberText.h"
#include "system/SystemModel.h"

#include <QStringList>

#include <chrono>
#include <thread>

namespace zelvanor {

namespace {

constexpr int kScheduleFirstLine = 6; // 0-based: lines 7..20 of the file
// Row i fills four lines from 22 + 4i in this order: day text, night text, power-save channel,
// invert flag.
constexpr int kRowsFirstLine = 22;    // 0-based: line 23 + 4i
constexpr int kLinesPerRow = 4;
// These channels are offsets added to a room unit's address word: 4 day set value, 5 night set
// value, 8 the channel whose name names the row.
constexpr std::uint16_t kDayChannel = 4;
constexpr std::uint16_t kNightChannel = 5;
constexpr std::uint16_t kSwitchedChannel = 8;

// Two characters of a schedule text as a number: leading blanks allowed, digits only
// after them; anything else never matches a clock time.
int timePart(const QString &text, int from)
{
    // mid returns fewer than two characters near the end of the text. For " 7:30", from 0 gives "
    // 7" → 7 and from 3 gives "30" → 30.
    const QString part = text.mid(from, 2);
    int i = 0;
    while (i < part.size() && part[i] == QLatin1Char(' '))
        ++i;
    // An empty or all-blank part never matches a clock time, so a missing time never switches.
    if (i == part.size())
        return TemperatureSchedule::kNoTime;
    int value = 0;
    for (; i < part.size(); ++i) {
        // isDigit also accepts non-ASCII digits; the upper bound keeps only '0'..'9'.
        if (!part[i].isDigit() || part[i].unicode() > '9')
            return TemperatureSchedule::kNoTime;
        value = value * 10 + (part[i].unicode() - '0');
    }
    return value;
}

// 1 Sunday .. 7 Saturday, from Qt's 1 Monday .. 7 Sunday.
int weekdayOf(const QDate &date)
{
    // Qt Sunday 7 → 7 % 7 + 1 = 1, and Monday 1 → 2.
    return date.dayOfWeek() % 7 + 1;
}

std::uint16_t channelOr0(const QString &text)
{
    const std::int64_t v = IntOr(text, 0);
    // A value outside 0..65535 becomes 0, which the table reads as no power-save channel.
    return v >= 0 && v <= 0xFFFF ? static_cast<std::uint16_t>(v) : 0;
}

// The model keeps the mode as the modules' numbers: 1 day, 2 night.
constexpr int kDayMode = 1;
constexpr int kNightMode = 2;

DayNight modeOf(const SystemModel &system)
{
    // Any model value other than 2 is shown as day.
    return system.DayNightMode() == kNightMode ? DayNight::Night : DayNight::Day;
}

std::uint16_t plus(std::uint16_t address, std::uint16_t channel)
{
    // The sum wraps modulo 65536.
    return static_cast<std::uint16_t>(address + channel);
}

} // namespace

TemperatureSchedule::TemperatureSchedule(SystemModel &system, Clock clock, QObject *parent)
    : QObject(parent), system_(system), clock_(clock ? std::move(clock) : Clock(&QDateTime::currentDateTime))
{
    // Every text starts as "00:00" until it is set or loaded from a file.
    scheduleTexts_.fill(QStringLiteral("00:00"));
    shownMode_ = modeOf(system_);
}

void TemperatureSchedule::SetSampleTimerControl(std::function<bool()> running, std::function<void()> holdSampleTimer,
                                                std::function<void()> releaseSampleTimer)
{
    running_ = std::move(running);
    holdSampleTimer_ = std::move(holdSampleTimer);
    releaseSampleTimer_ = std::move(releaseSampleTimer);
}

// ---- table ------------------------------------------------------------------------

bool TemperatureSchedule::SetDayText(int row, const QString &text)
{
    if (!validRow(row))
        return false;
    rows_[row].dayText = text;
    return true;
}

bool TemperatureSchedule::SetNightText(int row, const QString &text)
{
    if (!validRow(row))
        return false;
    rows_[row].nightText = text;
    return true;
}

bool TemperatureSchedule::SetPowerSaveChannel(int row, std::uint16_t channel)
{
    if (!validRow(row))
        return false;
    rows_[row].powerSaveChannel = channel;
    return true;
}

bool TemperatureSchedule::SetPowerSaveInvert(int row, bool invert)
{
    if (!validRow(row))
        return false;
    rows_[row].powerSaveInvert = invert;
    return true;
}

QString TemperatureSchedule::PowerSaveChannelName(int row) const
{
    if (!validRow(row) || rows_[row].powerSaveChannel == 0)
        return {};
    bool found = false;
    return system_.ChannelName(rows_[row].powerSaveChannel, found);
}

void TemperatureSchedule::ReloadTable()
{
    // One view of the model: a cycle must not move the histories between rows.
    auto lock = system_.ModelLock();
    // Rows are reset only when the count changes; otherwise the power-save settings of each row
    // are kept.
    const int n = system_.RoomUnitCount();
    if (n != static_cast<int>(rows_.size()))
        rows_.assign(n, TemperatureRow{});
    // Room units follow the power modules in device order, so row i is device s1 + i.
    const int s1 = system_.PowerModuleCount();
    const QChar separator = DefaultDecimalSeparator();
    for (int i = 0; i < n; ++i) {
        TemperatureRow &row = rows_[i];
        row.roomUnitAddress = system_.DeviceAddress(s1 + i);
        // found is not checked, so an unknown channel gives the call's default: 0 for the set
        // values.
        bool found = false;
        row.name = system_.ChannelName(plus(row.roomUnitAddress, kSwitchedChannel), found);
        row.dayText = FormatReal(system_.ChannelValue(plus(row.roomUnitAddress, kDayChannel), 0, found), separator);
        row.nightText = FormatReal(system_.ChannelValue(plus(row.roomUnitAddress, kNightChannel), 0, found), separator);
    }
}

void TemperatureSchedule::StoreSetTemperatures()
{
    // The cycle writes the records' set values to the modules; storing in the middle of
    // one would send half a table.
    while (system_.CycleBusy())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // running is read once, so the release further down happens exactly when the hold did, even if
    // the run state changes meanwhile.
    const bool running = running_ && running_();
    if (running && holdSampleTimer_)
        holdSampleTimer_();
    {
        auto lock = system_.ModelLock();
        for (const TemperatureRow &row : rows_) {
            // A text that is not a number is stored as 0.
            system_.SetChannelValue(plus(row.roomUnitAddress, kDayChannel), RealOr(row.dayText, 0));
            system_.SetChannelValue(plus(row.roomUnitAddress, kNightChannel), RealOr(row.nightText, 0));
        }
    }
    if (running && releaseSampleTimer_)
        releaseSampleTimer_();
}

// ---- schedule ---------------------------------------------------------------------

QString TemperatureSchedule::ScheduleText(int index) const
{
    // An index out of range gives an empty string.
    return index >= 0 && index < kScheduleTexts ? scheduleTexts_[index] : QString();
}

bool TemperatureSchedule::SetScheduleText(int index, const QString &text)
{
    if (index < 0 || index >= kScheduleTexts)
        return false;
    scheduleTexts_[index] = text;
    return true;
}

void TemperatureSchedule::ComputeTodaysTimes()
{
    // An invalid date leaves the previous start times in place.
    const QDate today = clock_().date();
    if (!today.isValid())
        return;
    // Qt's Monday 1 gives pair 0 (texts 0 and 1); Sunday 7 gives texts 12 and 13.
    const int pair = 2 * (today.dayOfWeek() - 1); // Monday first
    const QString &day = scheduleTexts_[pair];
    const QString &night = scheduleTexts_[pair + 1];
    // The hour is read from characters 0-1 and the minute from 3-4; the separator at 2 is not
    // checked.
    dayStartHour_ = timePart(day, 0);
    dayStartMinute_ = timePart(day, 3);
    nightStartHour_ = timePart(night, 0);
    nightStartMinute_ = timePart(night, 3);
}

void TemperatureSchedule::showMode()
{
    shownMode_ = modeOf(system_);
    emit modeShown(shownMode_);
}

void TemperatureSchedule::Tick()
{
    // The mode is shown on every tick, even when automatic switching is off.
    showMode();
    if (!automatic_)
        return;
    const QDateTime now = clock_();
    if (!now.isValid())
        return;
    const int weekday = weekdayOf(now.date());
    const int hour = now.time().hour();
    const int minute = now.time().minute();
    // lastWeekday_ starts at 99, so the first automatic tick always computes the start times.
    if (weekday != lastWeekday_) {
        lastWeekday_ = weekday;
        daySwitched_ = false;
        nightSwitched_ = false;
        ComputeTodaysTimes();
    }
    // A tick comes every 15 s, so one minute can match up to four times; the flag limits it to one
    // switch. Setting either flag clears the other, so each switch is allowed again after the
    // opposite one.
    if (!daySwitched_ && hour == dayStartHour_ && minute == dayStartMinute_) {
        daySwitched_ = true;
        nightSwitched_ = false;
        system_.SetDayMode();
    } else if (!nightSwitched_ && hour == nightStartHour_ && minute == nightStartMinute_) {
        daySwitched_ = false;
        nightSwitched_ = true;
        system_.SetNightMode();
    }
    // Applied on every automatic tick, whether or not a switch happened.
    applyPowerSaveChannels();
}

void TemperatureSchedule::applyPowerSaveChannels()
{
    // The room units and the set values change mode together for the next cycle.
    auto lock = system_.ModelLock();
    for (const TemperatureRow &row : rows_) {
        if (row.powerSaveChannel == 0)
            continue;
        bool found = false;
        // A nonzero channel value counts as active. A unit is in day mode when active equals
        // invert: with invert off, a channel value of 1 gives night, and with invert on, a value
        // of 0 gives night.
        const bool active = system_.ChannelValue(row.powerSaveChannel, 0, found) != 0;
        system_.SetChannelMode(row.roomUnitAddress, active == row.powerSaveInvert ? kDayMode : kNightMode);
    }
    // Runs under the same lock, so the unit modes and the set-value modes change together.
    system_.UpdateSetValueModes();
}

void TemperatureSchedule::StartDayMode()
{
    system_.SetDayMode();
    // Clearing both flags lets the schedule switch again at its next matching minute.
    daySwitched_ = false;
    nightSwitched_ = false;
    showMode();
}

void TemperatureSchedule::StartNightMode()
{
    system_.SetNightMode();
    daySwitched_ = false;
    nightSwitched_ = false;
    showMode();
}

// ---- room temperatures file ---------------------------------------------------------

FileResult TemperatureSchedule::WriteTemperatureFile(const QString &path) const
{
    QStringList lines;
    lines << QStringLiteral("Zelvanor temperature setting") << QString() << QStringLiteral("Room unit count:")
          << QString::number(rows_.size()) << QString() << QStringLiteral("Power save setting");
    for (const QString &text : scheduleTexts_)
        lines << text;
    lines << QString() << QStringLiteral("Temperatures setting");
    for (const TemperatureRow &row : rows_) {
        // The invert flag is written as 1 or 0; ReadTemperatureFile reads any nonzero number as
        // inverted.
        lines << row.dayText << row.nightText << QString::number(row.powerSaveChannel)
              << QString::number(row.powerSaveInvert ? 1 : 0);
    }
    const TextWriteResult written = WriteTextLinesAtomic(path, lines);
    return written.ok ? FileResult::Success() : FileResult::Failure(written.message);
}

bool TemperatureSchedule::ReadTemperatureFile(const QString &path, FileResult *error)
{
    FileResult outcome;
    // outcome is copied into *error only when a pointer was given.
    auto finish = [&](bool loaded) {
        if (error)
            *error = outcome;
        return loaded;
    };
    const TextReadResult read = ReadTextLines(path);
    if (!read.ok) {
        outcome = FileResult::Failure(read.message);
        return finish(false);
    }
    const QStringList &lines = read.lines;
    // A short file is refused whole, so no table is left half loaded.
    auto tooShort = [&](std::int64_t needed) {
        // lines.size() + 1 is the 1-based number of the first missing line.
        outcome = FileResult::Failure(QStringLiteral("%1: line %2 is missing (the file has %3 lines, %4 needed)")
                                          .arg(path)
                                          .arg(lines.size() + 1)
                                          .arg(lines.size())
                                          .arg(needed));
        return finish(false);
    };
    const int scheduleEnd = kScheduleFirstLine + kScheduleTexts;
    if (lines.size() < scheduleEnd)
        return tooShort(scheduleEnd);
    // A count that is not a number reads as 0.
    const std::int64_t count = IntOr(lines[3], 0);
    const bool matches = count == system_.RoomUnitCount();
    if (matches && count > 0) {
        // For example, 3 room units need 22 + 4 × 3 = 34 lines.
        const std::int64_t needed = kRowsFirstLine + kLinesPerRow * count;
        if (lines.size() < needed)
            return tooShort(needed);
    }
    // The schedule is taken before the count is checked, so a file whose count does not match
    // still sets it.
    for (int k = 0; k < kScheduleTexts; ++k)
        scheduleTexts_[k] = lines[kScheduleFirstLine + k];
    if (!matches)
        return finish(false);
    // The addresses must be those of the room units found now, whatever the table held.
    ReloadTable();
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const int first = kRowsFirstLine + kLinesPerRow * i;
        TemperatureRow &row = rows_[i];
        row.dayText = lines[first];
        row.nightText = lines[first + 1];
        row.powerSaveChannel = channelOr0(lines[first + 2]);
        row.powerSaveInvert = IntOr(lines[first + 3], 0) != 0;
    }
    // Loaded set values reach the modules at once.
    StoreSetTemperatures();
    return finish(true);
}

} // namespace zelvanor
