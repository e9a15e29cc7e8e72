// zelvanor-sim: a simulated building on a pseudo-terminal. The first line of stdout is
// the device to open, then one line per module; diagnostics go to stderr. Runs until
// SIGTERM or SIGINT.
#include "sim/SimBuilding.h"
#include "sim/SimBuildingSetup.h"
#include "sim/SimPtyServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <pthread.h>

using namespace zelvanor;

namespace {

int Fail(const QString &message)
{
    // Messages go to stderr so that stdout carries only the device path and the module lines; 2
    // becomes main's exit status.
    std::fprintf(stderr, "zelvanor-sim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Blocked before any thread starts, so every thread leaves them to sigwait below.
    sigset_t stopSignals;
    // Because these signals stay blocked, one sent while options are still being read stays
    // pending and ends sigwait at once.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated power modules and room units on a pseudo-terminal.\n"
        "Prints the pseudo-terminal's path, then one line per module: <kind> <serial> <address number>.\n"
        "Without --module and --config a default building of 2 power modules and 3 room units runs."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("module"),
                      QStringLiteral("Adds a module, KIND:SERIAL:ADDRESS[:OPTION]... with KIND power or room and "
                                     "OPTIONs boot, link=POWER_SERIAL (room heated by that power module), "
                                     "inner=DEGC, bl=A.B, app=A.B.C, short=N (answer frames carry only their first N "
                                     "words). Repeatable."),
                      QStringLiteral("module")});
    parser.addOption({QStringLiteral("config"),
                      QStringLiteral("Reads modules from a file, one module as for --module per line, # comments."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("outer"), QStringLiteral("Outer temperature in degC (default 0)."),
                      QStringLiteral("degc"), QStringLiteral("0")});
    // parse, unlike process, never exits by itself, so --help is handled below with status 0 and
    // errors go through Fail with 2.
    if (!parser.parse(app.arguments()))
        return Fail(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return Fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    std::vector<SimModuleSetup> modules;
    QString error;
    // Every --config file is read into the same list, in the order given, before any --module is
    // added.
    for (const QString &path : parser.values(QStringLiteral("config"))) {
        if (!SimBuildingSetup::ReadConfigFile(path, modules, error))
            return Fail(error);
    }
    for (const QString &text : parser.values(QStringLiteral("module"))) {
        const auto setup = SimBuildingSetup::ParseModule(text, error);
        if (!setup)
            return Fail(error);
        modules.push_back(*setup);
    }
    // The default building runs only when neither option was given; with just --outer 5 it runs
    // the default building at 5 degC outside.
    if (!parser.isSet(QStringLiteral("config")) && !parser.isSet(QStringLiteral("module")))
        modules = SimBuildingSetup::DefaultBuilding();
    // Checked as a whole after the default is chosen, so clashes between file lines and --module
    // options are caught too.
    if (!SimBuildingSetup::Check(modules, error))
        return Fail(error);
    bool outerOk = false;
    // The option defaults to "0", so a run without --outer parses to 0; text such as "warm" ends
    // with status 2.
    const double outer = parser.value(QStringLiteral("outer")).toDouble(&outerOk);
    if (!outerOk)
        return Fail(QStringLiteral("not a temperature: %1").arg(parser.value(QStringLiteral("outer"))));

    SimBuilding building(modules);
    building.SetOuterTemperature(outer);
    // Declared after building, so it is destroyed first and its destructor stops the thread while
    // the building still exists.
    SimPtyServer server(building);
    if (!server.Start())
        return Fail(server.LastError());

    // The first stdout line is the device a client opens. The flush below makes the lines reach a
    // reader on a pipe before main waits, since stdout to a pipe is fully buffered.
    std::printf("%s\n", qPrintable(server.SlavePath()));
    for (const auto &m : modules)
        std::printf("%s\n", qPrintable(SimBuildingSetup::Describe(m)));
    std::fflush(stdout);
    std::fprintf(stderr, "zelvanor-sim: serving %zu modules on %s\n", modules.size(), qPrintable(server.SlavePath()));

    int signal = 0;
    // Blocks the main thread until SIGTERM or SIGINT; signal receives its number for the message
    // below.
    sigwait(&stopSignals, &signal);
    server.Stop();
    std::fprintf(stderr, "zelvanor-sim: stopped by signal %d\n", signal);
    return 0;
}
