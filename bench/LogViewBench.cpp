// The interpreter on a month-long log of a large building (150 power modules, 150 room units,
// 50 set values; 43 200 records, about a gigabyte): opening the file and drawing a week view of
// 15 lines through the memory-mapped record index, against reading the whole file as a string
// list first (on a week-long file: a month as a string list needs tens of gigabytes); and
// exporting the month's 15 lines as CSV. Peak memory is the process's high-water mark of
// resident memory during the benchmark (reset before it), above what was resident before.
#include "common/NumberText.h"
#include "common/TextFile.h"
#include "system/LogCsvExport.h"
#include "system/LogView.h"
#include "system/MeasuredLogFormat.h"
#include "system/SystemModel.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fstream>
#include <memory>
#include <string>

using namespace zelvanor;

namespace {

constexpr int kPowerModules = 150;
constexpr int kRoomUnits = 150;
constexpr int kSetValues = 50;
constexpr int kRecordsPerDay = 24 * 60;
constexpr int kRecordsPerWeek = 7 * kRecordsPerDay;
constexpr int kRecordsPerMonth = 30 * kRecordsPerDay;

// Rows of 15 lines spread over the building: a few power module, room unit and set value rows.
const std::vector<int> kRows = {
    0,    12,   19,   22 * 40,     22 * 149 + 20, 3300,         3300 + 1, 3300 + 9 * 75 + 2, 3300 + 9 * 149 + 7,
    4650, 4652, 4698, 22 * 77 + 5, 22 * 100 + 13, 3300 + 9 * 10};

std::unique_ptr<SystemModel> MakeBuilding()
{
    auto system = std::make_unique<SystemModel>();
    std::vector<std::uint16_t> serials;
    QStringList addresses;
    for (int i = 0; i < kPowerModules; ++i)
        serials.push_back(static_cast<std::uint16_t>(0x0200 + i));
    for (int k = 0; k < kRoomUnits; ++k)
        serials.push_back(static_cast<std::uint16_t>(0x4100 + k));
    for (int i = 0; i < kPowerModules + kRoomUnits; ++i)
        addresses << QString::number(i + 1);
    system->ReplaceDeviceTable(serials);
    int bad = -1;
    system->AssignAddresses(addresses, addresses, bad);
    std::vector<SystemModel::SetValueEntry> values(kSetValues);
    for (int w = 0; w < kSetValues; ++w) {
        values[w].value.SetValues(20.5 + w * 0.1, 17);
        values[w].value.Sample();
    }
    system->ReplaceSetValues(values);
    auto lock = system->ModelLock();
    for (int i = 0; i < kPowerModules; ++i) {
        const std::int16_t words[PowerModuleRecord::kAnswerWords] = {
            241, 5, 10, static_cast<std::int16_t>(i * 7),   512, 33,
            0,   1, 6,  static_cast<std::int16_t>(400 + i), -35, 215};
        system->PowerModuleAt(i)->Decode(words);
    }
    for (int k = 0; k < kRoomUnits; ++k) {
        const std::int16_t words[RoomUnitRecord::kAnswerWords] = {
            50, static_cast<std::int16_t>(200 + k % 40), -35, 220, 180, 10, 20};
        system->RoomUnitAt(k)->Decode(words, RoomUnitRecord::kAnswerWords);
    }
    return system;
}

// The log as the system writes it; the values block of one record under the time of each
// minute (the values do not change what the readers do).
void GenerateLog(const QString &path, int records)
{
    auto system = MakeBuilding();
    QByteArray header, values;
    const QDateTime start(QDate(2008, 4, 1), QTime(0, 0));
    {
        auto lock = system->ModelLock();
        header = JoinLinesCrLf(LogHeaderLines(*system)).toUtf8();
        const QByteArray record = LogRecordText(*system, start, DefaultDecimalSeparator()).toUtf8();
        qsizetype at = 0;
        for (int line = 0; line < 5; ++line)
            at = record.indexOf('\n', at) + 1;
        values = record.mid(at);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(header);
    for (int r = 0; r < records; ++r) {
        const QDateTime t = start.addSecs(60LL * r);
        file.write(QStringLiteral("%1\r\n%2\r\n%3\r\n%4\r\n%5\r\n")
                       .arg(t.date().year())
                       .arg(t.date().month())
                       .arg(t.date().day())
                       .arg(t.time().hour())
                       .arg(t.time().minute(), 2, 10, QLatin1Char('0'))
                       .toLatin1());
        file.write(values);
    }
}

// ZELVANOR_BENCH_LOG_DIR keeps the generated logs there, for timing `zelvanor log export`
// on them from a shell.
struct Logs {
    QTemporaryDir temporary;
    QString dir = qEnvironmentVariableIsEmpty("ZELVANOR_BENCH_LOG_DIR")
                      ? temporary.path()
                      : qEnvironmentVariable("ZELVANOR_BENCH_LOG_DIR");
    QString week = dir + QStringLiteral("/week.zv4");
    QString month = dir + QStringLiteral("/month.zv4");
    bool weekMade = false, monthMade = false;
    const QString &Week()
    {
        if (!weekMade)
            GenerateLog(week, kRecordsPerWeek);
        weekMade = true;
        return week;
    }
    const QString &Month()
    {
        if (!monthMade)
            GenerateLog(month, kRecordsPerMonth);
        monthMade = true;
        return month;
    }
};

Logs &SharedLogs()
{
    static Logs logs;
    return logs;
}

// Resident memory now and at its high-water mark, in bytes (Linux /proc).
long StatusKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    }
    return 0;
}

// Starts a new high-water mark at the present resident size.
long ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusKb("VmRSS:");
}

void ReportPeak(benchmark::State &state, long residentBeforeKb)
{
    state.counters["peak_MB"] = static_cast<double>(StatusKb("VmHWM:") - residentBeforeKb) / 1024.0;
}

void DrawWeek(LogView &view, qsizetype offset)
{
    view.SetSpan(LogView::Span::Week);
    for (std::size_t i = 0; i < kRows.size(); ++i)
        view.LineAt(static_cast<int>(i / 5), static_cast<int>(i % 5)) = {true, kRows[i]};
    view.SetOffset(offset);
    benchmark::DoNotOptimize(view.Draw());
}

void BM_OpenDrawWeek_MappedMonth(benchmark::State &state)
{
    const QString &path = SharedLogs().Month();
    const long before = ResetPeak();
    for (auto _ : state) {
        LogView view;
        if (!view.Load(path) || view.Reader().RecordCount() != kRecordsPerMonth) {
            state.SkipWithError("log not read");
            break;
        }
        DrawWeek(view, 2 * kRecordsPerWeek);
    }
    ReportPeak(state, before);
    state.counters["file_MB"] = static_cast<double>(QFile(path).size()) / 1e6;
}
BENCHMARK(BM_OpenDrawWeek_MappedMonth)->Unit(benchmark::kMillisecond)->Iterations(3);

// A redraw of the open month: what a step or a refresh costs.
void BM_RedrawWeek_MappedMonth(benchmark::State &state)
{
    LogView view;
    view.Load(SharedLogs().Month());
    const long before = ResetPeak();
    for (auto _ : state)
        DrawWeek(view, 3 * kRecordsPerWeek);
    ReportPeak(state, before);
}
BENCHMARK(BM_RedrawWeek_MappedMonth)->Unit(benchmark::kMillisecond);

void BM_OpenDrawWeek_MappedWeek(benchmark::State &state)
{
    const QString &path = SharedLogs().Week();
    const long before = ResetPeak();
    for (auto _ : state) {
        LogView view;
        view.Load(path);
        DrawWeek(view, 0);
    }
    ReportPeak(state, before);
    state.counters["file_MB"] = static_cast<double>(QFile(path).size()) / 1e6;
}
BENCHMARK(BM_OpenDrawWeek_MappedWeek)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole-file way: every line into a string list, each point parsed from its line.
void BM_OpenDrawWeek_StringListWeek(benchmark::State &state)
{
    const QString &path = SharedLogs().Week();
    const long before = ResetPeak();
    for (auto _ : state) {
        const TextReadResult read = ReadTextLines(path);
        const QStringList &lines = read.lines;
        const qsizetype d = 22 * lines.value(3).toInt() + 9 * lines.value(6).toInt() + 2 * lines.value(9).toInt();
        std::vector<std::vector<double>> points(kRows.size());
        for (std::size_t i = 0; i < kRows.size(); ++i) {
            for (qsizetype k = 0; k < kRecordsPerWeek; ++k) {
                const qsizetype line = 18 + d + kRows[i] + k * (d + 7);
                if (line >= lines.size())
                    break;
                points[i].push_back(RealOr(lines[line], 0));
            }
        }
        benchmark::DoNotOptimize(points);
    }
    ReportPeak(state, before);
}
BENCHMARK(BM_OpenDrawWeek_StringListWeek)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExportCsv15Lines_Month(benchmark::State &state)
{
    const QString &path = SharedLogs().Month();
    QTemporaryDir dir;
    const long before = ResetPeak();
    for (auto _ : state) {
        MeasuredLogReader reader;
        reader.Open(path);
        LogCsvSelection selection;
        selection.rows = kRows;
        const LogCsvResult result = ExportLogCsv(reader, selection, dir.filePath("month.csv"));
        if (!result.ok || result.records != kRecordsPerMonth) {
            state.SkipWithError("export failed");
            break;
        }
    }
    ReportPeak(state, before);
    state.counters["csv_MB"] = static_cast<double>(QFile(dir.filePath("month.csv")).size()) / 1e6;
}
BENCHMARK(BM_ExportCsv15Lines_Month)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
