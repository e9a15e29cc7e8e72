// MqttSettings: where and how the building's values go out over MQTT: section [MQTT] of
// Zelvanor.ini, the broker login in "Zelvanor.secrets" beside it (as the mail login). A plain
// value; ReadMqttSettings may be called from any thread (SettingsFile serialises each file).
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>

namespace zelvanor {

// Keys (section [MQTT]):
//   Zelvanor.ini      Enabled           0 / 1                                       0
//                     Host              broker host name or address                 "localhost"
//                     Port              1..65535                                    1883, 8883 with TLS
//                     TLS               0 / 1; required when a login is set         0
//                     CAFile            certificates that sign the broker's; required with TLS   ""
//                     ClientId          the client's name at the broker             "zelvanor-<host name>"
//                     BaseTopic         topics of this building                     "zelvanor/<host name>"
//                     DiscoveryPrefix   Home Assistant's discovery topics           "homeassistant"
//                     QoS               0..2                                        1
//                     QueueLimit        states kept while the broker is away        20000
//                     ReconnectMin      seconds before the first new attempt        1
//                     ReconnectMax      longest wait between attempts, seconds      60
//   Zelvanor.secrets  User, Password    the broker login                            none
struct MqttSettings {
    bool enabled = false;
    QString host = QStringLiteral("localhost");
    std::uint16_t port = 1883;
    bool tls = false;
    QString caFile;
    QString clientId;
    QString baseTopic;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    int qos = 1;
    int queueLimit = 20000;
    std::chrono::milliseconds reconnectMin{1000};
    std::chrono::milliseconds reconnectMax{60000};
    QString user;
    QString password;
    // Why nothing is published: a setting that makes publishing unsafe or impossible.
    QString refusal;
    // Values of the file that were out of range and gave way to their defaults.
    QString notes;

    // The host name part of the default client id and base topic: letters, digits, '-'
    // and '_' of this machine's name.
    static QString HostPart();
};

// The settings of Zelvanor.ini at settingsPath and of the secrets file beside it. A login
// without TLS and a CA file is refused (refusal set): it would cross the network in clear.
MqttSettings ReadMqttSettings(const QString &settingsPath);

} // namespace zelvanor
