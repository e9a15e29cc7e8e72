// Zelvanor: heating supervision of an apartment building.
#include "app/BusCommand.h"
#include "app/Demo.h"
#include "app/Gui.h"
#include "app/Headless.h"
#include "app/LogCommand.h"
#include "app/SetPassword.h"

#include <QApplication>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTextStream>

#include <csignal>
#include <cstring>
#include <memory>

namespace {

// Prints the reason and a pointer to the help on standard error, and returns 2.
int usage(const QString &why)
{
    QTextStream(stderr) << "zelvanor: " << why << "\n(see zelvanor --help)\n";
    return 2;
}

// Without a display Qt ends the program with advice to reinstall it; say what is wrong
// instead, and how to run without one. A platform chosen explicitly is left to Qt.
bool displayMissing(int argc, char **argv)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    for (int i = 1; i < argc; ++i) {
        // Both the "-platform NAME" and "-platform=NAME" forms count as a platform chosen by the
        // user.
        if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
            return false;
    }
    // A display is missing only when all three variables are empty, so a set QT_QPA_PLATFORM also
    // counts as a chosen platform.
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return false;
#endif
}

// An argument as a shell takes it back.
QString shellWord(const QString &word)
{
    // A word made only of these characters needs no quoting in a shell.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=,+@%-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    // Any other word is single-quoted, and each ' inside it is written as '\'' (close the quote,
    // add an escaped quote, reopen), so it's becomes 'it'\''s'.
    return QLatin1Char('\'') + QString(word).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

int noDisplay(int argc, char **argv)
{
    QString arguments;
    // Each argument after the program name is quoted for the shell, so the suggested commands can
    // be pasted as they are.
    for (int i = 1; i < argc; ++i)
        arguments += QLatin1Char(' ') + shellWord(QString::fromLocal8Bit(argv[i]));
    QTextStream(stderr) << "zelvanor: no display to open the windows on (neither DISPLAY nor WAYLAND_DISPLAY is "
                           "set).\n"
                        << "  Run without windows:      zelvanor --headless" << arguments << '\n'
                        << "  Or in a virtual display:  xvfb-run -a zelvanor" << arguments << '\n';
    return 2;
}

// The windows need a QApplication and a display; the bus commands, --headless,
// --set-password, --help and --version run on a QCoreApplication without one.
bool wantsWindows(int argc, char **argv)
{
    // "bus" or "log" as the first argument never opens windows. After that, any of the listed
    // options anywhere turns windows off, so "zelvanor --dir x --version" runs without a display.
    bool windows = !(argc >= 2 && (std::strcmp(argv[1], "bus") == 0 || std::strcmp(argv[1], "log") == 0));
    for (int i = 1; i < argc; ++i) {
        for (const char *option :
             {"--headless", "--set-password", "--help", "--help-all", "-h", "-?", "--version", "-v"})
            windows = windows && std::strcmp(argv[i], option) != 0;
    }
    return windows;
}

std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv, bool windows)
{
    // QApplication is built only when windows are wanted, and everything else runs on the lighter
    // QCoreApplication.
    if (windows)
        return std::make_unique<QApplication>(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
#ifdef SIGXFSZ
    // A file size limit then fails the write (EFBIG), which the log reports and takes back,
    // instead of ending the program in the middle of a record.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Checked before any application object is built, because a QApplication without a display
    // would end the program on its own terms.
    const bool windows = wantsWindows(argc, argv);
    if (windows && displayMissing(argc, argv))
        return noDisplay(argc, argv);
    const std::unique_ptr<QCoreApplication> application = makeApplication(argc, argv, windows);
    QCoreApplication &app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("zelvanor"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.5"));
    QStringList args = QCoreApplication::arguments();
    // The subcommands are dispatched before this parser is set up, so their options never reach
    // it. Removing the command word leaves the program name followed by the subcommand's own
    // arguments.
    if (args.size() >= 2 && args.at(1) == QLatin1String("bus")) {
        args.removeAt(1);
        return zelvanor::RunBusCommand(args);
    }
    if (args.size() >= 2 && args.at(1) == QLatin1String("log")) {
        args.removeAt(1);
        return zelvanor::RunLogCommand(args);
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Supervises and controls the heating of an apartment building.\n"
        "  zelvanor [--dir DIR]                                       the main window\n"
        "  zelvanor --demo [--dir DIR] [--sample-period SECONDS]      the main window on the simulated building\n"
        "  zelvanor --headless [--dir DIR] [--sample-period SECONDS]   run without a display\n"
        "  zelvanor --headless --demo [--dir DIR]                     run the simulated building\n"
        "  zelvanor --set-password [--dir DIR]                        store the operator password\n"
        "  zelvanor bus <scan|status|versions|read> --port PORT ...    module commands (bus --help)\n"
        "  zelvanor log export FILE [--from DATE] [--to DATE] ...     a log as CSV (log --help)"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("headless"), QStringLiteral("Run without a display.")});
    parser.addOption({QStringLiteral("demo"),
                      QStringLiteral("Start the simulated building and write a demonstration configuration into DIR "
                                     "(a new or empty directory, or one an earlier --demo made; default: "
                                     "zelvanor-demo in the current directory).")});
    parser.addOption({QStringLiteral("dir"),
                      QStringLiteral("Program directory (settings file, LogData); default: the current directory."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("sample-period"),
                      QStringLiteral("Seconds between cycles (default 60; shorter for demonstrations and tests)."),
                      QStringLiteral("SECONDS"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("set-password"), QStringLiteral("Ask for the operator password and store it.")});
    parser.addOption(
        {QStringLiteral("quiet"), QStringLiteral("With --headless: no line of current values after each cycle.")});
    // process() handles --help, --version and unknown options itself and ends the program for
    // them.
    parser.process(app);

    const bool demo = parser.isSet("demo");
    // The directory is --dir if given, else "zelvanor-demo" under the current directory with
    // --demo, else the current directory itself.
    const QString dir = parser.isSet("dir") ? QDir(parser.value("dir")).absolutePath()
                        : demo              ? QDir::current().absoluteFilePath(QStringLiteral("zelvanor-demo"))
                                            : QDir::currentPath();
    // --set-password is handled before the --sample-period check, so a bad period cannot block it.
    if (parser.isSet("set-password"))
        return zelvanor::RunSetPassword(dir);

    bool ok = false;
    // When --sample-period is not given, its default "60" is parsed.
    const double seconds = parser.value("sample-period").toDouble(&ok);
    // Written so that NaN fails it too.
    if (!ok || !(seconds >= 0.05 && seconds <= 3600))
        return usage(QStringLiteral("--sample-period needs seconds between 0.05 and 3600, got \"%1\"")
                         .arg(parser.value("sample-period")));
    if (demo) {
        // The demonstration directory is prepared before either the windowed or the headless run,
        // and a refusal exits with 2.
        if (const zelvanor::FileResult prepared = zelvanor::DemoBuilding::PrepareDirectory(dir); !prepared)
            return usage(prepared.message);
    }
    if (!parser.isSet("headless")) {
        zelvanor::GuiOptions gui;
        gui.programDir = dir;
        // The seconds are truncated to whole milliseconds, so 0.05 gives 50 ms and 2.5 gives 2500
        // ms.
        gui.samplePeriod = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        gui.demo = demo;
        return zelvanor::RunGui(gui);
    }

    zelvanor::HeadlessOptions options;
    options.programDir = dir;
    options.samplePeriod = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    options.demo = demo;
    // --quiet is passed only to the headless run; the windowed run ignores it.
    options.quiet = parser.isSet("quiet");
    return zelvanor::RunHeadless(options);
}
