// MqttMessage: one message to publish: topic, payload and whether the broker keeps it for
// later subscribers. A plain value: any thread.
#pragma once

#include <QByteArray>

namespace zelvanor {

struct MqttMessage {
    QByteArray topic;
    QByteArray payload; // empty with retain: removes the retained message of the topic
    bool retain = true;

    bool operator==(const MqttMessage &) const = default;
};

} // namespace zelvanor
