// TemperatureSchedule: the room temperature table (day and night set temperatures,
// power-save channels) and the weekly day/night schedule with its 15-second tick.
// Threads: the GUI (main) thread only; the model is reached through SystemModel's own locks.
#pragma once

#include "common/FileResult.h"
#include "common/TextFile.h"
#include "schedule/DayNight.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace zelvanor {

class SystemModel;

// One row of the table: one found room unit.
struct TemperatureRow {
    QString name;                       // name of the room unit's channel 8, as last reloaded
    QString dayText;                    // day set temperature as typed or reloaded
    QString nightText;                  // night set temperature as typed or reloaded
    std::uint16_t powerSaveChannel = 0; // 0: none
    bool powerSaveInvert = false;       // "Y": the room unit saves power while the channel is 0
    std::uint16_t roomUnitAddress = 0;  // address word of the room unit
};

class TemperatureSchedule : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int kTickIntervalMs = 15000;
    static constexpr int kScheduleTexts = 14; // Monday day, Monday night, ..., Sunday night
    static constexpr int kNoTime = 99;        // a start time that never matches the clock

    // An empty clock means the local wall clock.
    explicit TemperatureSchedule(SystemModel &system, Clock clock = {}, QObject *parent = nullptr);

    // The sample timer of the run control: StoreSetTemperatures holds it while it stores,
    // but only when running() says the system is started. Empty functions do nothing.
    void SetSampleTimerControl(std::function<bool()> running, std::function<void()> holdSampleTimer,
                               std::function<void()> releaseSampleTimer);

    // ---- table ------------------------------------------------------------------
    int RoomUnitCount() const { return static_cast<int>(rows_.size()); }
    const std::vector<TemperatureRow> &Rows() const { return rows_; }
    // Setters for the window's edits; false for a row out of range.
    bool SetDayText(int row, const QString &text);
    bool SetNightText(int row, const QString &text);
    bool SetPowerSaveChannel(int row, std::uint16_t channel);
    bool SetPowerSaveInvert(int row, bool invert);
    // Name of a row's power-save channel; empty for none or an unknown channel.
    QString PowerSaveChannelName(int row) const;

    // Rebuilds the table from the found room units: addresses, names and the newest
    // day and night set values. The power-save settings survive unless the number of
    // room units changed.
    void ReloadTable();
    // Hands the day and night texts (0 when not a number) to channels 4 and 5 of each
    // row's room unit, after any running cycle, with the sample timer held.
    void StoreSetTemperatures();

    // ---- schedule -----------------------------------------------------------------
    // index 2 * day + 0 is the day-mode start, 2 * day + 1 the night-mode start of
    // day 0 = Monday .. 6 = Sunday. "HH:MM"; blanks allowed.
    QString ScheduleText(int index) const;
    bool SetScheduleText(int index, const QString &text);
    // Takes today's start times from the schedule texts.
    void ComputeTodaysTimes();
    // The tick: shows the mode, switches by the schedule, applies the power-save
    // channels and the set values' mode rule.
    void Tick();
    // The operator's switch to day or night mode now.
    void StartDayMode();
    void StartNightMode();

    bool Automatic() const { return automatic_; }
    void SetAutomatic(bool on) { automatic_ = on; }
    // The global mode as the model had it at the last tick or switch.
    DayNight ShownMode() const { return shownMode_; }

    int DayStartHour() const { return dayStartHour_; }
    int DayStartMinute() const { return dayStartMinute_; }
    int NightStartHour() const { return nightStartHour_; }
    int NightStartMinute() const { return nightStartMinute_; }
    int LastWeekday() const { return lastWeekday_; } // 1 Sunday .. 7 Saturday, 99 none yet
    bool DaySwitched() const { return daySwitched_; }
    bool NightSwitched() const { return nightSwitched_; }

    // ---- room temperatures file (.zv6) -----------------------------------------------
    FileResult WriteTemperatureFile(const QString &path) const;
    // True when the table was loaded. The schedule texts are taken whenever the file is
    // long enough for them, even when its room unit count does not match the found room
    // units (false, error stays ok). A file that cannot be read or is too short for its
    // count changes nothing and says why in *error.
    bool ReadTemperatureFile(const QString &path, FileResult *error = nullptr);

signals:
    // The mode was looked at again (each tick and switch), changed or not.
    void modeShown(zelvanor::DayNight mode);

private:
    void showMode();
    void applyPowerSaveChannels();
    bool validRow(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }

    SystemModel &system_;
    Clock clock_;
    std::function<bool()> running_;
    std::function<void()> holdSampleTimer_;
    std::function<void()> releaseSampleTimer_;

    std::vector<TemperatureRow> rows_;
    std::array<QString, kScheduleTexts> scheduleTexts_;

    int dayStartHour_ = kNoTime;
    int dayStartMinute_ = kNoTime;
    int nightStartHour_ = kNoTime;
    int nightStartMinute_ = kNoTime;
    int lastWeekday_ = 99;
    bool daySwitched_ = false;
    bool nightSwitched_ = false;
    bool automatic_ = true;
    DayNight shownMode_ = DayNight::Day;
};

} // namespace zelvanor
