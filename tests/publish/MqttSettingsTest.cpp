// [MQTT] and the broker login: defaults, values out of range, and the settings that must
// stop publishing rather than send a login in clear.
#include "publish/MqttSettings.h"
#include "settings/SettingsFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvanor;

namespace {

// Each Fixture has its own directory. set writes the [MQTT] section of the ini file there. login
// writes User and Password to a separate Zelvanor.secrets file in the same directory.
struct Fixture {
    QTemporaryDir dir;
    QString ini() const { return SettingsFile::PathIn(dir.path()); }
    void set(const QString &key, const QString &value) const
    {
        // An ASSERT in a void helper returns only from the helper, not from the test.
        ASSERT_TRUE(SettingsFile(ini()).WriteString(QStringLiteral("MQTT"), key, value).ok);
    }
    void login(const QString &user, const QString &password) const
    {
        SettingsFile secrets(dir.filePath(QStringLiteral("Zelvanor.secrets")));
        ASSERT_TRUE(secrets.WriteString(QStringLiteral("MQTT"), QStringLiteral("User"), user).ok);
        ASSERT_TRUE(secrets.WriteString(QStringLiteral("MQTT"), QStringLiteral("Password"), password).ok);
    }
};

} // namespace

TEST(MqttSettings, DefaultsNameThisMachine)
{
    Fixture f;
    const MqttSettings s = ReadMqttSettings(f.ini());
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.host, "localhost");
    EXPECT_EQ(s.port, 1883);
    EXPECT_EQ(s.qos, 1);
    EXPECT_EQ(s.baseTopic, "zelvanor/" + MqttSettings::HostPart());
    EXPECT_EQ(s.clientId, "zelvanor-" + MqttSettings::HostPart());
    EXPECT_EQ(s.discoveryPrefix, "homeassistant");
    EXPECT_TRUE(s.refusal.isEmpty());
    EXPECT_TRUE(s.notes.isEmpty());
    EXPECT_FALSE(MqttSettings::HostPart().contains(QLatin1Char('.')));

    // With TLS on and no port given, the default port becomes 8883.
    f.set("TLS", "1");
    EXPECT_EQ(ReadMqttSettings(f.ini()).port, 8883);
}

TEST(MqttSettings, OutOfRangeValuesGiveWayToDefaultsAndSaySo)
{
    struct Case {
        const char *key;
        const char *text;
    };
    for (const Case &c :
         {Case{"QoS", "3"}, Case{"Port", "70000"}, Case{"QueueLimit", "0"}, Case{"ReconnectMin", "soon"}}) {
        SCOPED_TRACE(c.key);
        Fixture f;
        f.set(QLatin1String(c.key), QLatin1String(c.text));
        const MqttSettings s = ReadMqttSettings(f.ini());
        EXPECT_TRUE(s.notes.contains(QLatin1String(c.key))) << s.notes.toStdString();
        EXPECT_TRUE(s.refusal.isEmpty());
        EXPECT_EQ(s.qos, 1);
        EXPECT_EQ(s.port, 1883);
    }
}

TEST(MqttSettings, RefusesWhatWouldLeakTheLoginOrCannotWork)
{
    Fixture f;
    QFile ca(f.dir.filePath(QStringLiteral("ca.pem")));
    ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
    ca.close();
    // A login without TLS must be refused, without quoting the password.
    f.login(QStringLiteral("building7"), QStringLiteral("s3cret"));
    MqttSettings s = ReadMqttSettings(f.ini());
    EXPECT_TRUE(s.refusal.contains(QLatin1String("never sent over a plain connection"))) << s.refusal.toStdString();
    EXPECT_FALSE(s.refusal.contains(QLatin1String("s3cret")));

    f.set("TLS", "1");
    s = ReadMqttSettings(f.ini());
    // TLS without a CAFile is refused, and so is a CAFile that does not exist.
    EXPECT_TRUE(s.refusal.contains(QLatin1String("CAFile"))) << s.refusal.toStdString();

    f.set("CAFile", f.dir.filePath(QStringLiteral("missing.pem")));
    EXPECT_TRUE(ReadMqttSettings(f.ini()).refusal.contains(QLatin1String("missing.pem")));

    // An empty but existing file is accepted here: only its existence is checked.
    f.set("CAFile", ca.fileName());
    s = ReadMqttSettings(f.ini());
    EXPECT_TRUE(s.refusal.isEmpty()) << s.refusal.toStdString();
    EXPECT_EQ(s.user, "building7");
    EXPECT_EQ(s.password, "s3cret");
    // The login stays the owner's.
    EXPECT_EQ(QFile::permissions(f.dir.filePath(QStringLiteral("Zelvanor.secrets"))) &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    // Wildcards, an empty topic, a leading "/" and an empty level are all refused.
    for (const char *topic : {"zelvanor/#", "", "/zelvanor", "a//b", "x/+/y"}) {
        f.set("BaseTopic", QLatin1String(topic));
        EXPECT_TRUE(ReadMqttSettings(f.ini()).refusal.contains(QLatin1String("BaseTopic"))) << topic;
    }
}
