/*
 * Runs the supervisor without windows. Status goes to Qt logging and, unless quiet, the current
 * values go to standard output after each refresh. SIGTERM and SIGINT become one byte on a socket
 * pair that the event loop reads, so shutdown runs on the main thread and not in the handler. All
 * supervisor signals are connected before StartUp, so the startup itself is logged.
 */
#include "app/Headless.h"

#include "app/Demo.h"
#include "app/HeadlessTexts.h"
#include "common/NumberText.h"
#include "supervisor/Supervisor.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvanor {

// The step category starts at warning, so its qCDebug lines stay hidden until a logging rule
// enables zelvanor.status.step.
Q_LOGGING_CATEGORY(lcStatus, "zelvanor.status", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStatusStep, "zelvanor.status.step", QtWarningMsg)

namespace {

// The handler writes to end 0 and the notifier reads end 1.
int signalPipe[2] = {-1, -1};

void onSignal(int signal)
{
    // Only the signal number goes through, as one byte; write is async-signal-safe, so the handler
    // does nothing else.
    const char c = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &c, 1);
}

bool installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by a signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

void logPort(const PortStatus &port)
{
    for (const QString &line : PortLines(port)) {
        if (port.Open())
            qCInfo(lcStatus).noquote() << line;
        else
            qCWarning(lcStatus).noquote() << line;
    }
}

// "name = value" of every bound current-value slot, on one line.
QString currentValuesLine(const Supervisor &supervisor)
{
    std::vector<std::uint16_t> addresses;
    for (const std::uint16_t address : supervisor.Display().slotAddresses) {
        // Address 0 marks an unbound slot, so slots {a, 0, b} give two parts.
        if (address != 0)
            addresses.push_back(address);
    }
    const std::vector<ChannelReading> readings = supervisor.CurrentValues(addresses);
    QStringList parts;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const ChannelReading &reading = readings[i];
        // A channel with no name is shown by its address number.
        parts << QStringLiteral("%1 = %2").arg(reading.name.isEmpty() ? QString::number(addresses[i]) : reading.name,
                                               FormatReal(reading.value, DefaultDecimalSeparator()));
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace

int RunHeadless(const HeadlessOptions &options)
{
    // The handlers are installed before the demonstration starts, so a signal that comes during
    // startup waits in the socket until the event loop reads it.
    if (!installSignalHandlers()) {
        qCCritical(lcStatus) << "cannot watch SIGTERM and SIGINT";
        return 1;
    }
    std::unique_ptr<DemoBuilding> demo;
    if (options.demo) {
        demo = std::make_unique<DemoBuilding>();
        if (const FileResult started = demo->Start(); !started.ok) {
            qCCritical(lcStatus).noquote() << started.message;
            return 1;
        }
        if (const FileResult written = demo->WriteConfiguration(options.programDir); !written.ok) {
            qCCritical(lcStatus).noquote() << written.message;
            return 1;
        }
        qCInfo(lcStatus).noquote() << "demonstration building on" << demo->PortPath() << "configuration in"
                                   << options.programDir;
    }

    SupervisorOptions supervisorOptions;
    supervisorOptions.programDir = options.programDir;
    supervisorOptions.samplePeriod = options.samplePeriod;
    Supervisor supervisor(supervisorOptions);
    QObject::connect(&supervisor, &Supervisor::portChanged, &logPort);
    QObject::connect(&supervisor, &Supervisor::logFileChanged,
                     [](const QString &path) { qCInfo(lcStatus).noquote() << LogFileLine(path); });
    QObject::connect(&supervisor, &Supervisor::countersChanged,
                     [last = supervisor.Status().counters](const CycleCounters &counters) mutable {
                         for (const QString &line : CounterLines(counters, last))
                             qCInfo(lcStatus).noquote() << line;
                         last = counters;
                     });
    QObject::connect(&supervisor, &Supervisor::runStateChanged,
                     [](RunState state) { qCInfo(lcStatus).noquote() << RunStateLine(state); });
    QObject::connect(&supervisor, &Supervisor::cycleStepChanged,
                     [](CycleStep step) { qCDebug(lcStatusStep).noquote() << CycleStepLine(step); });
    QObject::connect(&supervisor, &Supervisor::warning,
                     [](const QString &text) { qCWarning(lcStatus).noquote() << text; });
    QObject::connect(&supervisor, &Supervisor::information,
                     [](const QString &text) { qCInfo(lcStatus).noquote() << text; });
    QObject::connect(&supervisor, &Supervisor::waitingForModules, [](std::chrono::milliseconds wait) {
        // The wait is printed in seconds, so 5000 ms becomes 5.
        qCInfo(lcStatus).noquote() << QStringLiteral("modules started: they are given %1 s before the system starts")
                                          .arg(static_cast<double>(wait.count()) / 1000.0);
    });
    if (!options.quiet) {
        QObject::connect(&supervisor, &Supervisor::valuesRefreshed, [&supervisor] {
            // The stream is made on the first refresh and then reused.
            static QTextStream out(stdout);
            if (const QString line = currentValuesLine(supervisor); !line.isEmpty())
                out << line << Qt::endl;
        });
    }
    const SupervisorStatus &status = supervisor.Status();
    qCInfo(lcStatus).noquote() << LogFileLine(status.logFile);
    qCInfo(lcStatus).noquote() << StartedLine(status.started);
    qCInfo(lcStatus).noquote() << RunStateLine(status.runState);

    QSocketNotifier notifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char c = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[1], &c, 1);
        // The supervisor shuts down before exit(0) makes exec return 0.
        qCInfo(lcStatus) << "signal" << int(c) << "received: stopping";
        supervisor.ShutDown();
        QCoreApplication::exit(0);
    });

    supervisor.StartUp();
    // An unreadable settings file ends the run with 1 before the event loop starts.
    if (supervisor.SettingsFileState().Unusable()) {
        qCCritical(lcStatus).noquote() << "nothing to run: the settings file cannot be read";
        return 1;
    }
    // Without both options the process still enters the event loop and waits for a signal.
    if (!supervisor.AutoStart() || !supervisor.AutoLoad())
        qCInfo(lcStatus) << "AutoLoad and AutoStart are not both set: the system stays stopped";
    return QCoreApplication::exec();
}

} // namespace zelvanor
