// The topics and payloads of a building: states by name and address, availability by
// failure count, and discovery configs whose entity kinds Home Assistant reads as meant.
#include "publish/MqttMessageBuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace zelvanor;

namespace {

// Serial 291 with base 160 (5 * 32); the test expects module address 5. Channels sit at base + c,
// e.g. channel 20 at address 180 with value 20 * 1.5 = 30.0. Its name "ch20" is then overwritten
// with a non-ASCII one.
ModuleSnapshot PowerModule()
{
    ModuleSnapshot m;
    m.serial = 291;
    m.base = 5 * 32;
    m.kind = DeviceKind::PowerModule;
    m.name = QStringLiteral("Kotelna");
    for (int c : {1, 2, 5, 6, 11, 12, 20})
        m.channels.push_back({c, static_cast<std::uint16_t>(m.base + c), QStringLiteral("ch%1").arg(c), c * 1.5});
    m.channels.back().name = QStringLiteral("Výstup topení");
    return m;
}

// failureCount 3 and night true drive "offline" and "night". The channels have null names and
// values 21 to 28. The name is left empty, so discovery must fall back to "Room unit 16385".
ModuleSnapshot RoomUnit()
{
    ModuleSnapshot m;
    m.serial = 16385;
    m.base = 6 * 32;
    m.kind = DeviceKind::RoomUnit;
    m.failureCount = 3;
    m.night = true;
    for (int c = 1; c <= 8; ++c)
        m.channels.push_back({c, static_cast<std::uint16_t>(m.base + c), QString(), 20.0 + c});
    return m;
}

// A parse error adds a non-fatal failure showing the payload and returns an empty object, so later
// checks fail on missing keys instead of crashing.
QJsonObject Json(const QByteArray &payload)
{
    QJsonParseError error{};
    const QJsonDocument d = QJsonDocument::fromJson(payload, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << payload.constData();
    return d.object();
}

// Returns the first message with exactly this topic, or nullptr. The pointer is valid only while
// the vector is unchanged.
const MqttMessage *Find(const std::vector<MqttMessage> &messages, const QByteArray &topic)
{
    for (const MqttMessage &m : messages)
        if (m.topic == topic)
            return &m;
    return nullptr;
}

} // namespace

TEST(MqttMessageBuilder, StatesCarryChannelsByNameAndAddressSetValuesAndLoops)
{
    BuildingSnapshot b;
    b.modules = {PowerModule(), RoomUnit()};
    b.setValues.push_back({2, 64102, QStringLiteral("Útlum"), 21.5, 18, 18, true});
    b.loops.push_back({0, QStringLiteral("Okruh 1"), 64100, 180, 172, 640, -0.5, 1.25, 10, -2});
    const MqttMessageBuilder builder(QStringLiteral("zelvanor/boiler-1"), QStringLiteral("homeassistant"));
    const std::vector<MqttMessage> states = builder.StateMessages(b);
    // Four states: one per module, one for the set value and one for the loop.
    ASSERT_EQ(states.size(), 4u);
    for (const MqttMessage &m : states)
        EXPECT_TRUE(m.retain) << m.topic.constData();

    const MqttMessage *module = Find(states, "zelvanor/boiler-1/module/291/state");
    ASSERT_NE(module, nullptr);
    const QJsonObject state = Json(module->payload);
    EXPECT_EQ(state["address"].toInt(), 5);
    EXPECT_EQ(state["kind"].toString(), "power module");
    EXPECT_EQ(state["mode"].toString(), "day");
    // Channels are keyed by their number as a string.
    const QJsonObject t = state["channels"].toObject()["20"].toObject();
    EXPECT_EQ(t["address"].toInt(), 180);
    EXPECT_EQ(t["name"].toString(), QStringLiteral("Výstup topení"));
    EXPECT_DOUBLE_EQ(t["value"].toDouble(), 30.0);

    const QJsonObject room = Json(Find(states, "zelvanor/boiler-1/module/16385/state")->payload);
    EXPECT_EQ(room["failures"].toInt(), 3);
    EXPECT_EQ(room["mode"].toString(), "night");

    const QJsonObject value = Json(Find(states, "zelvanor/boiler-1/setvalue/2/state")->payload);
    EXPECT_EQ(value["address"].toInt(), 64102);
    EXPECT_EQ(value["name"].toString(), QStringLiteral("Útlum"));
    EXPECT_DOUBLE_EQ(value["value"].toDouble(), 18);
    EXPECT_EQ(value["mode"].toString(), "night");

    const QJsonObject loop = Json(Find(states, "zelvanor/boiler-1/loop/0/state")->payload);
    EXPECT_DOUBLE_EQ(loop["output"].toDouble(), 640);
    EXPECT_DOUBLE_EQ(loop["error"].toDouble(), -0.5);
    EXPECT_DOUBLE_EQ(loop["p"].toDouble(), 1.25);
    EXPECT_DOUBLE_EQ(loop["s"].toDouble(), 10);
    EXPECT_DOUBLE_EQ(loop["d"].toDouble(), -2);
    EXPECT_EQ(loop["u"].toInt(), 172);

    // A module with no failures is "online"; the room unit with 3 failures is "offline".
    EXPECT_EQ(builder.ModuleAvailability(b.modules[0]).payload, "online");
    EXPECT_EQ(builder.ModuleAvailability(b.modules[1]).payload, "offline");
    EXPECT_EQ(builder.ModuleAvailability(b.modules[1]).topic, "zelvanor/boiler-1/module/16385/availability");
}

TEST(MqttMessageBuilder, DiscoveryMakesEachChannelTheEntityItIs)
{
    // The object id turns the "/" in the base topic into "_": "zelvanor/boiler-1" becomes
    // "zelvanor_boiler-1".
    const MqttMessageBuilder builder(QStringLiteral("zelvanor/boiler-1"), QStringLiteral("ha"));
    const std::vector<MqttMessage> configs = builder.DiscoveryConfigs(PowerModule());
    struct Case {
        int channel;
        const char *component; // nullptr: no entity
        const char *deviceClass;
        const char *unit;
    };
    const Case cases[] = {
        {1, "sensor", "voltage", "V"},          {2, "binary_sensor", "power", nullptr},
        {5, nullptr, nullptr, nullptr}, // composed: its bits have entities
        {6, "binary_sensor", nullptr, nullptr}, {11, "sensor", nullptr, nullptr},
        {12, "sensor", nullptr, nullptr},       {20, "sensor", "temperature", "°C"},
    };
    // Six configs: the seven channels minus composed channel 5.
    EXPECT_EQ(configs.size(), 6u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channel);
        const QByteArray object = "zelvanor_boiler-1/291_" + QByteArray::number(c.channel) + "/config";
        const MqttMessage *sensor = Find(configs, "ha/sensor/" + object);
        const MqttMessage *binary = Find(configs, "ha/binary_sensor/" + object);
        if (c.component == nullptr) {
            EXPECT_EQ(sensor, nullptr);
            EXPECT_EQ(binary, nullptr);
            continue;
        }
        // Only the topic of the expected component is checked. A second config under the other
        // component would go unnoticed.
        const MqttMessage *config = QByteArray(c.component) == "sensor" ? sensor : binary;
        ASSERT_NE(config, nullptr);
        EXPECT_TRUE(config->retain);
        const QJsonObject o = Json(config->payload);
        // toString gives "" for a missing key, so a null device class or unit accepts either an
        // absent or an empty field.
        EXPECT_EQ(o["device_class"].toString(), QString::fromUtf8(c.deviceClass ? c.deviceClass : ""));
        EXPECT_EQ(o["unit_of_measurement"].toString(), QString::fromUtf8(c.unit ? c.unit : ""));
        EXPECT_EQ(o["state_topic"].toString(), "zelvanor/boiler-1/module/291/state");
        EXPECT_EQ(o["unique_id"].toString(), QStringLiteral("zelvanor_boiler-1_291_%1").arg(c.channel));
        EXPECT_TRUE(o["value_template"].toString().contains(QStringLiteral("channels['%1']").arg(c.channel)));
        EXPECT_EQ(o["device"].toObject()["name"].toString(), "Kotelna");
        EXPECT_EQ(o["availability"].toArray().size(), 2);
    }
    // A room unit without a name is still a device people can tell apart.
    const std::vector<MqttMessage> room = builder.DiscoveryConfigs(RoomUnit());
    ASSERT_FALSE(room.empty());
    // Only the first config of the room unit is checked for the fallback name.
    EXPECT_EQ(Json(room.front().payload)["device"].toObject()["name"].toString(), "Room unit 16385");
}

TEST(MqttMessageBuilder, RemovalEmptiesEveryRetainedMessageOfTheModule)
{
    const MqttMessageBuilder builder(QStringLiteral("z/b"), QStringLiteral("homeassistant"));
    const ModuleSnapshot m = PowerModule();
    const std::vector<MqttMessage> removal = builder.Removal(m);
    // One empty retained message per config, plus state and availability: 6 + 2 = 8 here.
    EXPECT_EQ(removal.size(), builder.DiscoveryConfigs(m).size() + 2);
    for (const MqttMessage &r : removal) {
        EXPECT_TRUE(r.payload.isEmpty()) << r.topic.constData();
        EXPECT_TRUE(r.retain);
    }
    EXPECT_NE(Find(removal, "z/b/module/291/state"), nullptr);
    EXPECT_NE(Find(removal, "z/b/module/291/availability"), nullptr);
    // A renamed channel changes what the configs depend on; a new value does not.
    ModuleSnapshot renamed = m;
    renamed.channels[0].name = QStringLiteral("Napájení");
    ModuleSnapshot newer = m;
    newer.channels[0].value = 99;
    // Changing a name must change the key, while changing only a value must keep it.
    EXPECT_NE(MqttMessageBuilder::DiscoveryKey(m), MqttMessageBuilder::DiscoveryKey(renamed));
    EXPECT_EQ(MqttMessageBuilder::DiscoveryKey(m), MqttMessageBuilder::DiscoveryKey(newer));
}
