// The monkey: the real program's windows over the demonstration building, whose modules
// fall silent, garble and shorten their answers at random, while a random operator presses
// whatever is in reach. At the end it checks that the cycles kept going and that every log
// the program wrote holds whole records only.
//
//   monkey [--seed N] [--seconds S] [--period-ms P] [--interval-ms I] [--keep DIR]
//
// A failure (or a crash) prints the seed and the last actions; the same seed replays the
// same choices.
#include "MonkeyDriver.h"

#include "app/Demo.h"
#include "settings/Password.h"
#include "settings/SettingsFile.h"
#include "supervisor/Supervisor.h"
#include "system/MeasuredLogReader.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace zelvanor;

namespace {

// What a crash prints: kept ready in plain memory, because a signal handler may not allocate.
char crashReport[16384];
// Number of bytes of crashReport that hold the current report. The signal handler writes exactly
// this many bytes, so no terminating NUL is needed.
std::size_t crashReportLength = 0;

// Uses only ::write on descriptor 2, with no formatting or allocation. That lets it run both from
// a fatal signal handler and from the sanitizer death callback. sizeof head - 1 leaves out the
// literal's NUL.
void writeCrashReport()
{
    const char head[] = "\nmonkey: the program died; its last actions were:\n";
    [[maybe_unused]] auto a = ::write(2, head, sizeof head - 1);
    [[maybe_unused]] auto b = ::write(2, crashReport, crashReportLength);
}

// Prints the report kept by keepForCrash, then dies of the same signal.
void onFatalSignal(int signal)
{
    writeCrashReport();
    // Restoring the default disposition before re-raising makes the process end with the original
    // signal, so the exit status shows the real cause. Without it, the handler would run again or
    // return into the faulting code.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

// Called by the sanitizers' runtime before it ends the process; absent without them.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// Runs after every action, through the driver's observer, in normal code where allocating is
// allowed. The signal handler then only copies out bytes that are already formatted.
void keepForCrash(std::uint32_t seed, const QStringList &actions)
{
    const QByteArray text = QStringLiteral("seed %1\n%2\n").arg(seed).arg(actions.join(QLatin1Char('\n'))).toUtf8();
    // Reports longer than the 16384-byte buffer are cut at the buffer size rather than overflowing
    // it. Their newest actions are lost first, because they come last in the text.
    const std::size_t n = std::min(sizeof crashReport, static_cast<std::size_t>(text.size()));
    std::memcpy(crashReport, text.constData(), n);
    crashReportLength = n;
}

// Copies of the building's own files, and damaged ones: what the open dialogs offer.
QStringList makeOpenPool(const QDir &building, const QDir &pool, std::mt19937 &random)
{
    QStringList files;
    // Only the building's own files matching *.zv* or *.ini become sources. Each source yields up
    // to six pool files.
    const QStringList sources = building.entryList({QStringLiteral("*.zv*"), QStringLiteral("*.ini")}, QDir::Files);
    for (const QString &name : sources) {
        QFile in(building.filePath(name));
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray whole = in.readAll();
        // completeBaseName keeps everything before the last dot. For example, "a.b.zvc" gives stem
        // "a.b" and suffix "zvc", so the copies are named like "a.b-copy.zvc" and keep their
        // extension.
        const QString stem = QFileInfo(name).completeBaseName();
        const QString suffix = QFileInfo(name).suffix();
        auto keep = [&](const QString &kind, const QByteArray &bytes) {
            const QString path = pool.filePath(QStringLiteral("%1-%2.%3").arg(stem, kind, suffix));
            QFile out(path);
            // A file enters the pool only if it opened and every byte was written. An empty write
            // returns 0, which equals the size, so the empty variant is listed too.
            if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size())
                files << path;
        };
        keep(QStringLiteral("copy"), whole);
        keep(QStringLiteral("empty"), {});
        // Integer division: a 101-byte source keeps its first 50 bytes.
        keep(QStringLiteral("half"), whole.left(whole.size() / 2));
        QByteArray flipped = whole;
        // Overwrites 16 random positions. Positions can repeat, so fewer than 16 bytes may differ.
        // The isEmpty test skips empty sources, whose size - 1 would give an invalid range.
        for (int i = 0; i < 16 && !flipped.isEmpty(); ++i)
            flipped[std::uniform_int_distribution<int>(0, static_cast<int>(flipped.size()) - 1)(random)] =
                static_cast<char>(random());
        keep(QStringLiteral("flipped"), flipped);
        // 4096 random bytes that do not depend on the source's contents.
        QByteArray noise(4096, '\0');
        for (char &c : noise)
            c = static_cast<char>(random());
        keep(QStringLiteral("noise"), noise);
        // Appends 1 << 20 = 1048576 '7' characters, one very long line with no line end.
        keep(QStringLiteral("huge-line"), whole + QByteArray(1 << 20, '7'));
    }
    // All randomness comes from the caller's generator. With the same seed and the same building
    // files, the pool has the same contents.
    return files;
}

// The operator knows the password: now and then access is opened or locked again, so that
// the windows behind it are reached too.
const QString kOperatorPassword = QStringLiteral("monkey");

void toggleAccess(AccessControl &access, std::mt19937 &random, QStringList &done)
{
    // A draw from 0 to 7 that must be 0, so access changes on about one side action in eight.
    // Otherwise nothing is noted.
    if (std::uniform_int_distribution<int>(0, 7)(random) != 0)
        return;
    if (access.Locked()) {
        const UnlockResult result = access.Unlock(kOperatorPassword);
        // An empty result message is noted as "open". Any other message, such as a refusal, is
        // noted as it is.
        done << QStringLiteral("unlock: %1").arg(result.message.isEmpty() ? QStringLiteral("open") : result.message);
    } else {
        access.Lock();
        done << QStringLiteral("lock");
    }
}

// Every few seconds some module misbehaves, or behaves again.
void upsetTheBus(SimBuilding &building, std::mt19937 &random, QStringList &done)
{
    const std::vector<SimModule> modules = building.Modules();
    if (modules.empty())
        return;
    // pick(n) draws from 0 to n - 1, so n must be at least 1. The empty check above guarantees
    // this for the module count.
    auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const SimModule &m = modules[static_cast<std::size_t>(pick(static_cast<int>(modules.size())))];
    SimFaults faults;
    // Cases 0 to 4 each set a single fault. Draws 5 and 6 keep a default SimFaults, so about two
    // calls in seven return the chosen module to that state. The fixed draw order (module, kind,
    // amount, noise) keeps replays from the same seed identical.
    switch (pick(7)) {
    case 0:
        faults.silent = true;
        break;
    case 1:
        faults.badCrc = true;
        break;
    case 2:
        faults.garbage = true;
        break;
    case 3:
        faults.shortAnswerWords = pick(6);
        break;
    case 4:
        faults.lateBy = std::chrono::milliseconds(pick(400));
        break;
    default:
        break; // healthy again
    }
    building.SetFaults(m.Serial(), faults);
    // pick(4) is always drawn first, and pick(20) only when it is 0. One call in four sets a noise
    // level from 0 to 19; the rest set 0.
    const int noise = pick(4) == 0 ? pick(20) : 0;
    building.SetBusNoise(noise);
    // The serial is printed as four zero-padded hex digits, for example 0x123 as "0123".
    done << QStringLiteral("module %1: silent %2 badCrc %3 garbage %4 short %5 late %6 ms; noise %7")
                .arg(m.Serial(), 4, 16, QLatin1Char('0'))
                .arg(faults.silent)
                .arg(faults.badCrc)
                .arg(faults.garbage)
                .arg(faults.shortAnswerWords)
                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(faults.lateBy).count())
                .arg(noise);
}

struct LogCheck {
    int files = 0;
    qint64 records = 0;
    QStringList problems;
};

// A log the program wrote records into ends with a whole record and nothing after it.
LogCheck checkLogs(const QSet<QString> &paths)
{
    LogCheck check;
    for (const QString &path : paths) {
        MeasuredLogReader reader;
        // Missing files, logs the reader cannot open, and logs without records are skipped. They
        // are not counted among the checked files.
        if (!QFileInfo::exists(path) || !reader.Open(path).ok || reader.RecordCount() == 0)
            continue;
        ++check.files;
        check.records += reader.RecordCount();
        // Any bytes between the end of the last whole record and the file end are a problem. The
        // message states how many bytes there are.
        if (reader.WholeRecordsEnd() != reader.FileSize())
            check.problems << QStringLiteral("%1: %2 bytes after the last whole record")
                                  .arg(path)
                                  .arg(reader.FileSize() - reader.WholeRecordsEnd());
        // Only the first record without a valid time is reported per file, so a damaged file adds
        // at most one such line.
        for (qsizetype k = 0; k < reader.RecordCount(); ++k)
            if (!reader.RecordTime(k).isValid()) {
                check.problems << QStringLiteral("%1: record %2 has no valid time").arg(path).arg(k);
                break;
            }
    }
    return check;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt's own dialogs are used instead of native ones, so file dialogs and message boxes are
    // ordinary widgets the driver can find and answer.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {"seed", "Seed of the random operator (default: a new one).", "N"},
        {"seconds", "How long to run (default 60).", "S", "60"},
        {"period-ms", "Sample period of the building (default 1000).", "P", "1000"},
        {"interval-ms", "Pause between two actions (default 40).", "I", "40"},
        {"verbose", "Print the last actions also when all went well."},
        {"keep", "Work in this folder and keep it, instead of a temporary one.", "DIR"},
    });
    parser.addHelpOption();
    parser.process(app);
    // QString::toUInt returns 0 for text that is not a number, so a bad --seed runs with seed 0.
    const std::uint32_t seed =
        parser.isSet("seed") ? parser.value("seed").toUInt() : QRandomGenerator::global()->generate();
    // Printed before anything else, so the seed is known even when setup or the run crashes.
    std::fprintf(stderr, "monkey: seed %u\n", seed);

    // Created in every run but only used without --keep. It is removed when main returns, while a
    // --keep folder remains.
    QTemporaryDir temporary;
    const QDir sandbox(parser.isSet("keep") ? parser.value("keep") : temporary.path());
    QDir().mkpath(sandbox.path());
    // Relative paths typed by the monkey land in its own folder.
    QDir::setCurrent(sandbox.path());
    const QDir building(sandbox.filePath(QStringLiteral("building")));
    sandbox.mkpath(QStringLiteral("pool"));
    sandbox.mkpath(QStringLiteral("saved"));

    // Each setup step runs only if the one before succeeded, and the first failure's message is
    // printed. Exit code 2 marks a setup failure, separate from 1 for damaged logs.
    DemoBuilding demo;
    FileResult ready = DemoBuilding::PrepareDirectory(building.path());
    if (ready.ok)
        ready = demo.Start();
    if (ready.ok)
        ready = demo.WriteConfiguration(building.path());
    if (ready.ok) {
        SettingsFile settings(SettingsFile::PathIn(building.path()));
        // Stores the same password toggleAccess later uses to unlock.
        const PasswordChangeResult stored = Password(settings).Store(kOperatorPassword);
        if (!stored.ok)
            ready = FileResult::Failure(stored.message);
    }
    if (!ready.ok) {
        std::fprintf(stderr, "monkey: %s\n", qPrintable(ready.message));
        return 2;
    }
    // A generator of its own for the pool, seeded like the driver, so building the pool does not
    // shift the driver's sequence of choices.
    std::mt19937 poolRandom(seed);
    const QStringList pool = makeOpenPool(building, QDir(sandbox.filePath(QStringLiteral("pool"))), poolRandom);

    SupervisorOptions options;
    options.programDir = building.path();
    options.samplePeriod = std::chrono::milliseconds(parser.value("period-ms").toInt());
    Supervisor supervisor(options);
    MainWindow window(supervisor);

    // Cadence: the longest pause between two cycles while the system ran throughout.
    QElapsedTimer clock;
    clock.start();
    // -1 means no cycle has ended since the system last started or stopped.
    qint64 lastCycle = -1;
    qint64 longestGap = 0;
    quint64 cycles = 0;
    QSet<QString> logFiles;
    // Any start or stop clears lastCycle, so a gap spanning a pause is never measured.
    QObject::connect(&supervisor, &Supervisor::runningChanged, &app, [&](bool) { lastCycle = -1; });
    QString currentLog;
    QObject::connect(&supervisor, &Supervisor::logFileChanged, &app, [&](const QString &path) { currentLog = path; });
    std::uint32_t cyclesEnded = 0;
    QObject::connect(&supervisor, &Supervisor::countersChanged, &app, [&](const CycleCounters &counters) {
        // countersChanged can report the same connects value again. Only a changed value counts as
        // a new cycle.
        if (counters.connects == cyclesEnded)
            return;
        cyclesEnded = counters.connects;
        ++cycles;
        const qint64 now = clock.elapsed();
        // A gap is measured only between two cycles seen while running. For example, cycles at
        // 1000 ms and 2300 ms give a gap of 1300 ms.
        if (lastCycle >= 0 && supervisor.Running())
            longestGap = std::max(longestGap, now - lastCycle);
        lastCycle = supervisor.Running() ? now : -1;
        if (!currentLog.isEmpty())
            logFiles.insert(QFileInfo(building.path(), currentLog).absoluteFilePath());
    });

    test::MonkeyDriver driver(seed, window, pool, QDir(sandbox.filePath(QStringLiteral("saved"))));
    // Keeps the operator from choosing the action named "Exit1".
    driver.SetForbiddenActions({QStringLiteral("Exit1")});
    driver.SetSideAction([&demo, &supervisor](std::mt19937 &random, QStringList &done) {
        upsetTheBus(demo.Building(), random, done);
        toggleAccess(supervisor.Access(), random, done);
    });
    driver.SetActionObserver([seed](const QStringList &actions) { keepForCrash(seed, actions); });
    for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        std::signal(s, onFatalSignal);
    // The weak declaration leaves this null when no sanitizer runtime is linked in, so the
    // callback is registered only when it exists.
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(writeCrashReport);

    window.show();
    driver.Start(parser.value("interval-ms").toInt());

    // At the end: no more actions, every box still open answered with its rejection, then quit.
    QTimer windDown;
    // Handles one popup or modal window per 50 ms tick: dialogs are rejected and other windows
    // closed. The application quits only on a tick that finds none left.
    QObject::connect(&windDown, &QTimer::timeout, &app, [&] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        else if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        } else
            QApplication::quit();
    });
    // After the given number of seconds the driver stops choosing actions, and the wind-down
    // begins.
    QTimer::singleShot(std::chrono::seconds(parser.value("seconds").toInt()), &app, [&] {
        driver.Stop();
        windDown.start(50);
    });
    QApplication::exec();
    windDown.stop();

    // The supervisor is stopped and shut down before the logs are read, so the check sees them
    // after the last cycle.
    supervisor.Stop();
    supervisor.ShutDown();
    const LogCheck logs = checkLogs(logFiles);

    std::fprintf(stderr,
                 "monkey: seed %u, %llu actions, %llu cycles, longest gap between two cycles of a running "
                 "system %lld ms (period %s ms), %d log files with %lld records\n",
                 seed, static_cast<unsigned long long>(driver.ActionCount()), static_cast<unsigned long long>(cycles),
                 static_cast<long long>(longestGap), qPrintable(parser.value("period-ms")), logs.files,
                 static_cast<long long>(logs.records));
    QStringList perWindow;
    // QMap iterates in key order, so windows are listed sorted by class name.
    for (auto it = driver.ActionsPerWindow().cbegin(); it != driver.ActionsPerWindow().cend(); ++it)
        perWindow << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    std::fprintf(stderr, "monkey: actions per window: %s\n", qPrintable(perWindow.join(QStringLiteral(", "))));
    if (parser.isSet("verbose"))
        std::fprintf(stderr, "monkey: last actions:\n  %s\n",
                     qPrintable(driver.LastActions().join(QStringLiteral("\n  "))));
    // Only log problems make the run fail with exit code 1. The longest gap and the counts are
    // printed but not checked.
    if (!logs.problems.isEmpty()) {
        std::fprintf(stderr, "monkey: the logs are damaged:\n  %s\nlast actions (seed %u):\n  %s\n",
                     qPrintable(logs.problems.join(QStringLiteral("\n  "))), seed,
                     qPrintable(driver.LastActions().join(QStringLiteral("\n  "))));
        return 1;
    }
    return 0;
}
