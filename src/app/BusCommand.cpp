/*
 * Runs the bus commands of the command line. parseRequest builds a QCommandLineParser from the
 * command specs, joins the positional words into a command name, and checks needed, stray and
 * malformed options together, printing every problem before refusing. RunBusCommand then fixes the
 * port configuration and the pacing into a LinkEnvironment and handles assign on table files
 * without the bus. For every other command it builds a SystemModel, narrows it to one module at
 * index 0 when --serial and --address are both given, opens the port, dispatches to one command
 * function and closes the port. Each command function returns an Exit value, the exit status the
 * help text describes.
 */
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

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <unistd.h>

namespace zelvanor {

namespace {

// kOk, kNoAnswer and kBadUse are the 0, 1 and 2 listed under "Exit status" in the help text.
enum Exit { kOk = 0, kNoAnswer = 1, kBadUse = 2 };

QTextStream &out()
{
    // Created on first use and shared by every command. QTextStream buffers, so progress lines
    // flush err() themselves, and RunBusCommand flushes out() at the end.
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
    // The words scan prints after each serial; a serial in neither range prints "other".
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
    // An empty list gives an empty string; the callers pass only non-empty lists.
    QStringList options;
    for (const QString &n : names)
        options << QStringLiteral("--") + n;
    if (options.size() <= 1)
        return options.join(QString());
    return options.mid(0, options.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + options.last();
}

// What the command line asks for, checked as a whole so that every problem is told at once.
struct BusRequest {
    // Matched against the positional words joined by one space, so "safety get" arrives as two
    // words.
    QString command; // "safety get", "table merge" ... for the two-word commands
    QString port;
    // Filled only when --serial was given; checkModule stores it even when it reports a problem,
    // but any problem discards the whole request.
    std::uint16_t serial = 0;
    int address = 0;
    // Only then does RunBusCommand reduce the model to that one module, at index 0.
    bool oneModule = false; // --serial and --address given
    QString settingsPath;
    // Empty when --transmitter-switch is absent, so the settings file decides.
    std::optional<TransmitterSwitch> transmitterSwitch;
    QString image;
    QString table;
    QString from;
    QString out;
    QString name;
    // Empty when --name is absent; assign then keeps the name the table already has.
    std::optional<QString> newName;
    // Filled only by --values, in the order A..F.
    std::array<std::int16_t, 6> safety{};
};

// What each command needs and what it may take besides --dir and --transmitter-switch.
struct CommandSpec {
    // Must equal the positional words joined by one space.
    const char *name;
    // Option names without dashes. Every name in needed or optional must be a key of kValueNames
    // in optionsText, whose at() throws std::out_of_range on an unknown one.
    QStringList needed;
    QStringList optional;
    const char *usage; // the lines of the overview, from the second on
};

const std::vector<CommandSpec> &commandSpecs()
{
    // Built once on first use; findSpec returns pointers into it, and those stay valid for the
    // whole run.
    static const std::vector<CommandSpec> specs = {
        {"scan",
         {"port"},
         {},
         "find every module; prints <serial> <power|room|other> per device\n"
         "(and its progress, when standard error is a terminal)"},
        {"status", {"port", "serial", "address"}, {}, "prints \"Not respond\", \"Boot loader\" or \"Application\""},
        {"versions", {"port", "serial", "address"}, {}, "prints <application version> <boot loader version>"},
        {"read", {"port", "serial", "address"}, {}, "reads the module once; prints <channel> <value> per channel"},
        {"assign",
         {"table"},
         {"serial", "address", "name", "from"},
         "gives modules of a system table file their address numbers: one module by\n"
         "--serial S --address N [--name TEXT], or every module by serial number from\n"
         "the table file --from FILE; writes TABLE back; no bus"},
        {"program",
         {"port", "serial", "address", "image"},
         {},
         "sends the module into service mode and programs the image FILE through its\n"
         "boot loader (progress on a terminal); the module stays in its boot loader"},
        {"safety get", {"port", "serial", "address"}, {}, "prints the power module's six safety values"},
        {"safety set",
         {"port", "serial", "address", "values"},
         {},
         "writes the six safety values A,B,C,D,E,F and reads them back"},
        {"service-mode",
         {"port"},
         {"serial", "address", "table"},
         "sends one module (or, without --serial, every module) into service mode and\n"
         "prints its status (with --table, the status of every module of TABLE)"},
        {"run-application",
         {"port"},
         {"serial", "address", "table"},
         "starts the application of one module (or every module), waits for it to start\n"
         "and prints its status (with --table, the status of every module of TABLE)"},
        {"table save", {"port", "out"}, {}, "scans the bus and writes the modules found as a new system table FILE"},
        {"table merge",
         {"port", "table", "out"},
         {},
         "scans the bus, gives the modules found the settings of TABLE by serial number\n"
         "and writes the result to FILE; prints <serial> <address number> <name> per entry"},
    };
    return specs;
}

const CommandSpec *findSpec(const QString &command)
{
    // Linear search; an unknown or empty command gives nullptr.
    for (const CommandSpec &spec : commandSpecs()) {
        if (command == QLatin1String(spec.name))
            return &spec;
    }
    return nullptr;
}

QString optionsText(const CommandSpec &spec)
{
    // The placeholder shown after each option in the overview, e.g. "--serial S".
    static const std::map<QString, QString> kValueNames = {
        {"port", "PORT"}, {"serial", "S"}, {"address", "N"}, {"image", "FILE"},         {"table", "TABLE"},
        {"from", "FILE"}, {"out", "FILE"}, {"name", "TEXT"}, {"values", "A,B,C,D,E,F"},
    };
    QStringList parts;
    for (const QString &o : spec.needed)
        parts << QStringLiteral("--%1 %2").arg(o, kValueNames.at(o));
    for (const QString &o : spec.optional)
        parts << QStringLiteral("[--%1 %2]").arg(o, kValueNames.at(o));
    return parts.join(QLatin1Char(' '));
}

QStringList checkModule(const QCommandLineParser &args, BusRequest &request)
{
    QStringList problems;
    // assign is left out here because checkFilesAndValues applies its own pairing rule to it.
    if (args.isSet("serial") != args.isSet("address") && request.command != "assign")
        problems << QStringLiteral("--serial and --address go together");
    request.oneModule = args.isSet("serial") && args.isSet("address");
    if (args.isSet("serial")) {
        bool ok = false;
        const int serial = args.value("serial").toInt(&ok);
        // Parsed as int so that negative or too large input is reported instead of wrapping. The
        // kind check then rejects serials outside both module ranges, e.g. 100 or 40000.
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
        // A missing, non-numeric or out-of-range value fails the same test: toInt gives ok false
        // or a value outside 1..2000.
        if (!ok || request.address < 1 || request.address > 2000)
            problems
                << QStringLiteral("--address needs an address number 1..2000, got \"%1\"").arg(args.value("address"));
    }
    // Checked for "safety get" and "safety set" alike, so a room unit is refused before the bus is
    // touched.
    if (request.command.startsWith("safety") && args.isSet("serial") &&
        KindOfSerial(request.serial) == DeviceKind::RoomUnit)
        problems << QStringLiteral("serial number %1 is a room unit; only power modules keep safety values")
                        .arg(request.serial);
    return problems;
}

// The files and values of the commands that take them.
QStringList checkFilesAndValues(const QCommandLineParser &args, BusRequest &request)
{
    QStringList problems;
    // Each file is opened here only to prove it can be read, and QFile closes it when the lambda
    // returns. The path is stored even when the open fails, which still counts as a problem.
    auto readable = [&](const char *option, QString &path) {
        if (!args.isSet(option))
            return;
        path = args.value(option);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            problems << QStringLiteral("cannot read --%1 \"%2\": %3").arg(option, path, file.errorString());
    };
    readable("image", request.image);
    readable("table", request.table);
    readable("from", request.from);
    if (args.isSet("out"))
        request.out = args.value("out");
    if (args.isSet("name"))
        request.newName = args.value("name");
    // service-mode and run-application report either one module or a table's modules, not both.
    if ((request.command == "service-mode" || request.command == "run-application") && request.oneModule &&
        args.isSet("table"))
        problems << QStringLiteral("give either --serial S --address N or --table TABLE");
    // Exactly one of the two ways. With neither, false equals false; with both, true equals true;
    // either way it is a problem.
    if (request.command == "assign" && args.isSet("from") == request.oneModule)
        problems << QStringLiteral("give either --serial S --address N or --from FILE");
    if (request.command == "assign" && args.isSet("from") && (args.isSet("serial") || args.isSet("name")))
        problems << QStringLiteral("--from takes no --serial, --address or --name");
    // "1,2,3" has three parts, so allNumbers starts false and the loop never runs. Otherwise the
    // loop stops at the first part that is not a number in the int16 range.
    if (args.isSet("values")) {
        const QStringList parts = args.value("values").split(QLatin1Char(','));
        bool allNumbers = parts.size() == 6;
        for (int i = 0; allNumbers && i < 6; ++i) {
            bool ok = false;
            const int v = parts[i].trimmed().toInt(&ok);
            allNumbers = ok && v >= -32768 && v <= 32767;
            request.safety[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v);
        }
        if (!allNumbers)
            problems << QStringLiteral("--values needs six numbers -32768..32767 joined by commas, got \"%1\"")
                            .arg(args.value("values"));
    }
    return problems;
}

// The settings file of --dir: an explicit directory must hold one; the current directory
// may lack it (then every port has its defaults), but not hide it.
QStringList checkSettings(const QCommandLineParser &args, BusRequest &request)
{
    // --dir defaults to the current path in describeOptions, so a value is always present; isSet
    // tells an explicit --dir from that default.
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
    // Trimmed and lower-cased, so " RTS " is taken as rts.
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
    // The settings file comes first, then --transmitter-switch overrides it, and a pseudo-terminal
    // path overrides both.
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
    // A port given as a path shows once; a name the settings file maps to a device shows the
    // device as well.
    if (config.devicePath == port)
        return QStringLiteral("%1 (%2)").arg(port, transmitter);
    return QStringLiteral("%1 (%2, %3)").arg(port, QDir::toNativeSeparators(config.devicePath), transmitter);
}

// A model of one module (serial number and address number), as the service tool
// builds it before talking to a module it has not scanned.
bool singleModule(SystemModel &system, const BusRequest &request)
{
    // One serial with its address number and an empty name. That is why every single-module
    // command below addresses index 0.
    system.ReplaceDeviceTable({request.serial});
    int bad = -1;
    return system.AssignAddresses({QString::number(request.address)}, {QString()}, bad);
}

QString counted(int n, const char *one, const char *many)
{
    // counted(1, "query", "queries") gives "1 query"; counted(3, ...) gives "3 queries".
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

int scan(SystemModel &system)
{
    // A scan takes seconds per module: on a terminal, say how far it is; into a file or a
    // pipe, say nothing.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    ScanObserver observer;
    if (terminal) {
        // The leading \r rewrites the same terminal line on each progress call; the newline after
        // ScanBus ends it.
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
    // Prints every serial the scan found, one per line, with its kind word.
    system.SerialTable(serials, count);
    for (std::uint16_t s : serials)
        out() << s << ' ' << kindWord(s) << '\n';
    return kOk;
}

const char *statusText(ModuleStatus status)
{
    // NotResponding, and any value outside the enum, fall through to "Not respond".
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
    // Exit 1 only when the module did not respond; a boot loader counts as an answer.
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
    // A short answer is reported before anything else, since no channel value came from it.
    if (!summary.shortAnswers.empty()) {
        const ShortAnswer &a = summary.shortAnswers.front();
        err() << "zelvanor bus: module " << request.serial << " at address " << request.address
              << " sent a short answer: " << a.words << " of the " << a.needed
              << " words of a read answer; nothing was read\n";
        return kNoAnswer;
    }
    // Channel addresses follow the module's base address, so channel c is read at base + c.
    const std::uint16_t base = system.DeviceAddress(0);
    bool found = false;
    // A non-zero failure count for the base address, or a base the model does not know, counts as
    // no answer.
    if (system.FailureCount(base, found) != 0 || !found) {
        err() << "zelvanor bus: the module did not answer the read request\n";
        return kNoAnswer;
    }
    // The last channel depends on the kind. Channels 1..last are printed with the locale's default
    // decimal separator.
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

// ---- the service commands -------------------------------------------------------------

const char *statusText(int status)
{
    // Clamped, so -1 prints "Not respond" and 5 prints "Application"; index 0 means no answer,
    // which reportStatus relies on.
    static const char *const kTexts[] = {"Not respond", "Boot loader", "Application"};
    return kTexts[std::clamp(status, 0, 2)];
}

// The status of one module, or of every module of a scan, one line each.
int reportStatus(SystemModel &system, const BusRequest &request)
{
    // One module is asked at index 0.
    if (request.oneModule) {
        const int status = system.CheckStatus(0);
        out() << statusText(status) << '\n';
        return status == 0 ? kNoAnswer : kOk;
    }
    // Every module: the status request needs the addresses, which only a table knows.
    if (request.table.isEmpty()) {
        out() << "sent to every module\n";
        return kOk;
    }
    // The table replaces the model's devices, so every entry is then asked by its index.
    if (const FileResult loaded = system.LoadTable(request.table); !loaded) {
        err() << "zelvanor bus: " << loaded.message << '\n';
        return kBadUse;
    }
    bool allAnswered = true;
    for (int i = 0; i < system.DeviceCount(); ++i) {
        const int status = system.CheckStatus(i);
        // One silent module is enough to make the exit status 1, though every line is still
        // printed.
        allAnswered = allAnswered && status != 0;
        out() << system.SerialNumber(i) << ' ' << statusText(status) << '\n';
    }
    return allAnswered ? kOk : kNoAnswer;
}

int serviceMode(SystemModel &system, const BusRequest &request)
{
    if (request.oneModule)
        system.EnterServiceMode(0);
    else
        system.EnterServiceModeAll();
    // Gives the module time to switch before its status is asked; ZELVANOR_PACING_SCALE can
    // shorten this wait.
    std::this_thread::sleep_for(system.Pacing().serviceModeWait);
    return reportStatus(system, request);
}

int runApplication(SystemModel &system, const BusRequest &request)
{
    if (request.oneModule)
        system.RunApplication(0);
    else
        system.RunApplicationAll();
    // The notice shows only on a terminal, because the wait below can be long.
    if (::isatty(STDERR_FILENO) == 1) {
        err() << "zelvanor bus: waiting for the application to start\n";
        err().flush();
    }
    std::this_thread::sleep_for(system.Pacing().applicationStartWait);
    return reportStatus(system, request);
}

int program(SystemModel &system, const BusRequest &request)
{
    const DeviceKind kind = KindOfSerial(request.serial);
    const qint64 capacity = SystemModel::ProgrammingImageCapacity(kind);
    // Checked before any bus traffic, so an oversized image sends nothing. checkFilesAndValues has
    // already opened the file once.
    const qint64 size = QFileInfo(request.image).size();
    if (size > capacity) {
        err() << "zelvanor bus program: the image \"" << request.image << "\" has " << size << " bytes; a "
              << (kind == DeviceKind::PowerModule ? "power module" : "room unit") << " takes at most " << capacity
              << " bytes; nothing was sent\n";
        return kBadUse;
    }
    system.EnterServiceMode(0);
    std::this_thread::sleep_for(system.Pacing().serviceModeWait);
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    int blocks = 0;
    bool openFailed = false;
    QString openFailure;
    // The callback records an open failure and, for each Sending step, the total block count.
    // p.block counts from 0, hence the + 1 in the shown number.
    system.ProgramDevice(0, request.image, request.image, [&](const ProgrammingProgress &p) {
        using Step = ProgrammingProgress::Step;
        if (p.step == Step::FileOpenFailed) {
            openFailed = true;
            openFailure = p.reason;
        }
        if (p.step != Step::Sending)
            return;
        // Stays 0 when no block was sent.
        blocks = p.blocks;
        if (terminal) {
            err() << "\rzelvanor bus: programming serial number " << request.serial << ", block " << p.block + 1
                  << " of " << p.blocks;
            err().flush();
        }
    });
    if (openFailed) {
        err() << "zelvanor bus program: cannot open the image \"" << request.image << "\": " << openFailure << '\n';
        return kBadUse;
    }
    // Waits after the last block before reporting; the module stays in its boot loader.
    std::this_thread::sleep_for(system.Pacing().afterProgrammingWait);
    if (terminal)
        err() << '\n';
    out() << "programmed " << blocks << " blocks\n";
    return kOk;
}

int safetyGet(SystemModel &system)
{
    // Fetching fills the model's copy first; SafetyValues then reads that copy into words.
    if (!system.FetchSafetyValues(0)) {
        err() << "zelvanor bus: the module did not answer the safety values request\n";
        return kNoAnswer;
    }
    std::int16_t words[6] = {};
    system.SafetyValues(0, words);
    for (int i = 0; i < 6; ++i)
        out() << words[i] << (i < 5 ? ' ' : '\n');
    return kOk;
}

int safetySet(SystemModel &system, const BusRequest &request)
{
    // The values go into the model first; SendSafetyValues writes them to the module and, as its
    // message says, fails when they do not read back the same.
    system.SetSafetyValues(0, request.safety.data());
    if (!system.SendSafetyValues(0)) {
        err() << "zelvanor bus: safety values set failed at address " << request.address
              << ": the module did not answer or read back other values\n";
        return kNoAnswer;
    }
    out() << "safety values set at address " << request.address << '\n';
    return kOk;
}

void printTable(const SystemModel &system)
{
    // The assigned devices come first, then the unassigned power modules and room units, so any
    // index from DeviceCount on is unassigned.
    const int entries = system.DeviceCount() + system.UnassignedPowerCount() + system.UnassignedRoomCount();
    for (int i = 0; i < entries; ++i) {
        const std::uint16_t serial = system.SerialNumber(i);
        const bool unassigned = i >= system.DeviceCount();
        // The address number is bits 5..15 of the device address: 0x0420 (1056) >> 5 gives 33.
        out() << (unassigned ? QStringLiteral("unassigned") : QString::number(serial)) << ' '
              << ((system.DeviceAddress(i) >> 5) & 0x7FF) << ' ' << system.DeviceName(i) << '\n';
    }
}

int writeTable(const SystemModel &system, const QString &path)
{
    // SaveTable's message is shown as it is, and a failed write ends with status 2.
    if (const FileResult saved = system.SaveTable(path); !saved) {
        err() << "zelvanor bus: " << saved.message << '\n';
        return kBadUse;
    }
    return kOk;
}

int tableCommand(SystemModel &system, const BusRequest &request)
{
    // Both table commands scan first; only merge then takes names and addresses from TABLE by
    // serial number.
    system.ScanBus();
    if (request.command == "table merge") {
        if (const FileResult merged = system.LoadChannelNames(request.table); !merged) {
            err() << "zelvanor bus: " << merged.message << '\n';
            return kBadUse;
        }
    }
    // The table is printed only after it has been written.
    if (const int written = writeTable(system, request.out); written != kOk)
        return written;
    printTable(system);
    return kOk;
}

// Addresses into a table file; the bus is not used.
int assign(const BusRequest &request)
{
    // Built without a link; only table files are read and written.
    SystemModel system;
    if (const FileResult loaded = system.LoadTable(request.table); !loaded) {
        err() << "zelvanor bus assign: " << loaded.message << '\n';
        return kBadUse;
    }
    if (!request.from.isEmpty()) {
        // --from takes every module's settings from another table by serial number.
        if (const FileResult merged = system.LoadChannelNames(request.from); !merged) {
            err() << "zelvanor bus assign: " << merged.message << '\n';
            return kBadUse;
        }
    } else {
        int target = -1;
        // Only assigned entries are searched, and the first one with the serial wins.
        for (int i = 0; i < system.DeviceCount() && target < 0; ++i) {
            if (system.SerialNumber(i) == request.serial)
                target = i;
        }
        if (target < 0) {
            err() << "zelvanor bus assign: serial number " << request.serial << " is not a module of \""
                  << request.table << "\"\n";
            return kBadUse;
        }
        // Without --name the module keeps the name the table gives it.
        system.AssignAddress(target, request.address, request.newName.value_or(system.DeviceName(target)));
    }
    // Without --out the table is written back in place.
    if (const int written = writeTable(system, request.out.isEmpty() ? request.table : request.out); written != kOk)
        return written;
    printTable(system);
    return kOk;
}

void describeOptions(QCommandLineParser &args, const CommandSpec *only)
{
    // Used for the full help and, through only, for the help of one command; unknown commands pass
    // nullptr and get the full text.
    QString text = QStringLiteral("Module commands on the bus. Commands and the options each needs:\n");
    for (const CommandSpec &spec : commandSpecs()) {
        if (only && &spec != only)
            continue;
        const QString name = QLatin1String(spec.name);
        // Names shorter than 9 characters are padded; longer ones such as "run-application" stay
        // whole.
        text += QStringLiteral("  %1 %2\n").arg(name.leftJustified(9), optionsText(spec));
        for (const QString &line : QString::fromUtf8(spec.usage).split(QLatin1Char('\n')))
            text += QStringLiteral("            %1\n").arg(line);
    }
    text += QStringLiteral("Every command also takes --dir DIR and --transmitter-switch rts|none;\n"
                           "zelvanor bus COMMAND --help tells of one command.\n"
                           "Exit status: 0 done; 1 the module did not answer, or answered short or other\n"
                           "values; 2 a bad or missing option, an unreadable or too large file, or the port\n"
                           "did not open.");
    args.setApplicationDescription(text);
    args.addHelpOption();
    args.addPositionalArgument(QStringLiteral("command"),
                               QStringLiteral("scan, status, versions, read, assign, program, safety get|set, "
                                              "service-mode, run-application or table save|merge"));
    args.addOption({QStringLiteral("port"),
                    QStringLiteral("COM1..COM9 (the device [Ports] of the settings file names for it) or a device "
                                   "path."),
                    QStringLiteral("PORT")});
    args.addOption({QStringLiteral("serial"),
                    QStringLiteral("Serial number of the module: power module 256..16383, room unit 16384..32767."),
                    QStringLiteral("S")});
    args.addOption(
        {QStringLiteral("address"), QStringLiteral("Address number of the module, 1..2000."), QStringLiteral("N")});
    args.addOption(
        {QStringLiteral("image"), QStringLiteral("Firmware image (.bin) for program."), QStringLiteral("FILE")});
    args.addOption({QStringLiteral("table"), QStringLiteral("System table file (.zv1) to assign into or to merge."),
                    QStringLiteral("TABLE")});
    args.addOption({QStringLiteral("from"), QStringLiteral("System table file whose addresses assign takes."),
                    QStringLiteral("FILE")});
    args.addOption({QStringLiteral("out"), QStringLiteral("System table file to write (assign: default TABLE itself)."),
                    QStringLiteral("FILE")});
    args.addOption({QStringLiteral("name"), QStringLiteral("Name of the module for assign."), QStringLiteral("TEXT")});
    args.addOption({QStringLiteral("values"),
                    QStringLiteral("Six safety values: switch bits, servo, I/O pin value, output bits, servo right "
                                   "(0/1), I/O pin mode (0 DI, 1 DO, 2 AI 5V, 3 AI 10V)."),
                    QStringLiteral("A,B,C,D,E,F")});
    // Defaults to the current directory, so checkSettings always gets a path.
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
    describeOptions(args, nullptr);
    // Every refusal returns with status 2; only --help changes it to 0.
    exitStatus = kBadUse;
    if (!args.parse(arguments)) {
        err() << "zelvanor bus: " << args.errorText() << '\n';
        return std::nullopt;
    }
    const QStringList positional = args.positionalArguments();
    BusRequest request;
    // "safety set" arrives as two positional words; with none the command is empty and findSpec
    // finds nothing.
    request.command = positional.join(QLatin1Char(' '));
    const CommandSpec *spec = findSpec(request.command);
    // Checked before the command is validated, so --help with an unknown or missing command prints
    // the help of every command.
    if (args.isSet("help")) {
        // The help of one command when one is named, else of all.
        QCommandLineParser one;
        describeOptions(one, spec);
        out() << one.helpText();
        exitStatus = kOk;
        return std::nullopt;
    }
    if (!spec) {
        QStringList names;
        for (const CommandSpec &s : commandSpecs())
            names << QLatin1String(s.name);
        if (!request.command.isEmpty())
            err() << "zelvanor bus: unknown command \"" << request.command << "\"; ";
        else
            err() << "zelvanor bus: ";
        err() << "give one command of: " << names.join(", ") << '\n';
        return std::nullopt;
    }
    QStringList missing;
    for (const QString &option : spec->needed) {
        if (!args.isSet(option))
            missing << option;
    }
    QStringList problems;
    if (!missing.isEmpty())
        problems << QStringLiteral("missing %1").arg(joinedOptions(missing));
    QStringList stray;
    // --port, --dir and --transmitter-switch are never stray; every other option counts only for
    // the commands that list it.
    for (const char *option : {"serial", "address", "image", "table", "from", "out", "name", "values"}) {
        if (args.isSet(option) && !spec->needed.contains(option) && !spec->optional.contains(option))
            stray << QLatin1String(option);
    }
    if (!stray.isEmpty())
        problems << QStringLiteral("%1 takes no %2").arg(request.command, joinedOptions(stray));
    // scan reads no module options, so --serial on scan is only reported as stray.
    if (request.command != "scan")
        problems << checkModule(args, request);
    // Every check runs even after earlier problems, so one run lists them all.
    problems << checkFilesAndValues(args, request) << checkTransmitterSwitch(args, request)
             << checkSettings(args, request);
    if (!problems.isEmpty()) {
        for (const QString &p : problems)
            err() << "zelvanor bus " << request.command << ": " << p << '\n';
        err() << "(see zelvanor bus " << request.command << " --help)\n";
        return std::nullopt;
    }
    // Empty when --port was not given, as assign allows.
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
    // Only a factor in (0, 1] is used: 0.1 makes every pause a tenth as long. Zero, negative,
    // larger or non-numeric values leave the default pacing.
    if (scaled && scale > 0 && scale <= 1)
        link.pacing = link.pacing.Scaled(scale);
    const PortConfig config = portConfig(*request);
    // Whatever name the model asks to resolve, it gets the configuration computed from this
    // request.
    link.resolvePort = [config](const QString &) { return PortConfig(config); };
    // assign returns before any port is opened.
    if (request->command == "assign")
        return assign(*request);
    SystemModel system(link);
    // A model that cannot take the single module's address ends with status 2 before the port
    // opens.
    if (request->oneModule && !singleModule(system, *request))
        return kBadUse;
    system.SelectPortName(request->port);
    if (!system.OpenPort()) {
        err() << "zelvanor bus: port " << describe(request->port, config)
              << " did not open: " << system.LastPortOpenResult().message << '\n';
        return kBadUse;
    }
    int result = kOk;
    // parseRequest accepts only listed commands and assign has returned already, so the last
    // branch handles table save and table merge.
    if (request->command == "scan")
        result = scan(system);
    else if (request->command == "status")
        result = status(system);
    else if (request->command == "versions")
        result = versions(system);
    else if (request->command == "read")
        result = read(system, *request);
    else if (request->command == "program")
        result = program(system, *request);
    else if (request->command == "safety get")
        result = safetyGet(system);
    else if (request->command == "safety set")
        result = safetySet(system, *request);
    else if (request->command == "service-mode")
        result = serviceMode(system, *request);
    else if (request->command == "run-application")
        result = runApplication(system, *request);
    else
        result = tableCommand(system, *request);
    // The port is closed before the buffered stdout is flushed.
    system.ClosePort();
    out().flush();
    return result;
}

} // namespace zelvanor
