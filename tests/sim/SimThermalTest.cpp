// The thermal model as the bus sees it: one step per read of a room unit.
#include "SimBusHelpers.h"
#include "sim/SimThermalModel.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace zelvanor;
using namespace zelvanor::test;

namespace {

constexpr std::uint16_t kPower = 291;  // base 160
constexpr std::uint16_t kRoom = 16385; // base 192

class ThermalFixture : public ::testing::Test {
protected:
    // Empty until SetUp adds the power module and the room unit.
    SimBuilding building;

    void SetUp() override
    {
        SimModuleSetup room = ModuleAt(kRoom, 6);
        // The room unit is heated by the power module, whose servo and switch words set the heat
        // power.
        room.heatedBy = kPower;
        // The room starts at 15.0 degrees, shown by readInner as 150 tenths.
        room.innerTemperature = 15.0;
        building.AddModule(ModuleAt(kPower, 5));
        building.AddModule(room);
    }
    void setHeat(int servo, int switches)
    {
        // Writes the servo value at base 160 plus 12 and the switch word at base 160 plus 5; these
        // writes do not advance the room.
        Send(building, 160 + 12, {static_cast<std::uint16_t>(servo)});
        Send(building, 160 + 5, {static_cast<std::uint16_t>(switches)});
    }
    // frames.at(0) throws when no frame was decoded, so an unanswered read fails the test instead
    // of yielding stale words.
    std::vector<std::uint16_t> readWords(std::uint16_t base) { return Send(building, base, {0}).frames.at(0).words; }
    // One communication cycle: the room unit's read answer, inner temperature in tenths.
    int readInner() { return static_cast<std::int16_t>(readWords(192).at(1)); }
};

} // namespace

TEST_F(ThermalFixture, EveryReadClosesATenthOfTheGapToTheTarget)
{
    setHeat(1000, 0);            // full heat, outside 0 degC: target 25
    EXPECT_EQ(readInner(), 160); // 15 + (25 - 15) * 0.1
    EXPECT_EQ(readInner(), 169); // 16 + 0.9
    EXPECT_EQ(readInner(), 177); // 16.9 + 0.81
    // Reads the power module's answer, whose words 9 and 10 follow the heat power.
    const auto p = readWords(160);
    EXPECT_EQ(p[9], 700);  // flow 20 + 50
    EXPECT_EQ(p[10], 500); // return 20 + 30
    // Reading the power module does not advance the room.
    EXPECT_EQ(readInner(), 184); // 17.71 + 0.729
}

TEST_F(ThermalFixture, HeatComesFromServoAndSwitchesAndFallsToTheOuterTemperature)
{
    const struct {
        int servo;
        int switches;
        double outer;
        double power;
    } cases[] = {{0, 0, 5.0, 0.0}, {0, 7, 0.0, 0.3}, {500, 1, -10.0, 0.6}, {1000, 7, 0.0, 1.0}, {-50, 0, 0.0, 0.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.servo);
        // Each case restarts at 20 degrees so it checks exactly one step.
        building.SetInnerTemperature(kRoom, 20.0);
        building.SetOuterTemperature(c.outer);
        setHeat(c.servo, c.switches);
        // The target is the outer temperature plus 25 times the power; e.g. servo 500 at -10
        // degrees gives 20 + (-10 + 15 - 20) * 0.1 = 18.5.
        const double expected = 20.0 + (c.outer + 25.0 * c.power - 20.0) * 0.1;
        EXPECT_DOUBLE_EQ(SimThermalModel::Step(20.0, c.outer, c.power), expected);
        // The reading is the step in tenths, rounded by lround, so 18.5 degrees reads 185.
        EXPECT_EQ(readInner(), static_cast<int>(std::lround(expected * 10)));
        EXPECT_NEAR(building.Module(kRoom)->InnerTemperature(), expected, 1e-9);
    }
}

TEST_F(ThermalFixture, PowerModuleInItsBootLoaderHeatsNothing)
{
    setHeat(1000, 7);
    building.SetInBootLoader(kPower, true);
    building.SetInnerTemperature(kRoom, 20.0);
    // The power module in its boot loader gives no heat, so with the outer temperature at 0: 20 +
    // (0 - 20) * 0.1 = 18, read as 180.
    EXPECT_EQ(readInner(), 180);
}

// A PI loop on the room temperature, writing the servo position once per cycle.
TEST_F(ThermalFixture, PiLoopBringsTheRoomToItsSetValueButNotPastTheCeiling)
{
    auto run = [&](double setValue, int cycles) {
        double integral = 0.0;
        int servo = 0;
        std::vector<double> inner;
        for (int cycle = 0; cycle < cycles; ++cycle) {
            // The servo from the previous cycle is written before the read, so each read advances
            // the model one step under that output.
            setHeat(servo, 0);
            const double t = readInner() / 10.0;
            inner.push_back(t);
            const double e = setValue - t;
            // Proportional gain 300 and integral gain 40 per degree; from 15 degrees toward 21, e
            // = 6 gives u = 1800 + 240 = 2040, clamped to 1000 without adding to the integral.
            const double u = 300.0 * e + 40.0 * (integral + e);
            if (u > 0.0 && u < 1000.0)
                integral += e; // no wind-up while saturated
            servo = static_cast<int>(std::clamp(u, 0.0, 1000.0));
        }
        return inner;
    };
    const auto reached = run(21.0, 60);
    // The first reading within 0.2 degrees of the set value counts as reached.
    const auto settled = std::find_if(reached.begin(), reached.end(), [](double t) { return t >= 20.8; });
    ASSERT_NE(settled, reached.end());
    EXPECT_LT(settled - reached.begin(), 40);
    EXPECT_NEAR(reached.back(), 21.0, 0.2);

    building.SetInnerTemperature(kRoom, 15.0);
    const auto outOfReach = run(28.0, 200);
    // Set 28 is above the full-power equilibrium with the outer temperature at 0, so the room must
    // settle there and never pass 25.05.
    EXPECT_NEAR(outOfReach.back(), SimThermalModel::Equilibrium(0.0, 1.0), 0.1);
    EXPECT_LT(*std::max_element(outOfReach.begin(), outOfReach.end()), 25.05);
}
