#include "BusCommand.h"

#include "NumberText.h"
#include "System.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <cstdio>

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
    case DeviceKind::PowerModule: return "power";
    case DeviceKind::RoomUnit: return "room";
    default: return "other";
    }
}

bool parseUnsigned(const QString &text, int min, int max, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value >= min && value <= max;
}

// A model of one module (serial number and address number), as the service tool
// builds it before talking to a module it has not scanned.
bool singleModule(cSystem &system, const QCommandLineParser &args)
{
    int serial = 0, address = 0;
    if (!parseUnsigned(args.value("serial"), 0, 65535, serial)) {
        err() << "zelvanor bus: --serial needs a serial number 0..65535, got \"" << args.value("serial") << "\"\n";
        return false;
    }
    if (!parseUnsigned(args.value("address"), 1, 2000, address)) {
        err() << "zelvanor bus: --address needs an address number 1..2000, got \"" << args.value("address")
              << "\"\n";
        return false;
    }
    system.ReplaceDeviceTable({static_cast<std::uint16_t>(serial)});
    int bad = -1;
    return system.AssignAddresses({QString::number(address)}, {QString()}, bad);
}

int scan(cSystem &system)
{
    system.ScanBus();
    std::vector<std::uint16_t> serials;
    int count = 0;
    system.GetSerialTable(serials, count);
    for (std::uint16_t s : serials)
        out() << s << ' ' << kindWord(s) << '\n';
    return kOk;
}

int status(cSystem &system)
{
    static const char *const kTexts[] = {"Not respond", "Boot loader", "Application"};
    const int result = system.CheckStatus(0);
    out() << kTexts[result] << '\n';
    return result == 0 ? kNoAnswer : kOk;
}

int versions(cSystem &system)
{
    QString bootLoader, application;
    if (!system.GetSoftwareVersion(0, bootLoader, application)) {
        err() << "zelvanor bus: the module did not answer the version request\n";
        return kNoAnswer;
    }
    out() << application << ' ' << bootLoader << '\n';
    return kOk;
}

int read(cSystem &system)
{
    system.ReadDevices();
    const std::uint16_t base = system.GetDeviceAddress(0);
    bool found = false;
    if (system.GetFailureCount(base, found) != 0 || !found) {
        err() << "zelvanor bus: the module did not answer the read request\n";
        return kNoAnswer;
    }
    const int last = KindOfSerial(system.GetSerialNumber(0)) == DeviceKind::PowerModule ? 22 : 8;
    const QChar separator = DefaultDecimalSeparator();
    for (int channel = 1; channel <= last; ++channel) {
        const double v = system.GetChannelValue(static_cast<std::uint16_t>(base + channel), 0, found);
        out() << channel << ' ' << FormatReal(v, separator) << '\n';
    }
    return kOk;
}

} // namespace

int RunBusCommand(const QStringList &arguments)
{
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral(
        "Module commands on the bus.\n"
        "  scan      find every module; prints <serial> <power|room|other> per device\n"
        "  status    prints \"Not respond\", \"Boot loader\" or \"Application\"\n"
        "  versions  prints <application version> <boot loader version>\n"
        "  read      reads the module once; prints <channel> <value> per channel"));
    args.addHelpOption();
    args.addPositionalArgument(QStringLiteral("command"), QStringLiteral("scan, status, versions or read"));
    args.addOption({QStringLiteral("port"), QStringLiteral("COM1..COM9 or a device path"), QStringLiteral("PORT")});
    args.addOption({QStringLiteral("serial"), QStringLiteral("serial number of the module"), QStringLiteral("S")});
    args.addOption({QStringLiteral("address"), QStringLiteral("address number of the module, 1..2000"),
                    QStringLiteral("N")});
    if (!args.parse(arguments)) {
        err() << "zelvanor bus: " << args.errorText() << '\n';
        return kBadUse;
    }
    if (args.isSet("help")) {
        out() << args.helpText();
        return kOk;
    }
    const QStringList positional = args.positionalArguments();
    const QString command = positional.value(0);
    static const QStringList kCommands{"scan", "status", "versions", "read"};
    if (positional.size() != 1 || !kCommands.contains(command)) {
        err() << "zelvanor bus: give one command of: " << kCommands.join(", ") << '\n';
        return kBadUse;
    }
    if (!args.isSet("port")) {
        err() << "zelvanor bus: --port is required (COM1..COM9 or a device path)\n";
        return kBadUse;
    }

    // The protocol's pauses; ZELVANOR_PACING_SCALE shortens them for tests on a simulator.
    LinkEnvironment link = LinkEnvironment::Default();
    bool scaled = false;
    const double scale = qEnvironmentVariable("ZELVANOR_PACING_SCALE").toDouble(&scaled);
    if (scaled && scale > 0 && scale <= 1)
        link.pacing = link.pacing.Scaled(scale);
    cSystem system(link);
    if (command != "scan" && !singleModule(system, args))
        return kBadUse;
    system.SelectPortName(args.value("port"));
    if (!system.OpenPort()) {
        err() << "zelvanor bus: port " << args.value("port")
              << " did not open: " << system.LastPortOpenResult().message << '\n';
        return kBadUse;
    }
    int result = kOk;
    if (command == "scan")
        result = scan(system);
    else if (command == "status")
        result = status(system);
    else if (command == "versions")
        result = versions(system);
    else
        result = read(system);
    system.ClosePort();
    out().flush();
    return result;
}

} // namespace zelvanor
