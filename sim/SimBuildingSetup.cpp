/*
 * Turns the text form of a simulated building into SimModuleSetup values, checks a whole list of
 * them, and supplies a default building and a one-line description. ParseModule splits one
 * KIND:SERIAL:ADDRESS[:OPTION]... entry and passes each option to ParseOption, which fills the
 * setup in place. ReadConfigFile runs ParseModule on each non-comment line of a file. Check is a
 * separate pass over the finished list, because serial numbers being unique and links pointing at
 * power modules can only be judged once every module is known.
 */
#include "sim/SimBuildingSetup.h"

#include <QFile>
#include <QTextStream>

namespace zelvanor {

namespace {

// Accepts decimal, or hexadecimal with a 0x or 0X prefix, within low..high inclusive; on failure
// value is left untouched. "-0x10" is not taken as hexadecimal and fails as decimal.
bool ParseNumber(const QString &text, int low, int high, int &value)
{
    bool ok = false;
    const int v =
        text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    value = v;
    return true;
}

// Needs exactly N dot-separated numbers, so "1.3" fits the boot-loader pair but not the three-part
// application version. Each part may range from -32768 to 65535, and negative parts wrap on the
// cast: "-1.0" stores 65535 and 0.
template <std::size_t N> bool ParseVersion(const QString &text, std::array<std::uint16_t, N> &version)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != static_cast<qsizetype>(N))
        return false;
    for (std::size_t i = 0; i < N; ++i) {
        int v = 0;
        if (!ParseNumber(parts[static_cast<qsizetype>(i)], -32768, 65535, v))
            return false;
        version[i] = static_cast<std::uint16_t>(v);
    }
    return true;
}

bool ParseOption(const QString &option, SimModuleSetup &setup, QString &error)
{
    // The value is everything after the first '=', so "inner=1=2" gives the value "1=2", which
    // then fails as a temperature.
    const QString key = option.section(QLatin1Char('='), 0, 0).trimmed();
    const QString value = option.section(QLatin1Char('='), 1).trimmed();
    int number = 0;
    if (option.trimmed() == QLatin1String("boot")) {
        setup.inBootLoader = true;
    } else if (key == QLatin1String("link") && ParseNumber(value, 0, 65535, number)) {
        setup.heatedBy = static_cast<std::uint16_t>(number);
    } else if (key == QLatin1String("short") && ParseNumber(value, 0, 64, number)) {
        setup.faults.shortAnswerWords = number;
    } else if (key == QLatin1String("inner")) {
        bool ok = false;
        setup.innerTemperature = value.toDouble(&ok);
        if (!ok) {
            error = QStringLiteral("not a temperature: %1").arg(option);
            return false;
        }
    } else if (key == QLatin1String("bl") || key == QLatin1String("app")) {
        const bool ok = key == QLatin1String("bl") ? ParseVersion(value, setup.bootLoaderVersion)
                                                   : ParseVersion(value, setup.applicationVersion);
        if (!ok) {
            error = QStringLiteral("not a version: %1").arg(option);
            return false;
        }
    } else {
        error = QStringLiteral("unknown module option: %1").arg(option);
        return false;
    }
    return true;
}

} // namespace

std::optional<SimModuleSetup> SimBuildingSetup::ParseModule(const QString &text, QString &error)
{
    // Entry fields are split on ':', so options cannot contain a colon; options start at index 3.
    // Example: "room:16385:11:link=291:inner=20.5".
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 3) {
        error = QStringLiteral("expected KIND:SERIAL:ADDRESS, got \"%1\"").arg(text);
        return std::nullopt;
    }
    SimModuleSetup setup;
    int serial = 0;
    int address = 0;
    if (!ParseNumber(parts[1].trimmed(), 0, 65535, serial)) {
        error = QStringLiteral("not a serial number: \"%1\"").arg(parts[1]);
        return std::nullopt;
    }
    if (!ParseNumber(parts[2].trimmed(), 0, kHighestAddressNumber, address)) {
        error = QStringLiteral("not an address number 0..2047: \"%1\"").arg(parts[2]);
        return std::nullopt;
    }
    setup.serial = static_cast<std::uint16_t>(serial);
    setup.addressNumber = static_cast<std::uint16_t>(address);
    const QString kind = parts[0].trimmed();
    const DeviceKind expected = kind == QLatin1String("power")  ? DeviceKind::PowerModule
                                : kind == QLatin1String("room") ? DeviceKind::RoomUnit
                                                                : DeviceKind::Other;
    if (expected == DeviceKind::Other) {
        error = QStringLiteral("unknown module kind \"%1\" (power or room)").arg(kind);
        return std::nullopt;
    }
    // The kind word must agree with the range its serial falls in, so "power:16385:3" is rejected
    // even though both fields parse.
    if (KindOfSerial(setup.serial) != expected) {
        error =
            QStringLiteral("serial number %1 is not a %2 (power 256..16383, room 16384..32767)").arg(serial).arg(kind);
        return std::nullopt;
    }
    for (qsizetype i = 3; i < parts.size(); ++i) {
        if (!ParseOption(parts[i], setup, error))
            return std::nullopt;
    }
    return setup;
}

bool SimBuildingSetup::ReadConfigFile(const QString &path, std::vector<SimModuleSetup> &modules, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QTextStream in(&file);
    int lineNumber = 0;
    while (!in.atEnd()) {
        ++lineNumber;
        // Everything from '#' onward is dropped before trimming. Blank and comment-only lines are
        // skipped but still counted, so lineNumber matches the line in the file.
        const QString line = in.readLine().section(QLatin1Char('#'), 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        QString why;
        const auto setup = ParseModule(line, why);
        if (!setup) {
            error = QStringLiteral("%1 line %2: %3").arg(path).arg(lineNumber).arg(why);
            // Modules from earlier lines stay appended to modules even when a later line fails.
            return false;
        }
        modules.push_back(*setup);
    }
    return true;
}

bool SimBuildingSetup::Check(const std::vector<SimModuleSetup> &modules, QString &error)
{
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const auto &m = modules[i];
        // Each entry is compared only with the entries before it, so a duplicate is reported when
        // its second occurrence is reached.
        for (std::size_t j = 0; j < i; ++j) {
            if (modules[j].serial == m.serial) {
                error = QStringLiteral("serial number %1 given twice").arg(m.serial);
                return false;
            }
        }
        if (!m.heatedBy)
            continue;
        const bool linked = std::any_of(modules.begin(), modules.end(), [&](const SimModuleSetup &p) {
            return p.serial == *m.heatedBy && KindOfSerial(p.serial) == DeviceKind::PowerModule;
        });
        // Linking is only valid from a room unit. A power module that carries link= fails here
        // even if the serial it names is a power module.
        if (KindOfSerial(m.serial) != DeviceKind::RoomUnit || !linked) {
            error = QStringLiteral("module %1: link=%2 names no power module of this building")
                        .arg(m.serial)
                        .arg(*m.heatedBy);
            return false;
        }
    }
    return true;
}

std::vector<SimModuleSetup> SimBuildingSetup::DefaultBuilding()
{
    // A setup's kind follows only from its serial range, so this helper also serves as the base
    // for room units.
    auto power = [](std::uint16_t serial, std::uint16_t address) {
        SimModuleSetup s;
        s.serial = serial;
        s.addressNumber = address;
        return s;
    };
    auto room = [&](std::uint16_t serial, std::uint16_t address, std::uint16_t heatedBy) {
        SimModuleSetup s = power(serial, address);
        s.heatedBy = heatedBy;
        return s;
    };
    // Power modules 291 and 292 at address numbers 1 and 2. Rooms 16385 and 16386 are heated by
    // 291, and 16387 by 292.
    return {power(291, 1), power(292, 2), room(16385, 11, 291), room(16386, 12, 291), room(16387, 13, 292)};
}

QString SimBuildingSetup::Describe(const SimModuleSetup &module)
{
    const DeviceKind kind = KindOfSerial(module.serial);
    const QLatin1String name(kind == DeviceKind::PowerModule ? "power"
                             : kind == DeviceKind::RoomUnit  ? "room"
                                                             : "other");
    // A serial outside both ranges is described as "other". DefaultBuilding's first module gives
    // "power 291 1".
    return QStringLiteral("%1 %2 %3").arg(name).arg(module.serial).arg(module.addressNumber);
}

} // namespace zelvanor
