// The supervisor's operations for the windows that edit the loops, the set values and the
// room temperatures: each a short view of, or a change to, one of the core's tables.
#include "supervisor/Supervisor.h"

namespace zelvanor {

// ---- loops ----------------------------------------------------------------------------------

int Supervisor::LoopCount() const
{
    // Reads the count without taking the model lock, unlike LoopNames, so the value can differ
    // from what a following call sees.
    return loops_.LoopCount();
}

QStringList Supervisor::LoopNames() const
{
    // One hold: a load between two rows would mix two tables.
    auto lock = system_.ModelLock();
    QStringList names;
    // The count is read once, under the lock, so every index up to n stays valid while the rows
    // are read.
    for (int i = 0, n = loops_.LoopCount(); i < n; ++i)
        loops_.Read(i, [&names](const Regulator &loop) { names << loop.Name(); });
    return names;
}

// The Regulator is returned by value, so changing the result leaves the table as it is; changes go
// through EditLoop.
Regulator Supervisor::Loop(int index) const
{
    return loops_.Copy(index);
}

// Passes the index and callback to loops_.Edit and returns that call's result unchanged.
bool Supervisor::EditLoop(int index, const std::function<void(Regulator &)> &edit)
{
    return loops_.Edit(index, edit);
}

void Supervisor::NewLoops()
{
    loops_.New();
}

int Supervisor::AddLoop()
{
    return loops_.Add();
}

bool Supervisor::DeleteLoop(int index)
{
    return loops_.Delete(index);
}

FileResult Supervisor::LoadLoops(const QString &path)
{
    return loops_.LoadLoops(path);
}

FileResult Supervisor::SaveLoops(const QString &path) const
{
    return loops_.SaveLoops(path);
}

// ---- set values -----------------------------------------------------------------------------

std::vector<SetValueRow> Supervisor::SetValueRows() const
{
    // The lock covers both the copy and every ChannelName lookup, so each name belongs to the
    // channel of the copied row.
    auto lock = system_.ModelLock();
    std::vector<SetValueRow> rows;
    for (const SystemModel::SetValueEntry &entry : system_.CopySetValues()) {
        SetValueRow row;
        row.name = entry.value.name;
        row.day = entry.value.dayValue;
        row.night = entry.value.nightValue;
        row.controlChannel = entry.controlChannel;
        row.invert = entry.invert;
        // Channel 0 means the row has no control channel: the lookup is skipped and
        // controlChannelName stays empty.
        bool found = false;
        if (entry.controlChannel != 0)
            row.controlChannelName = system_.ChannelName(entry.controlChannel, found);
        rows.push_back(std::move(row));
    }
    return rows;
}

bool Supervisor::WriteSetValue(int row, const QString &name, double day, double night)
{
    return system_.WriteSetValue(row, name, day, night);
}

bool Supervisor::WriteSetValueControl(int row, std::uint16_t channel, bool invert)
{
    return system_.WriteSetValueControl(row, channel, invert);
}

// Changes only the invert flag. The current channel is read and written back with the new flag,
// all under one lock so no other writer can change the channel in between. If the read fails,
// nothing is written and false is returned.
bool Supervisor::WriteSetValueInvert(int row, bool invert)
{
    auto lock = system_.ModelLock();
    std::uint16_t channel = 0;
    bool previous = false;
    return system_.ReadSetValueControl(row, channel, previous) && system_.WriteSetValueControl(row, channel, invert);
}

void Supervisor::AddSetValue()
{
    system_.AddSetValue();
}

bool Supervisor::DeleteSetValue(int row)
{
    auto lock = system_.ModelLock();
    // Refuses when one row or fewer is left, so this path never empties the table. For example,
    // with a count of 1 it returns false without calling DeleteSetValue. The count and the delete
    // share one lock.
    return system_.SetValueCount() > 1 && system_.DeleteSetValue(row);
}

void Supervisor::NewSetValues()
{
    system_.ResetSetValues();
}

FileResult Supervisor::LoadSetValues(const QString &path)
{
    return system_.LoadSetValues(path);
}

FileResult Supervisor::SaveSetValues(const QString &path) const
{
    return system_.SaveSetValues(path);
}

// ---- room temperatures and the schedule -----------------------------------------------------

std::vector<RoomTemperatureRow> Supervisor::RoomTemperatureRows() const
{
    std::vector<RoomTemperatureRow> rows;
    // A reference into the schedule's own rows; each field is copied out into a separate
    // RoomTemperatureRow.
    const std::vector<TemperatureRow> &table = schedule_->Rows();
    for (std::size_t i = 0; i < table.size(); ++i) {
        RoomTemperatureRow row;
        row.name = table[i].name;
        row.dayText = table[i].dayText;
        row.nightText = table[i].nightText;
        row.powerSaveChannel = table[i].powerSaveChannel;
        // The name is looked up by the row's index, not by its channel number.
        row.powerSaveChannelName = schedule_->PowerSaveChannelName(static_cast<int>(i));
        row.powerSaveInvert = table[i].powerSaveInvert;
        rows.push_back(std::move(row));
    }
    return rows;
}

void Supervisor::ReloadRoomTemperatures()
{
    schedule_->ReloadTable();
}

bool Supervisor::SetRoomTemperatureText(int row, DayNight which, const QString &text)
{
    // Any value other than Day sets the night text.
    return which == DayNight::Day ? schedule_->SetDayText(row, text) : schedule_->SetNightText(row, text);
}

bool Supervisor::SetPowerSaveChannel(int row, std::uint16_t channel)
{
    return schedule_->SetPowerSaveChannel(row, channel);
}

bool Supervisor::SetPowerSaveInvert(int row, bool invert)
{
    return schedule_->SetPowerSaveInvert(row, invert);
}

void Supervisor::StoreSetTemperatures()
{
    schedule_->StoreSetTemperatures();
}

QString Supervisor::ScheduleText(int index) const
{
    return schedule_->ScheduleText(index);
}

bool Supervisor::SetScheduleText(int index, const QString &text)
{
    // Today's times are recomputed only when the schedule text was accepted; a rejected text
    // returns false and recomputes nothing.
    if (!schedule_->SetScheduleText(index, text))
        return false;
    schedule_->ComputeTodaysTimes();
    return true;
}

bool Supervisor::ScheduleAutomatic() const
{
    return schedule_->Automatic();
}

void Supervisor::SetScheduleAutomatic(bool automatic)
{
    schedule_->SetAutomatic(automatic);
}

void Supervisor::SwitchDayNight(DayNight mode)
{
    // Any mode other than Day starts night mode.
    if (mode == DayNight::Day)
        schedule_->StartDayMode();
    else
        schedule_->StartNightMode();
}

DayNight Supervisor::ShownDayNight() const
{
    return schedule_->ShownMode();
}

FileResult Supervisor::LoadRoomTemperatures(const QString &path)
{
    // The read's outcome is filled in through the pointer, and today's times are recomputed
    // whether or not the read succeeded.
    FileResult read;
    schedule_->ReadTemperatureFile(path, &read);
    schedule_->ComputeTodaysTimes();
    return read;
}

FileResult Supervisor::SaveRoomTemperatures(const QString &path) const
{
    return schedule_->WriteTemperatureFile(path);
}

} // namespace zelvanor
