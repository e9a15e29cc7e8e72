// One regulation loop on its own: the step is given the values its channels read and returns
// what it would write and its next state; no system model takes part.
#include "regulation/Regulator.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace zelvanor;

namespace {

// What a channel the model does not know reads (beyond the set values it reads 0).
constexpr double kNoChannel = 999;
// Stands for "nothing written" where outputs are compared as numbers.
constexpr double kNothingWritten = -12345;

// Builds inputs with w and y both marked as found. The binary inputs and the period keep the
// defaults of Inputs, and the period defaults to kStepPeriod, as the period test checks.
Regulator::Inputs Read(double w, double y)
{
    Regulator::Inputs in;
    in.w = w;
    in.wFound = true;
    in.y = y;
    in.yFound = true;
    return in;
}

// One step as the loop table takes it: the loop keeps the step's state; the result is what
// the step writes.
double Step(Regulator &r, const Regulator::Inputs &in)
{
    // Only the state written back by SetState carries filters, sums and relay positions into the
    // next call, which is how the loop table keeps a loop between passes.
    const Regulator::StepResult result = r.Step(in);
    r.SetState(result.state);
    // An output of nullopt means the step writes nothing. It becomes kNothingWritten so that cases
    // can compare every result as a plain double.
    return result.output.value_or(kNothingWritten);
}

double Step(Regulator &r, double w, double y)
{
    // Convenience overload for the common case where both channels are found.
    return Step(r, Read(w, y));
}

// A loop whose output before the stage is k (w − y).
Regulator Proportional(double k = 1)
{
    // With S and D off, Ti at 100000 and limits of ±1000, the output is just K·(w − y) in every
    // case here. For example, K 2 with w 21 and y 20 gives 2.
    Regulator r;
    r.SetStructure(true, false, false);
    r.SetPid(k, 100000, 0, 0);
    r.SetOutputSaturation(1000, -1000);
    return r;
}

// The loop as a loops file holding the given output mode code loads it.
Regulator WithModeCode(const Regulator &loop, std::uint16_t code)
{
    QStringList lines;
    loop.SaveTo(lines, QLatin1Char('.'));
    lines[58] = QString::number(code);
    Regulator r;
    // Offset 0 because the block starts at the first line of the list.
    r.LoadFrom(lines, 0);
    return r;
}

} // namespace

TEST(RegulatorModel, DefaultsPassValuesThroughAndStructureResetsTheIntegrator)
{
    Regulator r;
    EXPECT_EQ(r.Name(), "Default Regulation Loop");
    double k, ti, td, n;
    r.Pid(k, ti, td, n);
    EXPECT_EQ(ti, 100000);
    EXPECT_EQ(k, 0);
    double p, q, a, b;
    bool on = true;
    r.WNorm(p, q, on);
    EXPECT_EQ(p, 1);
    EXPECT_FALSE(on);
    r.YFilter(a, b, on);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(a, 0);
    bool ps, ss, ds;
    r.Structure(ps, ss, ds);
    EXPECT_TRUE(ps && ss && ds);
    EXPECT_TRUE(r.UseNonActiveOutput());
    EXPECT_EQ(r.Mode(), OutputMode::Saturation);
    EXPECT_EQ(r.State(), RegulatorState{});

    // Changing the structure resets the summing term to 1 and the differential filter to 0, even
    // when every term is switched off.
    r.SetStructure(false, false, false);
    EXPECT_EQ(r.ITerm(), 1);
    EXPECT_EQ(r.DFilter(), 0);

    // Binary inputs are numbered 1 to 6. Indexes 0 and 7 are ignored by the setters and read back
    // as disabled with channel 0.
    for (int bad : {0, 7}) {
        r.SetBinInputEnabled(bad, true);
        r.SetBinInputChannel(bad, 300);
        EXPECT_FALSE(r.BinInputEnabled(bad));
        EXPECT_EQ(r.BinInputChannel(bad), 0);
    }
    // Comparing the whole loop with a fresh one shows that the out-of-range setters above changed
    // no field at all.
    EXPECT_EQ(r, [] {
        Regulator fresh;
        fresh.SetStructure(false, false, false);
        return fresh;
    }());
}

// A loops file may hold a mode code that names no output stage: the loop keeps the code,
// selects none of the four stages, outputs its safety value and saves the code back.
TEST(RegulatorModel, ModeCodeNamingNoStageOutputsTheSafetyValueAndSavesBack)
{
    // Codes 0 to 3 map directly onto the four OutputMode values.
    for (std::uint16_t code : {0, 1, 2, 3})
        EXPECT_EQ(WithModeCode(Regulator(), code).Mode(), static_cast<OutputMode>(code)) << code;
    for (std::uint16_t code : {4, 7, 65535}) {
        Regulator base = Proportional();
        base.SetSafetyValue(42);
        Regulator r = WithModeCode(base, code);
        EXPECT_EQ(r.Mode(), std::nullopt) << code;
        double x = 0;
        Regulator::LevelArray levels{};
        Regulator::OutputArray outputs{};
        // With no stage selected, all four stage getters report false.
        EXPECT_FALSE(r.OutputSaturation(x, x) || r.Relay2(x, x, x, x) || r.RelayN(levels, levels, outputs) ||
                     r.ManualControl(x))
            << code;
        // A proportional step would write 3 here; 42 shows that the safety value replaces the
        // stage's output.
        EXPECT_EQ(Step(r, 3, 0), 42) << code;
        QStringList lines;
        r.SaveTo(lines, QLatin1Char('.'));
        // The unknown code is written back unchanged rather than normalised.
        EXPECT_EQ(lines[58], QString::number(code));
    }
}

// One step from a fresh loop: what it writes.
TEST(RegulatorStep, SingleSteps)
{
    struct Case {
        const char *name;
        std::function<void(Regulator &)> setup;
        Regulator::Inputs in;
        double expected;
    };
    // Marks w as not found. kNoChannel stands for a channel of no module, and 0 stands for a set
    // value beyond the list.
    const auto wMissing = [](double value) {
        Regulator::Inputs in = Read(value, 0);
        in.wFound = false;
        return in;
    };
    const auto yMissing = [](double value) {
        Regulator::Inputs in = Read(3, value);
        in.yFound = false;
        return in;
    };
    // Each case starts from Proportional(), so K is 1 unless the setup changes it. For "normalised
    // w and y", w becomes 5·2+1 = 11 and y becomes 4·0.5+3 = 5, so the error is 6. For the output
    // normalisation case, 3·2+1 = 7 is clamped to 6. With min 10 above max 5, every u gives 10. In
    // the S-only case, K 0 adds nothing to the sum, so the output stays at the starting 1.
    const std::vector<Case> cases = {
        {"P only", [](Regulator &r) { r.SetPid(2, 100000, 0, 0); }, Read(21, 20), 2},
        {"P only with a new loop's limits",
         [](Regulator &r) {
             r.SetPid(2, 100000, 0, 0);
             r.SetOutputSaturation(0, 0);
         },
         Read(21, 20), 0},
        {"S only after SetStructure starts from 1",
         [](Regulator &r) {
             r.SetStructure(false, true, false);
             r.SetPid(0, 60, 0, 0);
             r.SetIntegralSaturation(10, -10);
             r.SetOutputSaturation(100, -100);
         },
         Read(21, 20), 1},
        {"min above max, u below both", [](Regulator &r) { r.SetOutputSaturation(5, 10); }, Read(-50, 0), 10},
        {"min above max, u between", [](Regulator &r) { r.SetOutputSaturation(5, 10); }, Read(7, 0), 10},
        {"min above max, u above both", [](Regulator &r) { r.SetOutputSaturation(5, 10); }, Read(50, 0), 10},
        {"D only: K times error through the filter",
         [](Regulator &r) {
             r.SetStructure(false, false, true);
             r.SetPid(1, 100000, 60, 1);
         },
         Read(2, 0), 2},
        {"normalised w and y",
         [](Regulator &r) {
             r.SetWNorm(2, 1, true);
             r.SetYNorm(0.5, 3, true);
         },
         Read(5, 4), 6},
        {"output normalisation before the stage",
         [](Regulator &r) {
             r.SetUNorm(2, 1, true);
             r.SetOutputSaturation(6, -100);
         },
         Read(3, 0), 6},
        {"manual control",
         [](Regulator &r) {
             r.SetOutputMode(OutputMode::ManualControl);
             r.SetManualControl(33);
         },
         Read(3, 0), 33},
        {"w channel 0, UseNonActiveOutput off",
         [](Regulator &r) {
             r.SetSafetyValue(-4);
             r.SetUseNonActiveOutput(false);
         },
         wMissing(kNoChannel), -4},
        {"y channel of no module", [](Regulator &r) { r.SetSafetyValue(-5); }, yMissing(kNoChannel), -5},
        {"w beyond the set values", [](Regulator &r) { r.SetSafetyValue(-6); }, wMissing(0), -6},
        {"safety value not a number: nothing written", [](Regulator &r) { r.SetSafetyValue(std::nan("")); },
         wMissing(kNoChannel), kNothingWritten},
    };
    for (const auto &c : cases) {
        Regulator r = Proportional();
        c.setup(r);
        EXPECT_EQ(Step(r, c.in), c.expected) << c.name;
    }
}

TEST(RegulatorStep, MissingInputWritesTheSafetyValueEveryStepAndKeepsTheFilter)
{
    // The w filter delays by one step, so WSignal shows whether it kept running while y was
    // missing.
    Regulator r = Proportional();
    r.SetWFilter(0, 1, true);
    r.SetSafetyValue(-4);
    r.SetUseNonActiveOutput(false);
    // The safety value of -4 is written although UseNonActiveOutput is off; a missing input does
    // not depend on that flag.
    for (double w : {5.0, 7.0}) {
        Regulator::Inputs in = Read(w, kNoChannel);
        in.yFound = false;
        EXPECT_EQ(Step(r, in), -4);
        EXPECT_EQ(r.WRawPrev(), w); // the w read before y was found missing stays
    }
    EXPECT_EQ(r.WSignal(), 5);
    EXPECT_EQ(r.YSignal(), kNoChannel); // y is not filtered: it holds what it read
    // Output stays 0 because the written safety value is not stored as the loop's output.
    EXPECT_EQ(r.Output(), 0);
}

TEST(RegulatorStep, FiltersDelayByOneStepAndFeedBackTheNormalisedSignal)
{
    Regulator plain = Proportional();
    // With a 0 and b 1, the filter simply returns the previous raw value: 0 after 5, then 5 after
    // 7.
    plain.SetWFilter(0, 1, true);
    Step(plain, 5, 0);
    EXPECT_EQ(plain.WSignal(), 0);
    Step(plain, 7, 0);
    EXPECT_EQ(plain.WSignal(), 5);

    Regulator normalised = Proportional();
    normalised.SetWFilter(0.5, 1, true);
    normalised.SetWNorm(2, 1, true);
    Step(normalised, 5, 0);
    EXPECT_EQ(normalised.WSignal(), 1); // (1·0 − 0.5·0)·2 + 1
    Step(normalised, 7, 0);
    EXPECT_EQ(normalised.WSignal(), 10); // (1·5 − 0.5·1)·2 + 1

    Regulator y = Proportional();
    // Here b 2 doubles the delayed y. The second step sees y 2·3 = 6, so the error is 0 − 6 = −6.
    y.SetYFilter(0, 2, true);
    Step(y, 0, 3);
    EXPECT_EQ(y.YSignal(), 0);
    EXPECT_EQ(Step(y, 0, 4), -6);
}

TEST(RegulatorStep, SummingTermClimbsToItsClampAndStaysThere)
{
    Regulator r;
    r.SetStructure(false, true, false);
    // With K 1, Ti 60 and the default 60 s period, each step adds 1·error to the sum, which starts
    // at 1. An error of 1 gives 2, 3, 4, 5 and then stays clamped at 5.
    r.SetPid(1, 60, 0, 0);
    r.SetIntegralSaturation(5, -5);
    r.SetOutputSaturation(100, -100);
    std::vector<double> outputs;
    for (int k = 0; k < 6; ++k)
        outputs.push_back(Step(r, 1, 0));
    EXPECT_EQ(outputs, (std::vector<double>{2, 3, 4, 5, 5, 5}));
    EXPECT_EQ(r.ITerm(), 5);

    // Coming down again starts from the clamp, not from a wound-up sum.
    EXPECT_EQ(Step(r, 0, 1), 4);
    // The sum falls from 4 to 3 on an error of −1. If the max of −1 were applied last, the output
    // would be −1 instead of 3.
    r.SetIntegralSaturation(-1, 3); // min above max: min wins
    EXPECT_EQ(Step(r, 0, 1), 3);
}

TEST(RegulatorStep, DifferentialTermFollowsItsFilter)
{
    Regulator r = Proportional();
    r.SetStructure(false, false, true);
    // Td 60 with N 1 and a 60 s step gives a decay of e^-1 per step. After the first step the
    // filter holds a value, and the second step's output adds a·2 to the difference between that
    // filter value and the current 2.
    r.SetPid(1, 100000, 60, 1);
    Step(r, 2, 0);
    const double a = std::exp(-1.0);
    EXPECT_DOUBLE_EQ(Step(r, 2, 0), a * 2 + 2 - 2);
    EXPECT_DOUBLE_EQ(r.DFilterPrev(), a * 2 + 2);
}

// The period a step is handed scales the summing term's increment and the differential
// filter's decay; the pass always hands one minute.
TEST(RegulatorStep, PeriodScalesTheSummingAndDifferentialTerms)
{
    // A default-constructed Inputs already carries the pass's one-minute period.
    EXPECT_EQ(Regulator::Inputs{}.dt, Regulator::kStepPeriod);
    for (double dt : {60.0, 30.0}) {
        Regulator::Inputs in = Read(3, 0);
        in.dt = dt;

        Regulator summing = Proportional();
        summing.SetStructure(false, true, false);
        summing.SetPid(1, 60, 0, 0);
        summing.SetIntegralSaturation(100, -100);
        // At 30 s the sum gains 30/60·3 = 1.5 over its starting 1, giving 2.5.
        EXPECT_DOUBLE_EQ(Step(summing, in), 1 + dt / 60 * 3) << dt;

        Regulator differential = Proportional();
        differential.SetStructure(false, false, true);
        differential.SetPid(1, 100000, 60, 1);
        Step(differential, in);
        // At 30 s the differential filter decays by e^-0.5 instead of e^-1.
        EXPECT_DOUBLE_EQ(Step(differential, in), std::exp(-dt / 60) * 3) << dt;
    }
}

TEST(RegulatorStep, RelaySequences)
{
    struct Case {
        const char *name;
        std::function<void(Regulator &)> setup;
        std::vector<double> u, expected;
    };
    const auto relayN = [](Regulator &r) {
        r.SetOutputMode(OutputMode::RelayN);
        r.SetRelayN({8, 18, 28, 38, 48, 58}, {10, 20, 30, 40, 50, 60}, {0, 10, 20, 30, 40, 50, 60});
    };
    // For two levels with switch points 22 and 20, u at 23 switches to the max and u at 19
    // switches to the min, while 21 keeps whichever position came before. For N levels, u at 21
    // rises to 20 and then holds it at 19 until u drops to 17, which is below the 18 switch-off
    // point. u at 55 comes down from 60 to 50.
    const std::vector<Case> cases = {
        {"two levels",
         [](Regulator &r) {
             r.SetOutputMode(OutputMode::Relay2);
             r.SetRelay2(1, 0, 22, 20);
         },
         {21, 23, 21, 19},
         {0, 1, 1, 0}},
        {"two levels, neither limit 0: a new loop starts at max",
         [](Regulator &r) {
             r.SetOutputMode(OutputMode::Relay2);
             r.SetRelay2(5, 2, 22, 20);
         },
         {21, 19, 21},
         {5, 2, 2}},
        {"N levels", relayN, {15, 19, 21, 19, 17, 65, 55, 5}, {10, 10, 20, 20, 10, 60, 50, 0}},
        {"N levels, inside the top band from state 0", relayN, {59}, {60}},
        {"N levels, coming down from a level onto the next one's switch-on level", relayN, {31, 20}, {30, 20}},
    };
    for (const auto &c : cases) {
        Regulator r = Proportional();
        c.setup(r);
        std::vector<double> outputs;
        for (double u : c.u)
            outputs.push_back(Step(r, u, 0));
        EXPECT_EQ(outputs, c.expected) << c.name;
        EXPECT_EQ(r.Output(), c.expected.back()) << c.name;
    }
}

TEST(RegulatorStep, GatingByBinaryInputs)
{
    struct Case {
        const char *name;
        double gateValue;
        bool gateFound, invert, useNonActiveOutput;
        double expected;
    };
    const std::vector<Case> cases = {
        {"input 0: inactive, safety value", 0, true, false, true, 9},
        {"input 0: inactive, nothing written", 0, true, false, false, kNothingWritten},
        {"input 0 inverted: active", 0, true, true, false, 3},
        {"input 1: active", 1, true, false, true, 3},
        {"input 1 inverted: inactive", 1, true, true, true, 9},
        {"input of no module reads 999: active", kNoChannel, false, false, true, 3},
        {"set value beyond the list reads 0: inactive", 0, false, false, true, 9},
    };
    for (const auto &c : cases) {
        Regulator r = Proportional();
        r.SetSafetyValue(9);
        r.SetUseNonActiveOutput(c.useNonActiveOutput);
        // Input 6 sits at index 5 of the input arrays.
        r.SetBinInputEnabled(6, true);
        r.SetBinInputInvert(6, c.invert);
        // Inputs 1 to 5 are not enabled: their 0 does not gate.
        Regulator::Inputs in = Read(3, 0);
        in.binInput[5] = c.gateValue;
        in.binInputFound[5] = c.gateFound;
        const Regulator before = r;
        EXPECT_EQ(Step(r, in), c.expected) << c.name;
        // A gated step writes the safety value or nothing, and must leave filters and sums exactly
        // as they were.
        if (c.expected != 3) {
            EXPECT_EQ(r, before) << c.name << ": an inactive step changes no state";
        }
    }
}

// A zero time constant or an exponential out of range turns its term off for the step;
// a step that would still produce NaN or infinity writes the safety value and keeps the
// state it had.
TEST(RegulatorStep, NoNaNOrInfinityLeavesAStep)
{
    struct Case {
        const char *name;
        std::function<void(Regulator &)> setup;
        double expected;
        bool stateKept;
        bool yFound = true;
    };
    const std::vector<Case> cases = {
        {"default loop, all terms on, Td 0", [](Regulator &r) { r.SetPid(2, 100000, 0, 0); }, 2, false},
        {"Ti 0 with S on",
         [](Regulator &r) {
             // Ti 0 turns the summing term off, so only the proportional 2·(21 − 20) remains.
             r.SetPid(2, 0, 0, 0);
             r.SetIntegralSaturation(50, -50);
         },
         2, false},
        {"exponential overflows", [](Regulator &r) { r.SetPid(2, 100000, 1, -100); }, 2, false},
        {"proportional term overflows (the stage would clamp it)",
         [](Regulator &r) {
             // The normalised w of 210 times K 1e308 overflows, so the step falls back to the
             // safety value 7 and does not keep the infinite state.
             r.SetPid(1e308, 100000, 0, 0);
             r.SetWNorm(10, 0, true);
             r.SetSafetyValue(7);
         },
         7, true},
        {"w filter overflows, then y is missing",
         [](Regulator &r) {
             // A b of 1e308 overflows the w filter. y is also missing, so the safety value is
             // written anyway, and the state must still come out finite.
             r.SetWFilter(0, 1e308, true);
             r.SetSafetyValue(9);
         },
         9, false, false},
        {"inf minus inf in the error",
         [](Regulator &r) {
             r.SetWNorm(1e308, 0, true);
             r.SetYNorm(1e308, 0, true);
             r.SetSafetyValue(8);
         },
         8, true},
    };
    for (const auto &c : cases) {
        Regulator r;
        r.SetOutputSaturation(100, -100);
        c.setup(r);
        const Regulator before = r;
        Regulator::Inputs in = Read(21, c.yFound ? 20 : kNoChannel);
        in.yFound = c.yFound;
        // Three identical steps show that a kept or corrected state neither drifts nor lets a NaN
        // through on later passes.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Step(r, in), c.expected) << c.name << ", step " << k;
        EXPECT_TRUE(r.State().IsFinite()) << c.name;
        if (c.stateKept) {
            EXPECT_EQ(r, before) << c.name;
        } else {
            // Where the state may change, the differential filter must still have stayed at 0.
            EXPECT_EQ(r.DFilter(), 0) << c.name;
        }
    }
}
