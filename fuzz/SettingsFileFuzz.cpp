// The settings file (Zelvanor.ini) as any editor or older installation may have left it.
// Must hold: a write that succeeds reads back as written and changes no other setting; a
// write that is refused leaves the file byte for byte as it was; a batch is all or nothing.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "settings/SettingsFile.h"

#include <QFile>
#include <QMap>

namespace zelvanor::fuzz {

namespace {

using Key = std::pair<QString, QString>;

// Every key the program reads, and a few of the windows' placement.
QList<Key> KnownKeys()
{
    QList<Key> keys;
    for (const char *k : {"SystemConfigFile", "RegLoopsConfigFile", "WValuesConfigFile", "LogFile",
                          "DisplaySettingsFile", "TemperatureSettingsFile", "FaultReportSettingsFile", "AutoLoad",
                          "AutoStart", "LogEnable", "LogFileIncrement", "COM"})
        keys.append({QStringLiteral("Options"), QLatin1String(k)});
    keys.append({QStringLiteral("Password"), QStringLiteral("PasswordHash")});
    keys.append({QStringLiteral("Password"), QStringLiteral("Password")});
    for (int n = 1; n <= 9; ++n)
        keys.append({QStringLiteral("Ports"), QStringLiteral("COM%1").arg(n)});
    keys.append({QStringLiteral("Ports"), QStringLiteral("TransmitterSwitch")});
    for (const char *k : {"X", "Y", "Width", "Height", "WindowState"})
        keys.append({QStringLiteral("MainForm"), QLatin1String(k)});
    return keys;
}

const QList<Key> &Keys()
{
    static const QList<Key> keys = KnownKeys();
    return keys;
}

// The known spelling of a key written in another letter case.
Key Canonical(const QString &section, const QString &key)
{
    for (const Key &k : Keys()) {
        if (k.first.compare(section, Qt::CaseInsensitive) == 0 && k.second.compare(key, Qt::CaseInsensitive) == 0)
            return k;
    }
    return {section, key};
}

QMap<Key, QString> ReadAll(const SettingsFile &settings)
{
    const QList<Key> &keys = Keys();
    QMap<Key, QString> values;
    for (const Key &k : keys) {
        if (settings.HasKey(k.first, k.second))
            values[k] = settings.ReadString(k.first, k.second, {});
    }
    return values;
}

// One write: what it should leave for its keys when it succeeds.
void CheckWrite(SettingsFile &settings, const QList<SettingsEdit> &edits)
{
    const QByteArray bytesBefore = ReadBytes(settings.Path());
    const QMap<Key, QString> before = ReadAll(settings);
    const SettingsResult written = settings.WriteValues(edits);
    const QMap<Key, QString> after = ReadAll(settings);
    if (!written.ok) {
        FUZZ_CHECK_MSG(ReadBytes(settings.Path()) == bytesBefore, written.message);
        return;
    }
    QMap<Key, QString> expected = before;
    for (const SettingsEdit &e : edits) {
        if (e.kind == SettingsEdit::Kind::Set)
            expected[Canonical(e.section, e.key)] = e.value;
        else
            expected.remove(Canonical(e.section, e.key));
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        FUZZ_CHECK_MSG(after.value(it.key()) == it.value() && after.contains(it.key()),
                       QStringLiteral("[%1] %2: \"%3\" expected, \"%4\" read")
                           .arg(it.key().first, it.key().second, it.value(), after.value(it.key())));
    }
    QStringList unexpected;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!expected.contains(it.key()))
            unexpected << QStringLiteral("[%1] %2=%3").arg(it.key().first, it.key().second, it.value());
    }
    FUZZ_CHECK_MSG(unexpected.isEmpty(), QStringLiteral("appeared: ") + unexpected.join(QStringLiteral(", ")));
}

} // namespace

int FuzzSettingsFile(const std::uint8_t *data, std::size_t size)
{
    const QString path = ScratchPath(QStringLiteral("Zelvanor.ini"));
    WriteBytes(path, Bytes(data, size));
    SettingsFile settings(path);

    // Reads never fail, whatever the file holds; typed reads stay in range.
    const int com = settings.ReadComIndex();
    FUZZ_CHECK(com >= 0 && com <= 8);
    settings.ReadWindowPlacement(QStringLiteral("MainForm"));

    using K = SettingsEdit::Kind;
    CheckWrite(settings, {{K::Set, QStringLiteral("Options"), QStringLiteral("SystemConfigFile"),
                           QStringLiteral("/home/správce/Zelvanor/dům 1.zv1")}});
    CheckWrite(settings, {{K::Set, QStringLiteral("MainForm"), QStringLiteral("X"), QStringLiteral("-120")},
                          {K::Set, QStringLiteral("Ports"), QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB0")},
                          {K::Remove, QStringLiteral("Password"), QStringLiteral("Password"), {}}});
    CheckWrite(settings, {{K::Set, QStringLiteral("options"), QStringLiteral("autoload"), QStringLiteral("1")}});
    return 0;
}

} // namespace zelvanor::fuzz
