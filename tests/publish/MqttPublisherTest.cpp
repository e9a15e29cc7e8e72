// The publisher against a real mosquitto: states and discovery configs arrive retained under
// their topics (plain and with TLS and a login), a wrong login keeps it waiting, a module
// that leaves the table leaves the broker, a full queue drops the oldest states, and a
// broker killed and started again gets the states once more.
#include "publish/MqttPublisher.h"

#include "MqttBroker.h"
#include "support/SimulatedBus.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <gtest/gtest.h>

using namespace zelvanor;
using namespace zelvanor::test;
using namespace std::chrono_literals;

namespace {

// Base is (serial - 286) * 32: 160 for 291 and 192 for 292. Each module has temperature channel 20
// and digital input 6. Passing {291} drops module 292.
BuildingSnapshot Building(double temperature, const std::vector<std::uint16_t> &serials = {291, 292})
{
    BuildingSnapshot b;
    for (std::uint16_t serial : serials) {
        ModuleSnapshot m;
        m.serial = serial;
        m.base = static_cast<std::uint16_t>((serial - 286) * 32);
        m.name = QStringLiteral("Modul %1").arg(serial);
        m.channels.push_back({20, static_cast<std::uint16_t>(m.base + 20), QStringLiteral("T1"), temperature});
        m.channels.push_back({6, static_cast<std::uint16_t>(m.base + 6), QStringLiteral("Di1"), 1});
        b.modules.push_back(m);
    }
    b.setValues.push_back({0, 64100, QStringLiteral("W"), 21, 18, 21, false});
    return b;
}

// A 50 to 400 ms reconnect backoff keeps reconnects in the tests quick. The base topic
// "zelvanor/test" gives the discovery object id "zelvanor_test".
MqttSettings SettingsFor(const MqttBroker &broker)
{
    MqttSettings s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = static_cast<std::uint16_t>(broker.Port());
    s.clientId = QStringLiteral("zelvanor-test");
    s.baseTopic = QStringLiteral("zelvanor/test");
    s.reconnectMin = 50ms;
    s.reconnectMax = 400ms;
    s.tls = broker.Options().tls;
    if (s.tls)
        s.caFile = broker.CaFile();
    s.user = broker.Options().user;
    s.password = broker.Options().password;
    return s;
}

// Returns -1 when no message has arrived, so waits for a real temperature stay false until one
// does. An empty or unparsable payload reads as 0.
double TemperatureIn(const std::optional<Received> &state)
{
    if (!state)
        return -1;
    return QJsonDocument::fromJson(state->payload)["channels"]["20"]["value"].toDouble();
}

// The parameter is whether the broker uses TLS. Skipping in SetUp skips the test body too.
class PublisherFixture : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (const QString missing = MqttBroker::MissingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
    }
};

} // namespace

// With TLS the broker wants a login from its password file; without, anyone may publish.
TEST_P(PublisherFixture, StatesAndConfigsArriveRetainedWithTheirValues)
{
    const bool tls = GetParam();
    // The space in the password checks that it survives both mosquitto_passwd and the client
    // login.
    MqttBroker broker(tls ? BrokerOptions{true, QStringLiteral("building7"), QStringLiteral("pa55 word")}
                          : BrokerOptions{});
    QString why;
    ASSERT_TRUE(broker.Start(why)) << why.toStdString();
    MqttPublisher publisher(SettingsFor(broker));
    publisher.Start();
    ASSERT_TRUE(WaitFor([&] { return publisher.Status().state == MqttState::Connected; }, 30s))
        << MqttStatusText(publisher.Status()).toStdString();
    // What the early subscriber has seen, the broker has stored: only then can a later one be
    // sure to get it from the retained store rather than live.
    MqttWatcher early(broker);
    publisher.OfferSnapshot(Building(21.5));
    // One topic of each kind the publisher sends: set value, module state, availability, status
    // and both entity components.
    const char *const everyTopicChecked[] = {"zelvanor/test/setvalue/0/state",
                                             "zelvanor/test/module/291/state",
                                             "zelvanor/test/module/292/availability",
                                             "zelvanor/test/status",
                                             "homeassistant/sensor/zelvanor_test/291_20/config",
                                             "homeassistant/binary_sensor/zelvanor_test/292_6/config"};
    const auto seenAll = [&](const MqttWatcher &watcher) {
        return std::all_of(std::begin(everyTopicChecked), std::end(everyTopicChecked),
                           [&](const char *topic) { return watcher.Topic(topic).has_value(); });
    };
    ASSERT_TRUE(WaitFor([&] { return seenAll(early); }, 30s));

    // Subscribing only after the early watcher saw everything means these come from the retained
    // store, as the retained flag below checks.
    MqttWatcher late(broker);
    ASSERT_TRUE(WaitFor([&] { return seenAll(late); }, 30s));
    const auto state = late.Topic("zelvanor/test/module/291/state");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->retained);
    EXPECT_DOUBLE_EQ(TemperatureIn(state), 21.5);
    EXPECT_EQ(late.Topic("zelvanor/test/status")->payload, "online");
    EXPECT_EQ(late.Topic("zelvanor/test/module/292/availability")->payload, "online");
    const auto config = late.Topic("homeassistant/sensor/zelvanor_test/291_20/config");
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->retained);
    const QJsonObject o = QJsonDocument::fromJson(config->payload).object();
    EXPECT_EQ(o["device_class"].toString(), "temperature");
    EXPECT_EQ(o["unit_of_measurement"].toString(), QStringLiteral("°C"));
    EXPECT_TRUE(late.Topic("homeassistant/binary_sensor/zelvanor_test/292_6/config").has_value());

    // The next cycle's state replaces the retained one; the configs are not sent again.
    publisher.OfferSnapshot(Building(22.0));
    ASSERT_TRUE(WaitFor([&] { return TemperatureIn(late.Topic("zelvanor/test/module/291/state")) == 22.0; }, 30s));
    // A count of 1 shows the second snapshot sent no new config to this subscriber.
    EXPECT_EQ(late.Topic("homeassistant/sensor/zelvanor_test/291_20/config")->count, 1);

    // A clean stop says "offline" itself.
    publisher.Stop();
    EXPECT_TRUE(WaitFor([&] { return late.Topic("zelvanor/test/status")->payload == "offline"; }, 30s));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, PublisherFixture, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "TlsWithLogin" : "Plain"; });

TEST(MqttPublisher, AWrongLoginKeepsItWaitingAndSaysWhy)
{
    if (const QString missing = MqttBroker::MissingTool(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    // TLS with a login, so the wrong password below is rejected by the broker rather than by the
    // settings.
    MqttBroker broker(BrokerOptions{true, QStringLiteral("building7"), QStringLiteral("right")});
    QString why;
    ASSERT_TRUE(broker.Start(why)) << why.toStdString();
    MqttSettings s = SettingsFor(broker);
    s.password = QStringLiteral("wrong");
    MqttPublisher publisher(s);
    publisher.Start();
    ASSERT_TRUE(WaitFor([&] { return publisher.Status().state == MqttState::Waiting; }, 30s));
    const QString text = MqttStatusText(publisher.Status());
    EXPECT_TRUE(text.contains(QLatin1String("authori")) || text.contains(QLatin1String("password")))
        << text.toStdString();
    // The status text must not reveal the password it tried.
    EXPECT_FALSE(text.contains(QLatin1String("wrong")));
}

TEST(MqttPublisher, AModuleThatLeavesTheTableLeavesTheBroker)
{
    if (const QString missing = MqttBroker::MissingTool(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    MqttBroker broker;
    QString why;
    ASSERT_TRUE(broker.Start(why)) << why.toStdString();
    // Subscribed before the publisher starts, so it sees the removals live.
    MqttWatcher watcher(broker);
    MqttPublisher publisher(SettingsFor(broker));
    publisher.Start();
    publisher.OfferSnapshot(Building(20));
    const std::string config = "homeassistant/sensor/zelvanor_test/292_20/config";
    ASSERT_TRUE(WaitFor([&] { return watcher.Topic(config).has_value(); }, 30s));
    // Module 292 is gone, so its retained topics must be cleared with empty payloads.
    publisher.OfferSnapshot(Building(20, {291}));
    // The removals are separate messages: each arrives in its own time.
    const std::string state = "zelvanor/test/module/292/state";
    const auto emptied = [&](const std::string &topic) {
        const auto message = watcher.Topic(topic);
        return message && message->payload.isEmpty();
    };
    ASSERT_TRUE(WaitFor([&] { return emptied(config) && emptied(state); }, 30s));
    publisher.Stop();
    // Nothing of it is left for a later subscriber; the module that stayed is.
    MqttWatcher late(broker);
    ASSERT_TRUE(WaitFor([&] { return late.Topic("zelvanor/test/module/291/state").has_value(); }, 30s));
    EXPECT_FALSE(late.Topic(config).has_value());
    EXPECT_FALSE(late.Topic("zelvanor/test/module/292/state").has_value());
}

TEST(MqttPublisher, ABrokerAwayFillsTheQueueThenGetsTheNewestStates)
{
    if (const QString missing = MqttBroker::MissingTool(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    MqttBroker broker;
    QString why;
    ASSERT_TRUE(broker.Start(why)) << why.toStdString();
    MqttSettings s = SettingsFor(broker);
    // Two modules and one set value make three states per cycle. Five cycles give 15 states; a
    // limit of 6 leaves 9 dropped.
    s.queueLimit = 6; // two cycles of three states
    MqttPublisher publisher(s);
    publisher.Start();
    ASSERT_TRUE(WaitFor([&] { return publisher.Status().state == MqttState::Connected; }, 30s));

    broker.Kill();
    // Waiting for Waiting ensures the snapshots below are queued rather than sent.
    ASSERT_TRUE(WaitFor([&] { return publisher.Status().state == MqttState::Waiting; }, 30s));
    for (int cycle = 0; cycle < 5; ++cycle)
        publisher.OfferSnapshot(Building(10.0 + cycle));
    ASSERT_TRUE(WaitFor([&] { return publisher.Status().dropped == 9; }, 30s)) << publisher.Status().dropped;
    EXPECT_TRUE(MqttStatusText(publisher.Status()).contains(QLatin1String("9 states dropped")));

    // Same port, but with persistence off the store is empty, so whatever the watcher finds was
    // sent again by the publisher.
    ASSERT_TRUE(broker.Start(why)) << why.toStdString();
    ASSERT_TRUE(WaitFor([&] { return publisher.Status().state == MqttState::Connected; }, 30s));
    MqttWatcher watcher(broker);
    // 14.0 is 10 + 4, the last cycle: the oldest states were dropped and the newest kept.
    ASSERT_TRUE(WaitFor([&] { return TemperatureIn(watcher.Topic("zelvanor/test/module/291/state")) == 14.0; }, 30s));
    EXPECT_EQ(watcher.Topic("zelvanor/test/status")->payload, "online");
    EXPECT_TRUE(watcher.Topic("homeassistant/sensor/zelvanor_test/291_20/config").has_value());
}
