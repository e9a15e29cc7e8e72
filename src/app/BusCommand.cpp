#include "app/BusCommand.h"

#include "bus/ModuleProtocol.h"
#include "common/NumberText.h"
#include "settings/SettingsFile.h"
#include "system/SystemModel.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextStream>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace zelvanor {

namespace {

enum Exit { kOk = 0, kNoAnswer = 1, kBadUse = 2 };

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

const char *kindWord(std::uint16_t serial)
{
    switch (KindOfSerial(serial)) {
    case DeviceKind::PowerModule:
        return "power";
    case DeviceKind::RoomUnit:
        return "room";
    default:
        return "other";
    }
}

// "--a", "--a and --b", "--a, --b and --c".
QString joinedOptions(const QStringList &names)
{
    QStringList options;
    for (const QString &n : names)
        options << QStringLiteral("--") + n;
    if (options.size() <= 1)
        return options.join(QString());
    return options.mid(0, options.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + options.last();
}

// What the command line asks for, checked as a whole so that every problem is told at once.
struct BusRequest {
    QString command;
    QString port;
    std::uint16_t serial = 0;
    int address = 0;
    QString settingsPath;
    std::optional<TransmitterSwitch> transmitterSwitch;
};

QStringList checkModule(const QCommandLineParser &args, BusRequest &request)
{
    QStringList problems;
    if (args.isSet("serial")) {
        bool ok = false;
        const int serial = args.value("serial").toInt(&ok);
        if (!ok || serial < 0 || serial > 65535) {
            problems << QStringLiteral("--serial needs a serial number, got \"%1\"").arg(args.value("serial"));
        } else if (KindOfSerial(static_cast<std::uint16_t>(serial)) == DeviceKind::Other) {
            problems << QStringLiteral("serial number %1 is neither a power module (256..16383) nor a room unit "
                                       "(16384..32767)")
                            .arg(serial);
        }
        request.serial = static_cast<std::uint16_t>(serial);
    }
    if (args.isSet("address")) {
        bool ok = false;
        request.address = args.value("address").toInt(&ok);
        if (!ok || request.address < 1 || request.address > 2000)
            problems
                << QStringLiteral("--address needs an address number 1..2000, got \"%1\"").arg(args.value("address"));
    }
    return problems;
}

// The settings file of --dir: an explicit directory must hold one; the current directory
// may lack it (then every port has its defaults), but not hide it.
QStringList checkSettings(const QCommandLineParser &args, BusRequest &request)
{
    const QString dir = QDir(args.value("dir")).absolutePath();
    request.settingsPath = SettingsFile::PathIn(dir);
    const QString shown = QDir::toNativeSeparators(request.settingsPath);
    if (!QFileInfo::exists(request.settingsPath)) {
        if (args.isSet("dir"))
            return {QStringLiteral("no settings file \"%1\" (--dir %2)").arg(shown, args.value("dir"))};
        return {};
    }
    QFile file(request.settingsPath);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read settings file \"%1\": %2").arg(shown, file.errorString())};
    return {};
}

QStringList checkTransmitterSwitch(const QCommandLineParser &args, BusRequest &request)
{
    if (!args.isSet("transmitter-switch"))
        return {};
    const QString text = args.value("transmitter-switch").trimmed().toLower();
    if (text == QLatin1String("rts"))
        request.transmitterSwitch = TransmitterSwitch::Rts;
    else if (text == QLatin1String("none"))
        request.transmitterSwitch = TransmitterSwitch::None;
    else
        return {
            QStringLiteral("--transmitter-switch takes rts or none, got \"%1\"").arg(args.value("transmitter-switch"))};
    return {};
}

// The device and the transmitter switching of the port, as the program itself would use it.
PortConfig portConfig(const BusRequest &request)
{
    PortConfig config = PortConfigFromSettings(SettingsFile(request.settingsPath), request.port);
    if (request.transmitterSwitch)
        config.transmitterSwitch = *request.transmitterSwitch;
    // A pseudo-terminal has no modem lines to switch.
    if (IsPseudoTerminalPath(config.devicePath))
        config.transmitterSwitch = TransmitterSwitch::None;
    return config;
}

QString describe(const QString &port, const PortConfig &config)
{
    const QString transmitter = config.transmitterSwitch == TransmitterSwitch::Rts
                                    ? QStringLiteral("transmitter switched by RTS")
                                    : QStringLiteral("transmitter not switched");
    if (config.devicePath == port)
        return QStringLiteral("%1 (%2)").arg(port, transmitter);
    return QStringLiteral("%1 (%2, %3)").arg(port, QDir::toNativeSeparators(config.devicePath), transmitter);
}

// A model of one module (serial number and address number), as the service tool
// builds it before talking to a module it has not scanned.
bool singleModule(SystemModel &system, const BusRequest &request)
{
    system.ReplaceDeviceTable({request.serial});
    int bad = -1;
    return system.AssignAddresses({QString::number(request.address)}, {QString()}, bad);
}

QString counted(int n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

int scan(SystemModel &system)
{
    // A scan takes seconds per module: on a terminal, say how far it is; into a file or a
    // pipe, say nothing.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    ScanObserver observer;
    if (terminal) {
        observer = [](const ScanProgress &p) {
            err() << "\rzelvanor bus: scanning, " << counted(p.queries, "query", "queries") << ", "
                  << counted(p.found, "module", "modules") << " found";
            err().flush();
        };
    }
    system.ScanBus(observer);
    if (terminal) {
        err() << '\n';
        err().flush();
    }
    std::vector<std::uint16_t> serials;
    int count = 0;
    system.SerialTable(serials, count);
    for (std::uint16_t s : serials)
        out() << s << ' ' << kindWord(s) << '\n';
    return kOk;
}

const char *statusText(ModuleStatus status)
{
    switch (status) {
    case ModuleStatus::BootLoader:
        return "Boot loader";
    case ModuleStatus::Application:
        return "Application";
    case ModuleStatus::NotResponding:
        break;
    }
    return "Not respond";
}

int status(SystemModel &system)
{
    const auto result = static_cast<ModuleStatus>(system.CheckStatus(0));
    out() << statusText(result) << '\n';
    return result == ModuleStatus::NotResponding ? kNoAnswer : kOk;
}

int versions(SystemModel &system)
{
    QString bootLoader, application;
    if (!system.ReadSoftwareVersion(0, bootLoader, application)) {
        err() << "zelvanor bus: the module did not answer the version request\n";
        return kNoAnswer;
    }
    out() << application << ' ' << bootLoader << '\n';
    return kOk;
}

int read(SystemModel &system, const BusRequest &request)
{
    system.ReadDevices();
    const ReadSummary summary = system.LastReadSummary();
    if (!summary.shortAnswers.empty()) {
        const ShortAnswer &a = summary.shortAnswers.front();
        err() << "zelvanor bus: module " << request.serial << " at address " << request.address
              << " sent a short answer: " << a.words << " of the " << a.needed
              << " words of a read answer; nothing was read\n";
        return kNoAnswer;
    }
    const std::uint16_t base = system.DeviceAddress(0);
    bool found = false;
    if (system.FailureCount(base, found) != 0 || !found) {
        err() << "zelvanor bus: the module did not answer the read request\n";
        return kNoAnswer;
    }
    const int last = KindOfSerial(request.serial) == DeviceKind::PowerModule
                         ? static_cast<int>(PowerModuleChannel::Temperature3)
                         : static_cast<int>(RoomUnitChannel::SwitchedSetValue);
    const QChar separator = DefaultDecimalSeparator();
    for (int channel = 1; channel <= last; ++channel) {
        const double v = system.ChannelValue(static_cast<std::uint16_t>(base + channel), 0, found);
        out() << channel << ' ' << FormatReal(v, separator) << '\n';
    }
    return kOk;
}

void describeOptions(QCommandLineParser &args)
{
    args.setApplicationDescription(
        QStringLiteral("Module commands on the bus. Commands and the options each needs:\n"
                       "  scan      --port PORT\n"
                       "            find every module; prints <serial> <power|room|other> per device\n"
                       "            (and its progress, when standard error is a terminal)\n"
                       "  status    --port PORT --serial S --address N\n"
                       "            prints \"Not respond\", \"Boot loader\" or \"Application\"\n"
                       "  versions  --port PORT --serial S --address N\n"
                       "            prints <application version> <boot loader version>\n"
                       "  read      --port PORT --serial S --address N\n"
                       "            reads the module once; prints <channel> <value> per channel\n"
                       "Every command also takes --dir DIR and --transmitter-switch rts|none.\n"
                       "Exit status: 0 done; 1 the module did not answer, or answered short;\n"
                       "2 a bad or missing option, or the port did not open."));
    args.addHelpOption();
    args.addPositionalArgument(QStringLiteral("command"), QStringLiteral("scan, status, versions or read"));
    args.addOption({QStringLiteral("port"),
                    QStringLiteral("COM1..COM9 (the device [Ports] of the settings file names for it) or a device "
                                   "path."),
                    QStringLiteral("PORT")});
    args.addOption({QStringLiteral("serial"),
                    QStringLiteral("Serial number of the module: power module 256..16383, room unit 16384..32767."),
                    QStringLiteral("S")});
    args.addOption(
        {QStringLiteral("address"), QStringLiteral("Address number of the module, 1..2000."), QStringLiteral("N")});
    args.addOption({QStringLiteral("dir"),
                    QStringLiteral("Program directory whose Zelvanor.ini gives [Ports] and TransmitterSwitch "
                                   "(default: the current directory)."),
                    QStringLiteral("DIR"), QDir::currentPath()});
    args.addOption({QStringLiteral("transmitter-switch"),
                    QStringLiteral("How the RS-485 converter's transmitter is switched: rts (by the RTS line) or none "
                                   "(the adapter switches by itself). Default: TransmitterSwitch of the settings file, "
                                   "else rts. A pseudo-terminal is never switched."),
                    QStringLiteral("rts|none")});
}

// The request, or the exit status of a refusal already told.
std::optional<BusRequest> parseRequest(const QStringList &arguments, int &exitStatus)
{
    QCommandLineParser args;
    describeOptions(args);
    exitStatus = kBadUse;
    if (!args.parse(arguments)) {
        err() << "zelvanor bus: " << args.errorText() << '\n';
        return std::nullopt;
    }
    if (args.isSet("help")) {
        out() << args.helpText();
        exitStatus = kOk;
        return std::nullopt;
    }
    static const QStringList kCommands{"scan", "status", "versions", "read"};
    const QStringList positional = args.positionalArguments();
    BusRequest request;
    request.command = positional.value(0);
    if (positional.size() != 1 || !kCommands.contains(request.command)) {
        if (positional.size() > 1 || !request.command.isEmpty())
            err() << "zelvanor bus: unknown command \"" << positional.join(' ') << "\"; ";
        else
            err() << "zelvanor bus: ";
        err() << "give one command of: " << kCommands.join(", ") << '\n';
        return std::nullopt;
    }
    QStringList needed{"port"};
    if (request.command != "scan")
        needed << "serial"
               << "address";
    QStringList missing;
    for (const QString &option : needed) {
        if (!args.isSet(option))
            missing << option;
    }
    QStringList problems;
    if (!missing.isEmpty())
        problems << QStringLiteral("missing %1").arg(joinedOptions(missing));
    if (request.command != "scan")
        problems << checkModule(args, request);
    problems << checkTransmitterSwitch(args, request) << checkSettings(args, request);
    if (!problems.isEmpty()) {
        for (const QString &p : problems)
            err() << "zelvanor bus " << request.command << ": " << p << '\n';
        err() << "(see zelvanor bus --help)\n";
        return std::nullopt;
    }
    request.port = args.value("port");
    return request;
}

} // namespace

int RunBusCommand(const QStringList &arguments)
{
    int exitStatus = kBadUse;
    const std::optional<BusRequest> request = parseRequest(arguments, exitStatus);
    if (!request)
        return exitStatus;
    // The scan's own progress says what its log lines would; warnings still show, and
    // QT_LOGGING_RULES can bring the rest back.
    QLoggingCategory::setFilterRules(QStringLiteral("zelvanor.bus.info=false"));

    // The protocol's pauses; ZELVANOR_PACING_SCALE shortens them for tests on a simulator.
    LinkEnvironment link = LinkEnvironment::Default();
    bool scaled = false;
    const double scale = qEnvironmentVariable("ZELVANOR_PACING_SCALE").toDouble(&scaled);
    if (scaled && scale > 0 && scale <= 1)
        link.pacing = link.pacing.Scaled(scale);
    const PortConfig config = portConfig(*request);
    link.resolvePort = [config](const QString &) { return config; };
    SystemModel system(link);
    if (request->command != "scan" && !singleModule(system, *request))
        return kBadUse;
    system.SelectPortName(request->port);
    if (!system.OpenPort()) {
        err() << "zelvanor bus: port " << describe(request->port, config)
              << " did not open: " << system.LastPortOpenResult().message << '\n';
        return kBadUse;
    }
    int result = kOk;
    if (request->command == "scan")
        result = scan(system);
    else if (request->command == "status")
        result = status(system);
    else if (request->command == "versions")
        result = versions(system);
    else
        result = read(system, *request);
    system.ClosePort();
    out().flush();
    return result;
}

} // namespace zelvanor
