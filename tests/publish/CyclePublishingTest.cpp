// Publishing from real cycles over the simulated bus: the supervisor's states reach the
// broker with the modules' values; a broker that hangs or dies does not hold the cycles up,
// and publishing resumes when it is back. A killed zelvanor leaves "offline" behind (its
// last will).
#include "supervisor/Supervisor.h"

#include "MqttBroker.h"
#include "support/SimulatedBus.h"
#include "support/SupervisorProbe.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace zelvanor;
using namespace zelvanor::test;
using namespace std::chrono_literals;

namespace {

const TestModules kBuilding{{0x0123, 5, "Kotelna"}, {0x4001, 6, "Byt 1"}};

class CyclePublishing : public ::testing::Test {
protected:
    CyclePublishing() : bus_(kBuilding) {}

    void SetUp() override
    {
        if (const QString missing = MqttBroker::MissingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(bus_.started);
        QString why;
        ASSERT_TRUE(broker_.Start(why)) << why.toStdString();
        SettingsFile settings(SettingsFile::PathIn(dir_.path()));
        ASSERT_TRUE(settings
                        .WriteValues({{SettingsEdit::Kind::Set, "Ports", "COM1", bus_.server.SlavePath()},
                                      {SettingsEdit::Kind::Set, "Ports", "TransmitterSwitch", "None"},
                                      {SettingsEdit::Kind::Set, "Options", "LogFileIncrement", "1"},
                                      {SettingsEdit::Kind::Set, "MQTT", "Enabled", "1"},
                                      {SettingsEdit::Kind::Set, "MQTT", "Host", "127.0.0.1"},
                                      {SettingsEdit::Kind::Set, "MQTT", "Port", QString::number(broker_.Port())},
                                      {SettingsEdit::Kind::Set, "MQTT", "BaseTopic", "zelvanor/b1"},
                                      {SettingsEdit::Kind::Set, "MQTT", "ReconnectMin", "0.05"},
                                      {SettingsEdit::Kind::Set, "MQTT", "ReconnectMax", "0.4"}})
                        .ok);
    }

    Supervisor &make()
    {
        SupervisorOptions options;
        options.programDir = dir_.path();
        options.samplePeriod = 300ms;
        options.pacing = TestPacing();
        supervisor_ = std::make_unique<Supervisor>(options);
        EXPECT_TRUE(BuildModel(SupervisorProbe::System(*supervisor_), kBuilding));
        return *supervisor_;
    }

    bool cyclesPass(std::uint32_t cycles)
    {
        const auto target = SupervisorProbe::CompletedCycles(*supervisor_) + cycles;
        return WaitFor([&] { return SupervisorProbe::CompletedCycles(*supervisor_) >= target; }, 60s);
    }

    SimulatedBus bus_;
    MqttBroker broker_;
    QTemporaryDir dir_;
    std::unique_ptr<Supervisor> supervisor_;
};

QJsonObject Payload(const std::optional<Received> &r)
{
    return r ? QJsonDocument::fromJson(r->payload).object() : QJsonObject();
}

} // namespace

TEST_F(CyclePublishing, CyclesPublishTheirValuesAndNeverWaitForTheBroker)
{
    MqttWatcher watcher(broker_);
    Supervisor &s = make();
    s.StartUp();
    ASSERT_EQ(s.Start(), Supervisor::StartResult::Started);
    ASSERT_TRUE(WaitFor([&] { return watcher.Topic("zelvanor/b1/module/291/state").has_value(); }, 60s));
    const QJsonObject module = Payload(watcher.Topic("zelvanor/b1/module/291/state"));
    EXPECT_EQ(module["name"].toString(), "Kotelna");
    EXPECT_EQ(module["address"].toInt(), 5);
    // The supply voltage the simulated module reports, as the model read it.
    bool found = false;
    const double vcc = SupervisorProbe::System(s).ChannelValue(5 * 32 + 1, 0, found);
    ASSERT_TRUE(found);
    EXPECT_GT(vcc, 0);
    ASSERT_TRUE(WaitFor([&] {
        const QJsonObject channels = Payload(watcher.Topic("zelvanor/b1/module/291/state"))["channels"].toObject();
        return channels["1"].toObject()["value"].toDouble() == vcc;
    }));
    // A cycle's topics arrive one by one; the first module's may come before the others.
    EXPECT_TRUE(WaitFor([&] { return watcher.Topic("zelvanor/b1/module/16385/state").has_value(); }));
    EXPECT_EQ(Payload(watcher.Topic("zelvanor/b1/module/16385/state"))["name"].toString(), "Byt 1");
    EXPECT_TRUE(WaitFor([&] { return watcher.Topic("zelvanor/b1/loop/0/state").has_value(); }));
    ASSERT_TRUE(WaitFor([&] { return watcher.Topic("zelvanor/b1/module/16385/availability").has_value(); }));
    EXPECT_EQ(watcher.Topic("zelvanor/b1/module/16385/availability")->payload, "online");

    // A broker that hangs: the cycles go on.
    broker_.Pause();
    EXPECT_TRUE(cyclesPass(4));
    // One that dies: the cycles go on, and the publisher says it is waiting.
    broker_.Kill();
    EXPECT_TRUE(cyclesPass(4));
    EXPECT_TRUE(WaitFor([&] { return s.Publisher().Status().state != MqttState::Connected; }));

    // Back again: the states come again (the new broker kept nothing).
    QString why;
    ASSERT_TRUE(broker_.Start(why)) << why.toStdString();
    MqttWatcher after(broker_);
    ASSERT_TRUE(WaitFor([&] { return after.Topic("zelvanor/b1/module/291/state").has_value(); }, 60s));
    EXPECT_EQ(after.Topic("zelvanor/b1/status")->payload, "online");
    EXPECT_TRUE(after.Topic("homeassistant/sensor/zelvanor_b1/291_20/config").has_value());
    s.Stop();
}

TEST_F(CyclePublishing, AKilledProgramLeavesItsLastWill)
{
    MqttWatcher watcher(broker_);
    ChildProcess zelvanor;
    ASSERT_TRUE(zelvanor.Start(ZELVANOR_EXE, {"--headless", "--dir", dir_.path().toStdString()}));
    ASSERT_TRUE(zelvanor.WaitForErrorText("MQTT: connected to 127.0.0.1", 60s)) << zelvanor.ErrorOutput();
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto status = watcher.Topic("zelvanor/b1/status");
            return status && status->payload == "online";
        },
        60s));
    ASSERT_TRUE(zelvanor.Signal(SIGKILL));
    zelvanor.WaitForExit(30s);
    EXPECT_TRUE(WaitFor([&] { return watcher.Topic("zelvanor/b1/status")->payload == "offline"; }, 60s));
    // Retained: who looks later sees it too.
    MqttWatcher late(broker_);
    ASSERT_TRUE(WaitFor([&] { return late.Topic("zelvanor/b1/status").has_value(); }, 30s));
    EXPECT_EQ(late.Topic("zelvanor/b1/status")->payload, "offline");
    EXPECT_TRUE(late.Topic("zelvanor/b1/status")->retained);
}
