// The measured-data log of a large building (150 power modules, 150 room units, 50 set
// values): appending one record to the file (made durable) against appending its lines to a
// list held in memory and rewriting the whole file at Stop; opening a month-long log to read
// record k through the memory-mapped reader against loading every line into a string list.
// The string-list variants run on one day of records: a month of this building as a string
// list needs more memory than a machine should give it (the counters say how much per record).
#include "common/NumberText.h"
#include "common/TextFile.h"
#include "system/MeasuredLogFormat.h"
#include "system/MeasuredLogReader.h"
#include "system/SystemModel.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>

using namespace zelvanor;

namespace {

constexpr int kPowerModules = 150;
constexpr int kRoomUnits = 150;
constexpr int kWValues = 50;
constexpr int kRecordsPerDay = 24 * 60;
constexpr int kRecordsPerMonth = 30 * kRecordsPerDay; // 43 200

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
    std::vector<SystemModel::SetValueEntry> wValues(kWValues);
    for (int w = 0; w < kWValues; ++w) {
        wValues[w].value.SetValues(20.5 + w * 0.1, 17);
        wValues[w].value.Sample();
    }
    system->ReplaceSetValues(wValues);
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

QDateTime Minute(int record)
{
    return QDateTime(QDate(2008, 4, 1), QTime(0, 0)).addSecs(60LL * record);
}

// A log of the building with the given number of records, written quickly: the values block
// of one record repeated under the time of each minute.
void GenerateLog(const QString &path, int records)
{
    auto system = MakeBuilding();
    QByteArray header;
    QByteArray values;
    {
        auto lock = system->ModelLock();
        header = JoinLinesCrLf(LogHeaderLines(*system)).toUtf8();
        const QByteArray record = LogRecordText(*system, Minute(0), DefaultDecimalSeparator()).toUtf8();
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
        const QDateTime t = Minute(r);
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

// Logs generated once per run.
struct Logs {
    QTemporaryDir dir;
    QString day = dir.filePath("day.zv4");
    QString month = dir.filePath("month.zv4");
    bool dayMade = false;
    bool monthMade = false;

    const QString &Day()
    {
        if (!dayMade)
            GenerateLog(day, kRecordsPerDay);
        dayMade = true;
        return day;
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

std::size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

// ---- appending -------------------------------------------------------------------------

void BM_AppendRecord_FileDurable(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("append.zv4");
    auto system = MakeBuilding();
    system->CreateLogFile(path);
    system->WriteLogHeader();
    system->OpenLog(path);
    for (auto _ : state) {
        if (!system->AppendLogRecord())
            state.SkipWithError("append failed");
    }
    system->CloseLog();
    const qint64 size = QFile(path).size();
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
    state.counters["bytes_per_record"] = static_cast<double>(size) / static_cast<double>(state.iterations() + 1);
}
BENCHMARK(BM_AppendRecord_FileDurable)->Unit(benchmark::kMicrosecond);

// Formatting alone, to tell it from the write and the sync.
void BM_FormatRecord(benchmark::State &state)
{
    auto system = MakeBuilding();
    const QChar sep = DefaultDecimalSeparator();
    for (auto _ : state) {
        auto lock = system->ModelLock();
        benchmark::DoNotOptimize(LogRecordText(*system, Minute(0), sep).toUtf8());
    }
}
BENCHMARK(BM_FormatRecord)->Unit(benchmark::kMicrosecond);

// The whole-file way: each cycle appends its lines to the list in memory.
void BM_AppendRecord_StringList(benchmark::State &state)
{
    auto system = MakeBuilding();
    const QChar sep = DefaultDecimalSeparator();
    const std::size_t heapBefore = HeapInUse();
    auto lines = std::make_unique<QStringList>();
    qint64 records = 0;
    for (auto _ : state) {
        {
            auto lock = system->ModelLock();
            lines->append(LogRecordLines(*system, Minute(0), sep));
        }
        ++records;
    }
    const double perRecord = static_cast<double>(HeapInUse() - heapBefore) / static_cast<double>(records);
    state.counters["heap_bytes_per_record"] = perRecord;
    state.counters["month_in_memory_GB"] = perRecord * kRecordsPerMonth / 1e9;
}
BENCHMARK(BM_AppendRecord_StringList)->Unit(benchmark::kMicrosecond);

// ... and Stop writes the whole list back: here a day of records.
void BM_StopRewrite_StringListDay(benchmark::State &state)
{
    const TextReadResult day = ReadTextLines(SharedLogs().Day());
    QTemporaryDir dir;
    const QString path = dir.filePath("rewrite.zv4");
    for (auto _ : state) {
        if (!WriteTextLinesAtomic(path, day.lines).ok)
            state.SkipWithError("write failed");
    }
    state.counters["lines"] = static_cast<double>(day.lines.size());
}
BENCHMARK(BM_StopRewrite_StringListDay)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- reading record k --------------------------------------------------------------------

void ReadRecordMapped(benchmark::State &state, const QString &path, int records)
{
    const qsizetype k = records / 2;
    for (auto _ : state) {
        MeasuredLogReader reader;
        if (!reader.Open(path) || reader.RecordCount() != records) {
            state.SkipWithError("log not read");
            break;
        }
        double sum = 0;
        bool found = false;
        for (int row = 0; row < reader.ChannelLineCount(); ++row)
            sum += reader.Value(k, row, found);
        benchmark::DoNotOptimize(sum);
        if (reader.RecordTime(k) != Minute(static_cast<int>(k)) ||
            reader.RecordTime(records - 1) != Minute(records - 1)) {
            state.SkipWithError("wrong record");
            break;
        }
    }
    state.counters["file_MB"] = static_cast<double>(QFile(path).size()) / 1e6;
}

void BM_OpenReadRecordK_MappedMonth(benchmark::State &state)
{
    ReadRecordMapped(state, SharedLogs().Month(), kRecordsPerMonth);
}
BENCHMARK(BM_OpenReadRecordK_MappedMonth)->Unit(benchmark::kMillisecond);

void BM_OpenReadRecordK_MappedDay(benchmark::State &state)
{
    ReadRecordMapped(state, SharedLogs().Day(), kRecordsPerDay);
}
BENCHMARK(BM_OpenReadRecordK_MappedDay)->Unit(benchmark::kMillisecond);

// The whole-file way: every line of the file in a string list, record k found by its line.
void BM_OpenReadRecordK_StringListDay(benchmark::State &state)
{
    const QString &path = SharedLogs().Day();
    const qsizetype k = kRecordsPerDay / 2;
    std::size_t heapPeak = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        const TextReadResult read = ReadTextLines(path);
        heapPeak = std::max(heapPeak, HeapInUse() - before);
        const QStringList &lines = read.lines;
        const qsizetype d = 22 * lines.value(3).toInt() + 9 * lines.value(6).toInt() + 2 * lines.value(9).toInt();
        const qsizetype start = 12 + d + k * (d + 7);
        double sum = 0;
        for (qsizetype row = 0; row < d; ++row)
            sum += RealOr(lines.value(start + 6 + row), 0);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["heap_MB_held"] = static_cast<double>(heapPeak) / 1e6;
    state.counters["file_MB"] = static_cast<double>(QFile(path).size()) / 1e6;
}
BENCHMARK(BM_OpenReadRecordK_StringListDay)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
