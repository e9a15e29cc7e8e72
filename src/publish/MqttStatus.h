// MqttStatus: how the publisher stands: connected or not, why not, and what became of the
// states. A plain value: any thread.
#pragma once

#include <QMetaType>
#include <QString>

#include <chrono>
#include <cstdint>

namespace zelvanor {

enum class MqttState {
    Off,        // [MQTT] Enabled is not set
    Refused,    // the settings do not allow publishing (see message)
    Connecting, // a connection is being made
    Connected,
    Waiting, // the broker could not be reached or went away; the next attempt follows
};

struct MqttStatus {
    MqttState state = MqttState::Off;
    QString broker;                                // "host:port"
    QString message;                               // why it is refused, or why the last connection failed
    std::chrono::steady_clock::duration retryIn{}; // Waiting: until the next attempt
    std::uint64_t sent = 0;                        // states handed to the broker
    std::uint64_t dropped = 0;                     // oldest states given up because the queue was full
    std::uint64_t queued = 0;                      // states waiting now

    bool operator==(const MqttStatus &) const = default;
};

// One line for the status bar and the headless output, e.g. "MQTT: connected to host:1883".
QString MqttStatusText(const MqttStatus &status);

} // namespace zelvanor

Q_DECLARE_METATYPE(zelvanor::MqttStatus)
