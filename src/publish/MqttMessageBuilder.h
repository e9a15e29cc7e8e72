// MqttMessageBuilder: the topics and JSON payloads of a building: the retained state of every
// module, set value and loop, the availability of the program and of each module, and the
// Home Assistant discovery configs that make each module a device with its channels as
// entities. Pure: it only turns snapshots into messages. Any thread.
#pragma once

#include "publish/BuildingSnapshot.h"
#include "publish/MqttMessage.h"

#include <QString>

#include <vector>

namespace zelvanor {

class MqttMessageBuilder {
public:
    // baseTopic: "zelvanor/<host>"; discoveryPrefix: "homeassistant".
    MqttMessageBuilder(const QString &baseTopic, const QString &discoveryPrefix);

    // "<base>/status": "online" while the program publishes, "offline" as its last will.
    const QByteArray &StatusTopic() const { return statusTopic_; }
    static QByteArray Online() { return QByteArrayLiteral("online"); }
    static QByteArray Offline() { return QByteArrayLiteral("offline"); }

    // One retained JSON state per module, set value and loop, in this order.
    std::vector<MqttMessage> StateMessages(const BuildingSnapshot &building) const;
    // "online" while the module's last read succeeded (failure count 0), else "offline".
    MqttMessage ModuleAvailability(const ModuleSnapshot &module) const;
    // The discovery configs of one module: a sensor or binary sensor per channel.
    std::vector<MqttMessage> DiscoveryConfigs(const ModuleSnapshot &module) const;
    // What the configs of a module depend on: when it changes they are sent again.
    static QByteArray DiscoveryKey(const ModuleSnapshot &module);
    // The retained messages a module leaves behind, emptied: its configs, state and
    // availability disappear from the broker (and Home Assistant) when it leaves the table.
    std::vector<MqttMessage> Removal(const ModuleSnapshot &module) const;

private:
    QByteArray moduleTopic(const ModuleSnapshot &module, const char *leaf) const;
    QByteArray configTopic(const char *component, const ModuleSnapshot &module, int channel) const;

    QByteArray base_;
    QByteArray prefix_;
    QByteArray nodeId_; // the base topic as a discovery node id
    QByteArray statusTopic_;
};

} // namespace zelvanor
