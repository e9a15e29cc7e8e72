/*
 * Reads section [MQTT] of the settings file, and the broker login from the secrets file in the
 * same directory, into MqttSettings, starting from the struct's defaults. Numbers that cannot be
 * read or lie out of range give way to their defaults and are collected in notes. Settings that
 * make publishing impossible, or would send the login over a plain connection, are collected in
 * refusal, which keeps the publisher from starting. Before the login is read, the secrets file is
 * narrowed to its owner whenever its group or others have any permission.
 */
#include "publish/MqttSettings.h"

#include "settings/SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cmath>

namespace zelvanor {

namespace {

const QString kSection = QStringLiteral("MQTT");
constexpr const char *kSecretsFileName = "Zelvanor.secrets";

// A topic level or a prefix of levels that a publisher may use: no wildcards, no empty
// level, no NUL.
bool UsableTopic(const QString &topic)
{
    // "zelvanor/host" passes; "/a", "a/", "a//b", "a/+" and "a/#" fail.
    if (topic.isEmpty() || topic.startsWith(QLatin1Char('/')) || topic.endsWith(QLatin1Char('/')) ||
        topic.contains(QStringLiteral("//")))
        return false;
    for (const QChar c : topic) {
        if (c == QLatin1Char('+') || c == QLatin1Char('#') || c.unicode() == 0)
            return false;
    }
    return true;
}

std::chrono::milliseconds ReadSeconds(const SettingsFile &file, const QString &key, std::chrono::milliseconds def,
                                      QStringList &problems)
{
    const QString text = file.ReadString(kSection, key, QString()).trimmed();
    if (text.isEmpty())
        return def;
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // Accepts more than 0 and up to one day: "2.5" becomes 2500 ms, while "0", "-1" or "abc" keep
    // the default and add a note.
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400) {
        problems << QStringLiteral("[MQTT] %1=%2 is not a number of seconds from 0 to 86400; %3 s is used")
                        .arg(key, text)
                        .arg(static_cast<double>(def.count()) / 1000.0);
        return def;
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000.0)));
}

int ReadRange(const SettingsFile &file, const QString &key, int def, int low, int high, QStringList &problems)
{
    const QString text = file.ReadString(kSection, key, QString()).trimmed();
    if (text.isEmpty())
        return def;
    bool ok = false;
    // A fraction such as "1.5" does not parse as an int and keeps the default.
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high) {
        problems
            << QStringLiteral("[MQTT] %1=%2 is outside %3..%4; %5 is used").arg(key, text).arg(low).arg(high).arg(def);
        return def;
    }
    return value;
}

} // namespace

QString MqttSettings::HostPart()
{
    QString part;
    // Every other character becomes '_': a host name "lab.local" gives "lab_local"; an empty name
    // gives "building".
    for (const QChar c : QSysInfo::machineHostName()) {
        const bool plain =
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
        part += plain ? c : QLatin1Char('_');
    }
    return part.isEmpty() ? QStringLiteral("building") : part;
}

MqttSettings ReadMqttSettings(const QString &settingsPath)
{
    const SettingsFile file(settingsPath);
    const SettingsFile secrets(QFileInfo(settingsPath).absolutePath() + QLatin1Char('/') +
                               QLatin1String(kSecretsFileName));
    MqttSettings s;
    QStringList problems;
    s.enabled = file.ReadFlag(kSection, QStringLiteral("Enabled"));
    s.host = file.ReadString(kSection, QStringLiteral("Host"), s.host).trimmed();
    s.tls = file.ReadFlag(kSection, QStringLiteral("TLS"));
    // TLS is read first because it chooses the default port: 8883 with TLS, 1883 without.
    s.port =
        static_cast<std::uint16_t>(ReadRange(file, QStringLiteral("Port"), s.tls ? 8883 : 1883, 1, 65535, problems));
    s.caFile = file.ReadString(kSection, QStringLiteral("CAFile"), QString()).trimmed();
    const QString host = MqttSettings::HostPart();
    // Both defaults end in the host part, so buildings left on their defaults do not share a
    // client id or topic tree.
    s.clientId = file.ReadString(kSection, QStringLiteral("ClientId"), QStringLiteral("zelvanor-") + host).trimmed();
    s.baseTopic = file.ReadString(kSection, QStringLiteral("BaseTopic"), QStringLiteral("zelvanor/") + host).trimmed();
    s.discoveryPrefix = file.ReadString(kSection, QStringLiteral("DiscoveryPrefix"), s.discoveryPrefix).trimmed();
    s.qos = ReadRange(file, QStringLiteral("QoS"), s.qos, 0, 2, problems);
    s.queueLimit = ReadRange(file, QStringLiteral("QueueLimit"), s.queueLimit, 1, 10000000, problems);
    s.reconnectMin = ReadSeconds(file, QStringLiteral("ReconnectMin"), s.reconnectMin, problems);
    // Never below reconnectMin: ReconnectMin=10 and ReconnectMax=5 give 10 s for both.
    s.reconnectMax =
        std::max(s.reconnectMin, ReadSeconds(file, QStringLiteral("ReconnectMax"), s.reconnectMax, problems));
    // The login is private to the program's user, as the mail login is.
    constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Any group or other bit resets the file to owner read and write only, before the login is
    // read from it.
    if (QFile::exists(secrets.Path()) && (QFile::permissions(secrets.Path()) & kOthers))
        QFile::setPermissions(secrets.Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    s.user = secrets.ReadString(kSection, QStringLiteral("User"), QString());
    s.password = secrets.ReadString(kSection, QStringLiteral("Password"), QString());

    // What makes publishing impossible or unsafe comes first: the operator reads one line.
    QStringList fatal;
    if (s.host.isEmpty())
        fatal << QStringLiteral("[MQTT] Host is empty");
    if (!UsableTopic(s.baseTopic))
        fatal << QStringLiteral("[MQTT] BaseTopic \"%1\" is not a topic to publish under").arg(s.baseTopic);
    if (!UsableTopic(s.discoveryPrefix))
        fatal << QStringLiteral("[MQTT] DiscoveryPrefix \"%1\" is not a topic to publish under").arg(s.discoveryPrefix);
    if (s.clientId.isEmpty())
        fatal << QStringLiteral("[MQTT] ClientId is empty");
    // A login needs TLS with a CA file; TLS without one is also refused below.
    if (!s.user.isEmpty() && !(s.tls && !s.caFile.isEmpty()))
        fatal << QStringLiteral("a broker login is set in %1, but [MQTT] has no TLS with a CAFile: the login is "
                                "never sent over a plain connection")
                     .arg(secrets.Path());
    if (s.tls && s.caFile.isEmpty())
        fatal << QStringLiteral("[MQTT] TLS=1 needs CAFile, the certificates that sign the broker's");
    else if (s.tls && !QFileInfo(s.caFile).isReadable())
        fatal << QStringLiteral("[MQTT] CAFile %1 cannot be read").arg(s.caFile);
    // Joined with "; " so that each of the two lists reads as one line.
    s.refusal = fatal.join(QStringLiteral("; "));
    s.notes = problems.join(QStringLiteral("; "));
    return s;
}

} // namespace zelvanor
