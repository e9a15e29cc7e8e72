/*
 * Turns a BuildingSnapshot into MQTT messages under the base topic: a retained JSON state for each
 * module, set value and loop, plus an availability message per module. It also builds Home
 * Assistant discovery configs whose value templates read channel values back out of the module
 * state JSON. DiscoveryKey joins a module's serial, base, kind and names into one text that can be
 * compared between snapshots. Removal rebuilds the configs to find their topics and clears them,
 * along with the module's state and availability, with empty retained payloads.
 */
#include "publish/MqttMessageBuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zelvanor {

namespace {

enum class Entity { None, Temperature, Voltage, Binary, PowerSwitch, Position, Plain };

// How Home Assistant is to show a channel. The composed channels (all switches, all inputs,
// all outputs) are in the state but get no entity: their bits have one each.
Entity EntityOf(DeviceKind kind, int channel)
{
    // Room unit: channel 1 is a voltage, 2..5 and 8 are temperatures, 6 and 7 are plain numbers;
    // any other channel gets no entity.
    if (kind == DeviceKind::RoomUnit) {
        switch (channel) {
        case 1:
            return Entity::Voltage;
        case 2:
        case 3:
        case 4:
        case 5:
        case 8:
            return Entity::Temperature;
        case 6:
        case 7:
            return Entity::Plain;
        default:
            return Entity::None;
        }
    }
    // Power module: channel 3, for example, is a PowerSwitch, so DiscoveryConfigs makes it a
    // binary_sensor with device class power; channels 5, 10, 15 and 19 are among those without an
    // entity.
    switch (channel) {
    case 1:
        return Entity::Voltage;
    case 2:
    case 3:
    case 4:
        return Entity::PowerSwitch;
    case 6:
    case 7:
    case 8:
    case 9:
    case 16:
    case 17:
    case 18:
        return Entity::Binary;
    case 11:
    case 12:
        return Entity::Position;
    case 13:
    case 14:
        return Entity::Plain;
    case 20:
    case 21:
    case 22:
        return Entity::Temperature;
    default:
        return Entity::None;
    }
}

QByteArray Compact(const QJsonObject &object)
{
    // Compact form keeps payloads free of whitespace.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray NodeIdOf(const QString &baseTopic)
{
    QByteArray id;
    // Works on UTF-8 bytes, so each byte of a non-ASCII character becomes its own "_": "home/dům"
    // gives "home_d__m".
    for (const char c : baseTopic.toUtf8()) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        id += plain ? c : '_';
    }
    return id;
}

QString DeviceName(const ModuleSnapshot &m)
{
    // A blank name falls back to the kind and serial, such as "Power module 1234", so no device
    // shows an empty name.
    if (!m.name.trimmed().isEmpty())
        return m.name;
    return (m.kind == DeviceKind::RoomUnit ? QStringLiteral("Room unit %1") : QStringLiteral("Power module %1"))
        .arg(m.serial);
}

} // namespace

MqttMessageBuilder::MqttMessageBuilder(const QString &baseTopic, const QString &discoveryPrefix)
    : base_(baseTopic.toUtf8()), prefix_(discoveryPrefix.toUtf8()), nodeId_(NodeIdOf(baseTopic)),
      statusTopic_(base_ + "/status")
{
}

QByteArray MqttMessageBuilder::moduleTopic(const ModuleSnapshot &module, const char *leaf) const
{
    // Example: base "zelvanor", serial 1234 and leaf "state" give "zelvanor/module/1234/state".
    return base_ + "/module/" + QByteArray::number(module.serial) + '/' + leaf;
}

QByteArray MqttMessageBuilder::configTopic(const char *component, const ModuleSnapshot &module, int channel) const
{
    // Example: prefix "ha", component "sensor", node "zelvanor", serial 1234 and channel 20 give
    // "ha/sensor/zelvanor/1234_20/config", one topic per module and channel.
    return prefix_ + '/' + component + '/' + nodeId_ + '/' + QByteArray::number(module.serial) + '_' +
           QByteArray::number(channel) + "/config";
}

std::vector<MqttMessage> MqttMessageBuilder::StateMessages(const BuildingSnapshot &building) const
{
    std::vector<MqttMessage> out;
    // One message each for modules, set values and loops, so the reserve is exact.
    out.reserve(building.modules.size() + building.setValues.size() + building.loops.size());
    for (const ModuleSnapshot &m : building.modules) {
        QJsonObject channels;
        // Keys are the channel numbers as strings, the form the discovery value templates index
        // with channels['N'].
        for (const ChannelSnapshot &c : m.channels)
            channels.insert(QString::number(c.channel), QJsonObject{{QStringLiteral("address"), c.address},
                                                                    {QStringLiteral("name"), c.name},
                                                                    {QStringLiteral("value"), c.value}});
        // "address" is the bus address number (base 64 gives 2); the failure count is widened to
        // 64 bits so it stays exact above int's range.
        const QJsonObject state{{QStringLiteral("serial"), m.serial},
                                {QStringLiteral("address"), m.base / 32},
                                {QStringLiteral("kind"), m.kind == DeviceKind::RoomUnit
                                                             ? QStringLiteral("room unit")
                                                             : QStringLiteral("power module")},
                                {QStringLiteral("name"), m.name},
                                {QStringLiteral("failures"), static_cast<qint64>(m.failureCount)},
                                {QStringLiteral("mode"), m.night ? QStringLiteral("night") : QStringLiteral("day")},
                                {QStringLiteral("channels"), channels}};
        out.push_back({moduleTopic(m, "state"), Compact(state), true});
    }
    for (const SetValueSnapshot &v : building.setValues) {
        const QJsonObject state{
            {QStringLiteral("address"), v.address},
            {QStringLiteral("name"), v.name},
            {QStringLiteral("value"), v.value},
            {QStringLiteral("day"), v.day},
            {QStringLiteral("night"), v.night},
            {QStringLiteral("mode"), v.nightMode ? QStringLiteral("night") : QStringLiteral("day")}};
        out.push_back({base_ + "/setvalue/" + QByteArray::number(v.index) + "/state", Compact(state), true});
    }
    for (const LoopSnapshot &l : building.loops) {
        // "s" carries the summing term.
        const QJsonObject state{
            {QStringLiteral("name"), l.name},  {QStringLiteral("w"), l.wChannel},    {QStringLiteral("y"), l.yChannel},
            {QStringLiteral("u"), l.uChannel}, {QStringLiteral("output"), l.output}, {QStringLiteral("error"), l.error},
            {QStringLiteral("p"), l.pTerm},    {QStringLiteral("s"), l.iTerm},       {QStringLiteral("d"), l.dTerm}};
        out.push_back({base_ + "/loop/" + QByteArray::number(l.index) + "/state", Compact(state), true});
    }
    return out;
}

MqttMessage MqttMessageBuilder::ModuleAvailability(const ModuleSnapshot &module) const
{
    // Any failure count above zero marks the module offline.
    return {moduleTopic(module, "availability"), module.failureCount == 0 ? Online() : Offline(), true};
}

QByteArray MqttMessageBuilder::DiscoveryKey(const ModuleSnapshot &module)
{
    // Fields are separated by newlines so neighbouring ones cannot run together; values are left
    // out, so the key changes only with identity or names.
    QByteArray key = QByteArray::number(module.serial) + '\n' + QByteArray::number(module.base) + '\n' +
                     QByteArray::number(static_cast<int>(module.kind)) + '\n' + module.name.toUtf8();
    for (const ChannelSnapshot &c : module.channels)
        key += '\n' + c.name.toUtf8();
    return key;
}

std::vector<MqttMessage> MqttMessageBuilder::DiscoveryConfigs(const ModuleSnapshot &m) const
{
    const QString serial = QString::number(m.serial);
    // nodeId_ plus serial, shared by the device identifiers and used as the prefix of each
    // entity's unique_id, such as "zelvanor_1234_20".
    const QString uniqueBase = QString::fromUtf8(nodeId_) + QLatin1Char('_') + serial;
    const QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{uniqueBase}},
                             {QStringLiteral("name"), DeviceName(m)},
                             {QStringLiteral("manufacturer"), QStringLiteral("Zelvanor")},
                             {QStringLiteral("model"), m.kind == DeviceKind::RoomUnit ? QStringLiteral("Room unit")
                                                                                      : QStringLiteral("Power module")},
                             {QStringLiteral("serial_number"), serial}};
    // With availability_mode "all", an entity counts as available only while both the status topic
    // and this module's availability topic say online.
    const QJsonArray availability{
        QJsonObject{{QStringLiteral("topic"), QString::fromUtf8(statusTopic_)}},
        QJsonObject{{QStringLiteral("topic"), QString::fromUtf8(moduleTopic(m, "availability"))}}};
    const QString stateTopic = QString::fromUtf8(moduleTopic(m, "state"));

    std::vector<MqttMessage> out;
    for (const ChannelSnapshot &c : m.channels) {
        const Entity entity = EntityOf(m.kind, c.channel);
        if (entity == Entity::None)
            continue;
        // Example for channel 20: value_json.channels['20'].value, which the templates below wrap.
        const QString value = QStringLiteral("value_json.channels['%1'].value").arg(c.channel);
        QJsonObject config{
            {QStringLiteral("name"), c.name.trimmed().isEmpty() ? QStringLiteral("Channel %1").arg(c.channel) : c.name},
            {QStringLiteral("unique_id"), uniqueBase + QLatin1Char('_') + QString::number(c.channel)},
            {QStringLiteral("state_topic"), stateTopic},
            {QStringLiteral("availability"), availability},
            {QStringLiteral("availability_mode"), QStringLiteral("all")},
            {QStringLiteral("device"), device}};
        // Switch channels are only read too, so both kinds become binary sensors, with the value
        // turned into ON or OFF by its truth.
        const bool binary = entity == Entity::Binary || entity == Entity::PowerSwitch;
        if (binary) {
            config.insert(QStringLiteral("value_template"), QStringLiteral("{{ 'ON' if %1 else 'OFF' }}").arg(value));
            if (entity == Entity::PowerSwitch)
                config.insert(QStringLiteral("device_class"), QStringLiteral("power"));
        } else {
            // Numeric entities get the raw value, marked as a measurement.
            config.insert(QStringLiteral("value_template"), QStringLiteral("{{ %1 }}").arg(value));
            config.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        }
        if (entity == Entity::Temperature) {
            config.insert(QStringLiteral("device_class"), QStringLiteral("temperature"));
            config.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("°C"));
        } else if (entity == Entity::Voltage) {
            config.insert(QStringLiteral("device_class"), QStringLiteral("voltage"));
            config.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("V"));
        } else if (entity == Entity::Position) {
            // The servo's 0..1000 as the module reports it; read only, so a sensor and
            // not a number entity, which Home Assistant would offer to set.
            config.insert(QStringLiteral("icon"), QStringLiteral("mdi:valve"));
            config.insert(QStringLiteral("suggested_display_precision"), 0);
        }
        // The component picks the topic branch: binary_sensor for switches and inputs, sensor for
        // everything else.
        out.push_back({configTopic(binary ? "binary_sensor" : "sensor", m, c.channel), Compact(config), true});
    }
    return out;
}

std::vector<MqttMessage> MqttMessageBuilder::Removal(const ModuleSnapshot &module) const
{
    std::vector<MqttMessage> out;
    // Topics come from building the configs again, so they match the published ones only while the
    // module's kind, serial and channels are unchanged.
    for (MqttMessage &config : DiscoveryConfigs(module))
        out.push_back({std::move(config.topic), {}, true});
    // An empty retained payload removes the retained message of that topic.
    out.push_back({moduleTopic(module, "state"), {}, true});
    out.push_back({moduleTopic(module, "availability"), {}, true});
    return out;
}

} // namespace zelvanor
