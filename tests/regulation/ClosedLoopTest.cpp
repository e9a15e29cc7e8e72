// Regulation through the real communication cycle: a loop reads a simulated room's
// temperature over the pseudo-terminal and drives the servo of the power module that
// heats it. The simulated room closes 10 % of the gap to "outside + 25 K × power" per
// cycle (outside 0 degC here), so full heat levels out at 25 degC.
#include "regulation/LoopTable.h"
#include "support/SimulatedBus.h"
#include "system/CycleThread.h"
#include "system/SystemModel.h"

#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace zelvanor;

namespace {

constexpr std::uint16_t kServoModule = 0x0123, kRoomUnit = 0x4001;
constexpr std::uint16_t kServoPosition = ChannelAddress(ModuleBase(5), PowerModuleChannel::ServoPosition);
constexpr std::uint16_t kRoomTemperature = ChannelAddress(ModuleBase(6), RoomUnitChannel::InnerTemperature);
constexpr std::uint16_t kSetValue = 64100;
constexpr double kStartTemperature = 15;

const test::TestModules kBuilding{{kServoModule, 5, "Kotelna"},
                                  {.serial = kRoomUnit,
                                   .addressNumber = 6,
                                   .name = "Byt",
                                   .heatedBy = kServoModule,
                                   .innerTemperature = kStartTemperature}};

class ClosedLoop : public ::testing::Test {
protected:
    ClosedLoop() : bus(kBuilding), system(bus.Environment()), table(system) {}
    void SetUp() override
    {
        ASSERT_TRUE(bus.started);
        system.SelectPort(0);
        ASSERT_TRUE(test::BuildModel(system, kBuilding));
        CycleHooks hooks;
        hooks.runLoops = [this] { table.RunLoops(); }; // cycle step "E"
        thread = std::make_unique<CycleThread>(system, hooks);
        thread->Start();
    }
    void TearDown() override { thread->Terminate(); }

    // A PI loop from the set value to the servo (0..1000 = closed..open).
    void configurePi()
    {
        table.Edit(0, [](Regulator &r) {
            r.SetName("Byt");
            r.SetWChannel(kSetValue);
            r.SetYChannel(kRoomTemperature);
            r.SetUChannel(kServoPosition);
            r.SetStructure(true, true, false);
            r.SetPid(300, 180, 0, 0); // 300 per K; the sum gains 100 per K and cycle
            r.SetIntegralSaturation(1000, 0);
            r.SetOutputSaturation(1000, 0);
        });
    }
    void cycle()
    {
        const auto before = thread->CompletedCycles();
        thread->SetCycleDue();
        ASSERT_TRUE(test::WaitFor([&] { return thread->CompletedCycles() > before; }));
    }
    double channel(std::uint16_t address) const
    {
        bool found = false;
        return system.ChannelValue(address, 0, found);
    }
    std::int16_t servoReceived() const { return bus.building.Module(kServoModule)->Outputs().servoSet; }

    test::SimulatedBus bus;
    SystemModel system;
    LoopTable table;
    std::unique_ptr<CycleThread> thread;
};

} // namespace

TEST_F(ClosedLoop, PiLoopBringsTheRoomToItsSetValue)
{
    constexpr double kTarget = 21, kTolerance = 0.3;
    constexpr int kCycles = 24, kSettledBy = 16;
    system.WriteSetValue(0, "Teplota bytu", kTarget, kTarget);
    configurePi();
    std::vector<double> temperatures;
    std::ostringstream trace;
    for (int k = 1; k <= kCycles; ++k) {
        cycle();
        temperatures.push_back(channel(kRoomTemperature));
        trace << k << ": " << temperatures.back() << " degC, servo reported " << channel(kServoPosition) << "\n";
    }
    // The last cycle after which the room left the band.
    int settled = 0;
    for (int k = 0; k < kCycles; ++k)
        if (std::fabs(temperatures[k] - kTarget) > kTolerance)
            settled = k + 1;
    EXPECT_LE(settled, kSettledBy) << trace.str();
    EXPECT_LT(*std::max_element(temperatures.begin(), temperatures.end()), kTarget + 1) << trace.str();
    // Holding 21 degC takes 84 % of full heat.
    EXPECT_NEAR(servoReceived(), 840, 40) << trace.str();
}

TEST_F(ClosedLoop, OutOfReachTheIntegratorStaysClampedAndLetsGoAtOnce)
{
    system.WriteSetValue(0, "Teplota bytu", 30, 30); // full heat gives 25 degC
    configurePi();
    for (int k = 1; k <= 6; ++k) {
        cycle();
        const Regulator loop = table.Copy(0);
        EXPECT_EQ(loop.ITerm(), 1000) << "cycle " << k;
        EXPECT_EQ(loop.Output(), 1000) << "cycle " << k;
        if (k > 1) {
            EXPECT_EQ(servoReceived(), 1000) << "cycle " << k;
        }
    }
    ASSERT_LT(channel(kRoomTemperature), 20);

    // Below the room's temperature now: a wound-up sum would hold the servo open for
    // many cycles; the clamped one closes it in the next.
    system.WriteSetValue(0, "Teplota bytu", 15, 15);
    cycle();
    EXPECT_EQ(table.Copy(0).Output(), 0);
    EXPECT_LT(table.Copy(0).ITerm(), 1000);
    cycle();
    EXPECT_EQ(servoReceived(), 0);
}

TEST_F(ClosedLoop, ALoopWritingASetValueIsSeenAfterTheNextSample)
{
    struct Case {
        const char *name;
        bool night;
        double afterFirst, afterSecond;
    };
    table.Edit(0, [](Regulator &r) {
        r.SetWChannel(kSetValue);
        r.SetYChannel(kRoomTemperature);
        r.SetUChannel(kSetValue);
        r.SetOutputMode(OutputMode::ManualControl);
        r.SetManualControl(23);
    });
    for (const Case &c : {Case{"day", false, 21, 23}, Case{"night", true, 18, 20}}) {
        system.WriteSetValue(0, "Propojení", 21, 18);
        c.night ? system.SetNightMode() : system.SetDayMode();
        cycle();
        QString name;
        double day = 0, night = 0;
        system.ReadSetValue(0, name, day, night);
        EXPECT_EQ(day, 23) << c.name;
        EXPECT_EQ(night, 20) << c.name;
        EXPECT_EQ(channel(kSetValue), c.afterFirst) << c.name;
        cycle();
        EXPECT_EQ(channel(kSetValue), c.afterSecond) << c.name;
    }
}

// The window's edits, a file load and the pass on the cycle thread never interleave.
TEST_F(ClosedLoop, TableEditsWhileCyclesRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("loops.zv2");
    system.WriteSetValue(0, "Teplota bytu", 21, 21);
    configurePi();
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread window([&] {
        double k = 300;
        while (!stop) {
            table.Edit(0, [&](Regulator &r) { r.SetPid(k += 1, 180, 0, 0); });
            table.Read(0, [](const Regulator &r) { (void)r.ITerm(); });
            const int added = table.Add();
            table.Edit(added, [](Regulator &r) { r.SetUChannel(kServoPosition); });
            table.Delete(added);
            table.SaveLoops(path);
            table.LoadLoops(path);
            ++rounds;
        }
    });
    for (int k = 0; k < 5; ++k)
        cycle();
    stop = true;
    window.join();
    EXPECT_GT(rounds.load(), 0);
    EXPECT_EQ(table.LoopCount(), 1);
}
