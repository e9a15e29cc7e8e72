// A program that appends measured-data log records through SystemModel, for the crash and
// full-disk tests: it reports on stdout every record that is saved, so a test that kills it
// knows what the file must hold.
//
//   log_writer <path> <first counter> [--interval-ms N] [--max-records N] [--limit-records X]
//
// The file is created with its header when missing. Record k carries the counter first + k in
// power module 0's channels 11 (low 15 bits) and 12 (the rest). Output lines: "ready", then
// "<counter>" after each saved record, "failed <message>" after each lost one, and
// "done <observer calls>" at the end. --limit-records X sets the file size limit to the present
// size plus X records (SIGXFSZ ignored, so a write beyond it fails as on a full disk).
#include "common/NumberText.h"
#include "system/MeasuredLogFormat.h"
#include "system/SystemModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace zelvanor;

namespace {

constexpr int kPowerModules = 60;
constexpr int kRoomUnits = 60;
constexpr int kWValues = 5;

void Say(const QByteArray &line)
{
    const QByteArray out = line + '\n';
    // Unbuffered, so that every line is in the pipe before the next step.
    [[maybe_unused]] const auto n = ::write(STDOUT_FILENO, out.constData(), static_cast<size_t>(out.size()));
}

void BuildModel(SystemModel &system)
{
    std::vector<std::uint16_t> serials;
    QStringList addresses;
    for (int i = 0; i < kPowerModules; ++i)
        serials.push_back(static_cast<std::uint16_t>(0x0200 + i));
    for (int k = 0; k < kRoomUnits; ++k)
        serials.push_back(static_cast<std::uint16_t>(0x4100 + k));
    for (int i = 0; i < kPowerModules + kRoomUnits; ++i)
        addresses << QString::number(i + 1);
    system.ReplaceDeviceTable(serials);
    int bad = -1;
    system.AssignAddresses(addresses, addresses, bad);
    for (int w = 1; w < kWValues; ++w)
        system.AddSetValue();
    auto lock = system.ModelLock();
    for (int k = 0; k < kRoomUnits; ++k) {
        const std::int16_t words[RoomUnitRecord::kAnswerWords] = {50, 215, -35, 220, 180, 10, 20};
        system.RoomUnitAt(k)->Decode(words, RoomUnitRecord::kAnswerWords);
    }
}

void StoreCounter(SystemModel &system, qint64 counter)
{
    auto lock = system.ModelLock();
    const std::int16_t words[PowerModuleRecord::kAnswerWords] = {245,
                                                                 5,
                                                                 10,
                                                                 static_cast<std::int16_t>(counter & 0x7FFF),
                                                                 static_cast<std::int16_t>(counter >> 15),
                                                                 33,
                                                                 0,
                                                                 1,
                                                                 2,
                                                                 215,
                                                                 -35,
                                                                 600};
    system.PowerModuleAt(0)->Decode(words);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString path = args[1];
    qint64 counter = args[2].toLongLong();
    int intervalMs = 2;
    qint64 maxRecords = -1;
    double limitRecords = -1;
    for (int i = 3; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--interval-ms"))
            intervalMs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--max-records"))
            maxRecords = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--limit-records"))
            limitRecords = args[i + 1].toDouble();
    }

    SystemModel system;
    BuildModel(system);
    int observerCalls = 0;
    system.SetLogErrorObserver([&](const QString &) { ++observerCalls; });
    if (!QFile::exists(path)) {
        if (!system.CreateLogFile(path) || !system.WriteLogHeader())
            return 3;
    }
    system.SetLogFilePath(path);
    if (FileResult opened = system.OpenLog(path); !opened) {
        Say("failed " + opened.message.toUtf8());
        return 4;
    }
    if (limitRecords >= 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        qint64 recordBytes = 0;
        {
            auto lock = system.ModelLock();
            recordBytes =
                LogRecordText(system, QDateTime::currentDateTime(), DefaultDecimalSeparator()).toUtf8().size();
        }
        const rlim_t limit = static_cast<rlim_t>(QFile(path).size() + limitRecords * static_cast<double>(recordBytes));
        const rlimit fsize{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0)
            return 5;
    }
    Say("ready");
    for (qint64 n = 0; maxRecords < 0 || n < maxRecords; ++n) {
        ++counter;
        StoreCounter(system, counter);
        if (FileResult appended = system.AppendLogRecord(); appended) {
            Say(QByteArray::number(counter));
        } else {
            Say("failed " + appended.message.toUtf8());
            --counter; // the same counter goes into the next try
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    system.CloseLog();
    Say("done " + QByteArray::number(observerCalls));
    return 0;
}
