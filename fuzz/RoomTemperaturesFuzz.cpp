// The room temperatures file (.zv6), read against a model of two room units. Must hold:
// - a refused file (unreadable, too short) changes neither the table nor the schedule;
// - what loads writes a file that a schedule in the same starting state reads back to the
//   same file.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "schedule/TemperatureSchedule.h"
#include "system/SystemModel.h"

namespace zelvanor::fuzz {

namespace {

void MakeBaseline(TemperatureSchedule &schedule)
{
    schedule.ReloadTable();
    for (int k = 0; k < TemperatureSchedule::kScheduleTexts; ++k)
        schedule.SetScheduleText(k, k % 2 ? QStringLiteral("22:00") : QStringLiteral("06:30"));
    schedule.SetDayText(0, QStringLiteral("21,5"));
    schedule.SetNightText(1, QStringLiteral("17"));
    schedule.SetPowerSaveChannel(1, 64100);
    schedule.SetPowerSaveInvert(1, true);
}

QByteArray Written(const TemperatureSchedule &schedule, const QString &path)
{
    const FileResult written = schedule.WriteTemperatureFile(path);
    FUZZ_CHECK_MSG(written.ok, written.message);
    return ReadBytes(path);
}

} // namespace

int FuzzRoomTemperatures(const std::uint8_t *data, std::size_t size)
{
    const QString in = ScratchPath(QStringLiteral("in.zv6"));
    const QString out = ScratchPath(QStringLiteral("out.zv6"));
    WriteBytes(in, Bytes(data, size));

    SystemModel system;
    system.ReplaceDeviceTable({300, 20000, 20001});
    TemperatureSchedule schedule(system, [] { return QDateTime(QDate(2024, 1, 15), QTime(12, 0)); });
    MakeBaseline(schedule);
    const QByteArray before = Written(schedule, out);
    FileResult error;
    schedule.ReadTemperatureFile(in, &error);
    if (!error.ok) {
        FUZZ_CHECK(Written(schedule, out) == before);
        return 0;
    }
    const QByteArray first = Written(schedule, out);
    TemperatureSchedule fresh(system, [] { return QDateTime(QDate(2024, 1, 15), QTime(12, 0)); });
    MakeBaseline(fresh);
    FileResult again;
    FUZZ_CHECK(fresh.ReadTemperatureFile(out, &again) && again.ok);
    FUZZ_CHECK(Written(fresh, out) == first);
    // Today's times come from the texts of the file.
    schedule.ComputeTodaysTimes();
    schedule.Tick();
    return 0;
}

} // namespace zelvanor::fuzz
