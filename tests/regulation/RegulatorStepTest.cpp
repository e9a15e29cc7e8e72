// One regulation loop against a model without a bus: the inputs and the output are set
// values of two room units, which channel writes store and channel reads give back.
#include "regulation/Regulator.h"
#include "system/SystemModel.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace zelvanor;

namespace {

// Room units at address numbers 6 (base 192) and 7 (base 224); channels 4 and 5 are
// their day and night set values.
constexpr std::uint16_t kW = 196, kY = 197, kGate = 228, kU = 229;
constexpr double kUntouched = -12345;

class StepFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        system.ReplaceDeviceTable({0x4001, 0x4002});
        int bad = -1;
        ASSERT_TRUE(system.AssignAddresses({"6", "7"}, {"Byt 1", "Byt 2"}, bad));
        system.SetChannelValue(kU, kUntouched);
    }
    Regulator loop()
    {
        Regulator r(&system);
        r.SetWChannel(kW);
        r.SetYChannel(kY);
        r.SetUChannel(kU);
        return r;
    }
    // A loop whose output before the stage is w − y.
    Regulator proportional(double k = 1)
    {
        Regulator r = loop();
        r.SetStructure(true, false, false);
        r.SetPid(k, 100000, 0, 0);
        r.SetOutputSaturation(1000, -1000);
        return r;
    }
    void inputs(double w, double y)
    {
        system.SetChannelValue(kW, w);
        system.SetChannelValue(kY, y);
    }
    double u() const
    {
        bool found = false;
        return system.ChannelValue(kU, 0, found);
    }
    double step(Regulator &r, double w, double y)
    {
        inputs(w, y);
        r.Step();
        return u();
    }
    SystemModel system;
};

} // namespace

TEST(RegulatorModel, DefaultsPassValuesThroughAndStructureResetsTheIntegrator)
{
    Regulator r;
    EXPECT_EQ(r.GetName(), "Default Regulation Loop");
    double k, ti, td, n;
    r.GetPid(k, ti, td, n);
    EXPECT_EQ(ti, 100000);
    EXPECT_EQ(k, 0);
    double p, q, a, b;
    bool on = true;
    r.GetWNorm(p, q, on);
    EXPECT_EQ(p, 1);
    EXPECT_FALSE(on);
    r.GetYFilter(a, b, on);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(a, 0);
    bool ps, ss, ds;
    r.GetStructure(ps, ss, ds);
    EXPECT_TRUE(ps && ss && ds);
    EXPECT_TRUE(r.GetUseNonActiveOutput());
    EXPECT_EQ(r.GetITerm(), 0);

    r.SetStructure(false, false, false);
    EXPECT_EQ(r.GetITerm(), 1);
    EXPECT_EQ(r.GetDFilter(), 0);

    for (int bad : {0, 7}) {
        r.SetBinInputEnabled(bad, true);
        r.SetBinInputChannel(bad, 300);
        EXPECT_FALSE(r.GetBinInputEnabled(bad));
        EXPECT_EQ(r.GetBinInputChannel(bad), 0);
    }
    EXPECT_EQ(r, [] {
        Regulator fresh;
        fresh.SetStructure(false, false, false);
        return fresh;
    }());
}

// One step from a fresh loop: what reaches the output channel.
TEST_F(StepFixture, SingleSteps)
{
    struct Case {
        const char *name;
        std::function<void(Regulator &)> setup;
        double w, y, expected;
    };
    const std::vector<Case> cases = {
        {"P only", [](Regulator &r) { r.SetPid(2, 100000, 0, 0); }, 21, 20, 2},
        {"P only with a new loop's limits",
         [](Regulator &r) {
             r.SetPid(2, 100000, 0, 0);
             r.SetOutputSaturation(0, 0);
         },
         21, 20, 0},
        {"S only after SetStructure starts from 1",
         [](Regulator &r) {
             r.SetStructure(false, true, false);
             r.SetPid(0, 60, 0, 0);
             r.SetIntegralSaturation(10, -10);
             r.SetOutputSaturation(100, -100);
         },
         21, 20, 1},
        {"min above max, u below both", [](Regulator &r) { r.SetOutputSaturation(5, 10); }, -50, 0, 10},
        {"min above max, u between", [](Regulator &r) { r.SetOutputSaturation(5, 10); }, 7, 0, 10},
        {"min above max, u above both", [](Regulator &r) { r.SetOutputSaturation(5, 10); }, 50, 0, 10},
        {"D only: K times error through the filter",
         [](Regulator &r) {
             r.SetStructure(false, false, true);
             r.SetPid(1, 100000, 60, 1);
         },
         2, 0, 2},
        {"normalised w and y",
         [](Regulator &r) {
             r.SetWNorm(2, 1, true);
             r.SetYNorm(0.5, 3, true);
         },
         5, 4, 6},
        {"output normalisation before the stage",
         [](Regulator &r) {
             r.SetUNorm(2, 1, true);
             r.SetOutputSaturation(6, -100);
         },
         3, 0, 6},
        {"manual control",
         [](Regulator &r) {
             r.SetOutputMode(3);
             r.SetManualControl(33);
         },
         3, 0, 33},
        {"mode 7 writes the safety value",
         [](Regulator &r) {
             r.SetOutputMode(7);
             r.SetSafetyValue(42);
         },
         3, 0, 42},
        {"w channel 0, UseNonActiveOutput off",
         [](Regulator &r) {
             r.SetWChannel(0);
             r.SetSafetyValue(-4);
             r.SetUseNonActiveOutput(false);
         },
         3, 0, -4},
        {"y channel of no module",
         [](Regulator &r) {
             r.SetYChannel(320);
             r.SetSafetyValue(-5);
         },
         3, 0, -5},
        {"w beyond the set values",
         [](Regulator &r) {
             r.SetWChannel(64101);
             r.SetSafetyValue(-6);
         },
         3, 0, -6},
    };
    for (const auto &c : cases) {
        Regulator r = proportional();
        c.setup(r);
        EXPECT_EQ(step(r, c.w, c.y), c.expected) << c.name;
    }
}

TEST_F(StepFixture, MissingInputWritesTheSafetyValueEveryCycleAndKeepsTheFilter)
{
    Regulator r = proportional();
    r.SetWFilter(0, 1, true);
    r.SetYChannel(0);
    r.SetSafetyValue(-4);
    r.SetUseNonActiveOutput(false);
    for (double w : {5.0, 7.0}) {
        system.SetChannelValue(kU, kUntouched);
        EXPECT_EQ(step(r, w, 0), -4);
        EXPECT_EQ(r.GetWRawPrev(), w); // the w read before y was found missing stays
    }
    EXPECT_EQ(r.GetWSignal(), 5);
    EXPECT_EQ(r.GetOutput(), 0);
}

TEST_F(StepFixture, FiltersDelayByOneStepAndFeedBackTheNormalisedSignal)
{
    Regulator plain = proportional();
    plain.SetWFilter(0, 1, true);
    step(plain, 5, 0);
    EXPECT_EQ(plain.GetWSignal(), 0);
    step(plain, 7, 0);
    EXPECT_EQ(plain.GetWSignal(), 5);

    Regulator normalised = proportional();
    normalised.SetWFilter(0.5, 1, true);
    normalised.SetWNorm(2, 1, true);
    step(normalised, 5, 0);
    EXPECT_EQ(normalised.GetWSignal(), 1); // (1·0 − 0.5·0)·2 + 1
    step(normalised, 7, 0);
    EXPECT_EQ(normalised.GetWSignal(), 10); // (1·5 − 0.5·1)·2 + 1

    Regulator y = proportional();
    y.SetYFilter(0, 2, true);
    step(y, 0, 3);
    EXPECT_EQ(y.GetYSignal(), 0);
    EXPECT_EQ(step(y, 0, 4), -6);
}

TEST_F(StepFixture, SummingTermClimbsToItsClampAndStaysThere)
{
    Regulator r = loop();
    r.SetStructure(false, true, false);
    r.SetPid(1, 60, 0, 0);
    r.SetIntegralSaturation(5, -5);
    r.SetOutputSaturation(100, -100);
    std::vector<double> outputs;
    for (int k = 0; k < 6; ++k)
        outputs.push_back(step(r, 1, 0));
    EXPECT_EQ(outputs, (std::vector<double>{2, 3, 4, 5, 5, 5}));
    EXPECT_EQ(r.GetITerm(), 5);

    // Coming down again starts from the clamp, not from a wound-up sum.
    EXPECT_EQ(step(r, 0, 1), 4);
    r.SetIntegralSaturation(-1, 3); // min above max: min wins
    EXPECT_EQ(step(r, 0, 1), 3);
}

TEST_F(StepFixture, DifferentialTermFollowsItsFilter)
{
    Regulator r = proportional();
    r.SetStructure(false, false, true);
    r.SetPid(1, 100000, 60, 1);
    step(r, 2, 0);
    const double a = std::exp(-1.0);
    EXPECT_DOUBLE_EQ(step(r, 2, 0), a * 2 + 2 - 2);
    EXPECT_DOUBLE_EQ(r.GetDFilterPrev(), a * 2 + 2);
}

TEST_F(StepFixture, RelaySequences)
{
    struct Case {
        const char *name;
        std::function<void(Regulator &)> setup;
        std::vector<double> u, expected;
    };
    const auto relayN = [](Regulator &r) {
        r.SetOutputMode(2);
        r.SetRelayN({8, 18, 28, 38, 48, 58}, {10, 20, 30, 40, 50, 60}, {0, 10, 20, 30, 40, 50, 60});
    };
    const std::vector<Case> cases = {
        {"two levels",
         [](Regulator &r) {
             r.SetOutputMode(1);
             r.SetRelay2(1, 0, 22, 20);
         },
         {21, 23, 21, 19},
         {0, 1, 1, 0}},
        {"two levels, neither limit 0: a new loop starts at max",
         [](Regulator &r) {
             r.SetOutputMode(1);
             r.SetRelay2(5, 2, 22, 20);
         },
         {21, 19, 21},
         {5, 2, 2}},
        {"N levels", relayN, {15, 19, 21, 19, 17, 65, 55, 5}, {10, 10, 20, 20, 10, 60, 50, 0}},
        {"N levels, inside the top band from state 0", relayN, {59}, {60}},
        {"N levels, coming down from a level onto the next one's switch-on level", relayN, {31, 20}, {30, 20}},
    };
    for (const auto &c : cases) {
        Regulator r = proportional();
        c.setup(r);
        std::vector<double> outputs;
        for (double u : c.u)
            outputs.push_back(step(r, u, 0));
        EXPECT_EQ(outputs, c.expected) << c.name;
        EXPECT_EQ(r.GetOutput(), c.expected.back()) << c.name;
    }
}

TEST_F(StepFixture, GatingByBinaryInputs)
{
    struct Case {
        const char *name;
        std::uint16_t channel;
        double gateValue;
        bool invert, useNonActiveOutput;
        double expected;
    };
    const std::vector<Case> cases = {
        {"input 0: inactive, safety value", kGate, 0, false, true, 9},
        {"input 0: inactive, nothing written", kGate, 0, false, false, kUntouched},
        {"input 0 inverted: active", kGate, 0, true, false, 3},
        {"input 1: active", kGate, 1, false, true, 3},
        {"input 1 inverted: inactive", kGate, 1, true, true, 9},
        {"input of no module reads 999: active", 320, 0, false, true, 3},
    };
    for (const auto &c : cases) {
        system.SetChannelValue(kU, kUntouched);
        system.SetChannelValue(kGate, c.gateValue);
        Regulator r = proportional();
        r.SetSafetyValue(9);
        r.SetUseNonActiveOutput(c.useNonActiveOutput);
        r.SetBinInputEnabled(6, true);
        r.SetBinInputChannel(6, c.channel);
        r.SetBinInputInvert(6, c.invert);
        const Regulator before = r;
        EXPECT_EQ(step(r, 3, 0), c.expected) << c.name;
        if (c.expected != 3) {
            EXPECT_EQ(r, before) << c.name << ": an inactive step changes no state";
        }
    }
}

// A zero time constant or an exponential out of range turns its term off for the step;
// a step that would still produce NaN or infinity writes the safety value and keeps the
// state it had.
TEST_F(StepFixture, NoNaNOrInfinityLeavesAStep)
{
    struct Case {
        const char *name;
        std::function<void(Regulator &)> setup;
        double expected;
        bool stateKept;
    };
    const std::vector<Case> cases = {
        {"default loop, all terms on, Td 0", [](Regulator &r) { r.SetPid(2, 100000, 0, 0); }, 2, false},
        {"Ti 0 with S on",
         [](Regulator &r) {
             r.SetPid(2, 0, 0, 0);
             r.SetIntegralSaturation(50, -50);
         },
         2, false},
        {"exponential overflows", [](Regulator &r) { r.SetPid(2, 100000, 1, -100); }, 2, false},
        {"proportional term overflows (the stage would clamp it)",
         [](Regulator &r) {
             r.SetPid(1e308, 100000, 0, 0);
             r.SetWNorm(10, 0, true);
             r.SetSafetyValue(7);
         },
         7, true},
        {"w filter overflows, then y is missing",
         [](Regulator &r) {
             r.SetWFilter(0, 1e308, true);
             r.SetYChannel(0);
             r.SetSafetyValue(9);
         },
         9, false},
        {"inf minus inf in the error",
         [](Regulator &r) {
             r.SetWNorm(1e308, 0, true);
             r.SetYNorm(1e308, 0, true);
             r.SetSafetyValue(8);
         },
         8, true},
    };
    for (const auto &c : cases) {
        Regulator r = loop();
        r.SetOutputSaturation(100, -100);
        c.setup(r);
        const Regulator before = r;
        for (int k = 0; k < 3; ++k) {
            system.SetChannelValue(kU, kUntouched);
            EXPECT_EQ(step(r, 21, 20), c.expected) << c.name << ", step " << k;
        }
        for (double v : {r.GetError(), r.GetPTerm(), r.GetDTerm(), r.GetITerm(), r.GetDFilter(), r.GetDFilterPrev(),
                         r.GetWSignal(), r.GetYSignal(), r.GetOutput()})
            EXPECT_TRUE(std::isfinite(v)) << c.name;
        if (c.stateKept) {
            EXPECT_EQ(r, before) << c.name;
        } else {
            EXPECT_EQ(r.GetDFilter(), 0) << c.name;
        }
    }
}
