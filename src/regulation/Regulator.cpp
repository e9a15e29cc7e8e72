/*
 * Implements one regulation loop: index-checked accessors, the step that turns channel readings
 * into an output and a next state, and the loops-file block. Step works on a copy of state_. It
 * gates the loop by its binary inputs, filters and normalizes w and y, and forms the error. It
 * then adds the enabled P, D and S terms, normalizes u and passes it through the output stage the
 * mode code selects. Whenever a result is not finite, it falls back to the stored state and the
 * safety value. SaveTo and LoadFrom walk the fields in the same order.
 */
#include "regulation/Regulator.h"

#include "common/NumberText.h"

#include <cmath>
#include <optional>

namespace zelvanor {

namespace {

bool ValidBinInput(int index)
{
    // Binary inputs are numbered 1..6 outside and stored at 0..5, hence the index - 1 in every
    // accessor.
    return index >= 1 && index <= Regulator::kBinInputs;
}

} // namespace

// ---- accessors --------------------------------------------------------------------

void Regulator::SetBinInputChannel(int index, std::uint16_t channel)
{
    if (ValidBinInput(index))
        binInputChannel_[index - 1] = channel;
}

std::uint16_t Regulator::BinInputChannel(int index) const
{
    return ValidBinInput(index) ? binInputChannel_[index - 1] : 0;
}

void Regulator::SetBinInputEnabled(int index, bool enabled)
{
    if (ValidBinInput(index))
        binInputEnabled_[index - 1] = enabled;
}

bool Regulator::BinInputEnabled(int index) const
{
    return ValidBinInput(index) && binInputEnabled_[index - 1];
}

void Regulator::SetBinInputInvert(int index, bool invert)
{
    if (ValidBinInput(index))
        binInputInvert_[index - 1] = invert;
}

bool Regulator::BinInputInvert(int index) const
{
    return ValidBinInput(index) && binInputInvert_[index - 1];
}

void Regulator::SetStructure(bool p, bool s, bool d)
{
    pEnabled_ = p;
    sEnabled_ = s;
    dEnabled_ = d;
    // Only the integrator and both differential filter values are reset; error, signals and relay
    // states carry on.
    state_.iTerm = 1;
    state_.dFilter = 0;
    state_.dFilterPrev = 0;
}

void Regulator::Structure(bool &p, bool &s, bool &d) const
{
    p = pEnabled_;
    s = sEnabled_;
    d = dEnabled_;
}

void Regulator::SetPid(double k, double ti, double td, double n)
{
    k_ = k;
    ti_ = ti;
    td_ = td;
    n_ = n;
}

void Regulator::Pid(double &k, double &ti, double &td, double &n) const
{
    k = k_;
    ti = ti_;
    td = td_;
    n = n_;
}

void Regulator::SetWNorm(double p, double q, bool enabled)
{
    pw_ = p;
    qw_ = q;
    wNormEnabled_ = enabled;
}

void Regulator::WNorm(double &p, double &q, bool &enabled) const
{
    p = pw_;
    q = qw_;
    enabled = wNormEnabled_;
}

void Regulator::SetWFilter(double a, double b, bool enabled)
{
    aw_ = a;
    bw_ = b;
    wFilterEnabled_ = enabled;
}

void Regulator::WFilter(double &a, double &b, bool &enabled) const
{
    a = aw_;
    b = bw_;
    enabled = wFilterEnabled_;
}

void Regulator::SetYNorm(double p, double q, bool enabled)
{
    py_ = p;
    qy_ = q;
    yNormEnabled_ = enabled;
}

void Regulator::YNorm(double &p, double &q, bool &enabled) const
{
    p = py_;
    q = qy_;
    enabled = yNormEnabled_;
}

void Regulator::SetYFilter(double a, double b, bool enabled)
{
    ay_ = a;
    by_ = b;
    yFilterEnabled_ = enabled;
}

void Regulator::YFilter(double &a, double &b, bool &enabled) const
{
    a = ay_;
    b = by_;
    enabled = yFilterEnabled_;
}

void Regulator::SetUNorm(double p, double q, bool enabled)
{
    pu_ = p;
    qu_ = q;
    uNormEnabled_ = enabled;
}

void Regulator::UNorm(double &p, double &q, bool &enabled) const
{
    p = pu_;
    q = qu_;
    enabled = uNormEnabled_;
}

void Regulator::SetIntegralSaturation(double max, double min)
{
    integralSaturationMax_ = max;
    integralSaturationMin_ = min;
}

void Regulator::IntegralSaturation(double &max, double &min) const
{
    max = integralSaturationMax_;
    min = integralSaturationMin_;
}

void Regulator::SetOutputSaturation(double max, double min)
{
    outputSaturationMax_ = max;
    outputSaturationMin_ = min;
}

bool Regulator::OutputSaturation(double &max, double &min) const
{
    max = outputSaturationMax_;
    min = outputSaturationMin_;
    // The limits are returned whatever the mode; the result only tells whether Saturation is the
    // selected stage.
    return Mode() == OutputMode::Saturation;
}

void Regulator::SetRelay2(double outputMax, double outputMin, double levelUp, double levelDown)
{
    outputRelayMax_ = outputMax;
    outputRelayMin_ = outputMin;
    relayFlipFlopLevelUp_ = levelUp;
    relayFlipFlopLevelDown_ = levelDown;
}

bool Regulator::Relay2(double &outputMax, double &outputMin, double &levelUp, double &levelDown) const
{
    outputMax = outputRelayMax_;
    outputMin = outputRelayMin_;
    levelUp = relayFlipFlopLevelUp_;
    levelDown = relayFlipFlopLevelDown_;
    return Mode() == OutputMode::Relay2;
}

void Regulator::SetRelayN(const LevelArray &levelDown, const LevelArray &levelUp, const OutputArray &outputs)
{
    relayNLevelDown_ = levelDown;
    relayNLevelUp_ = levelUp;
    relayNOutput_ = outputs;
}

bool Regulator::RelayN(LevelArray &levelDown, LevelArray &levelUp, OutputArray &outputs) const
{
    levelDown = relayNLevelDown_;
    levelUp = relayNLevelUp_;
    outputs = relayNOutput_;
    return Mode() == OutputMode::RelayN;
}

bool Regulator::ManualControl(double &value) const
{
    value = manualControlValue_;
    return Mode() == OutputMode::ManualControl;
}

// ---- the step ---------------------------------------------------------------------

bool Regulator::active(const Inputs &inputs) const
{
    for (int i = 0; i < kBinInputs; ++i) {
        // An enabled input blocks the loop when its truth equals its invert flag. Not inverted, a
        // reading of 0 blocks; inverted, any nonzero reading blocks.
        if (binInputEnabled_[i] && (inputs.binInput[i] != 0) == binInputInvert_[i])
            return false;
    }
    return true;
}

double Regulator::addDifferential(double u, double dt, RegulatorState &s) const
{
    // A zero Td, or a ratio whose exponential leaves the reals, turns the term off for
    // this step rather than filling the filter with NaN or infinity.
    if (td_ == 0)
        return u;
    // a is the filter's pole for this period: dt 60, n 1 and td 60 give a = e^-1 ≈ 0.37. A large
    // positive exponent overflows to infinity.
    const double a = std::exp((-dt * n_) / td_);
    if (!std::isfinite(a))
        return u;
    // The filter feeds on k·error, and the D term is the filter's change times n. From rest at 0
    // with k 2 and error 1, dFilter becomes 2 and dTerm 2n.
    s.dFilter = a * s.dFilterPrev + k_ * s.error;
    s.dTerm = (s.dFilter - s.dFilterPrev) * n_;
    s.dFilterPrev = s.dFilter;
    return u + s.dTerm;
}

double Regulator::addSumming(double u, double dt, RegulatorState &s) const
{
    if (ti_ == 0)
        return u;
    // The increment is k·dt/ti per unit of error: with k 1, dt 60 and the default ti 100000 it is
    // 0.0006.
    s.iTerm = ((k_ * dt) / ti_) * s.error + s.iTerm;
    if (s.iTerm > integralSaturationMax_)
        s.iTerm = integralSaturationMax_;
    // Written as !(>=) so that a NaN integral, which fails every comparison, is also replaced by
    // the minimum. The minimum is tested last, so it wins when min exceeds max.
    if (!(s.iTerm >= integralSaturationMin_))
        s.iTerm = integralSaturationMin_;
    return u + s.iTerm;
}

double Regulator::relay2(double u, RegulatorState &s) const
{
    // Above the upper level, or inside the band with no state yet, the relay is on.
    const bool belowUpper = u <= relayFlipFlopLevelUp_;
    // Example with up 10 and down 5: u 3 gives the minimum and u 12 the maximum. u 7 keeps a state
    // that is already max or min, else turns the relay on.
    if (belowUpper && u < relayFlipFlopLevelDown_)
        u = outputRelayMin_;
    else if (belowUpper && (s.relay2State == outputRelayMax_ || s.relay2State == outputRelayMin_))
        return s.relay2State;
    else
        u = outputRelayMax_;
    s.relay2State = u;
    return u;
}

double Regulator::relayN(double u, RegulatorState &s) const
{
    // S aliases the state in s, so every assignment below is both the new relay state and the
    // value returned.
    double &S = s.relayNState;
    const auto U = [this](int i) { return relayNLevelUp_[i - 1]; };
    const auto D = [this](int i) { return relayNLevelDown_[i - 1]; };
    const auto O = [this](int j) { return relayNOutput_[j]; };
    const auto is = [&](int j) { return S == O(j); };

    // The first test that holds sets the state: the top level, then from level 6 down
    // the band of level i and the fall below it, and last the fall below level 1.
    if (u > U(6)) {
        S = O(6);
        return S;
    }
    // Every test is strict. A level's band switches to O(i) only from a state other than O(i) and
    // O(i-1). A fall below D(i) drops to O(i-1) when u is still above U(i-1), or when the relay
    // sat at O(i) and u is above D(i-1).
    for (int i = kRelayLevels; i >= 2; --i) {
        if (D(i) < u && u < U(i) && !is(i) && !is(i - 1)) {
            S = O(i);
            return S;
        }
        if (u < D(i) && (u > U(i - 1) || (is(i) && u > D(i - 1)))) {
            S = O(i - 1);
            return S;
        }
    }
    if (D(1) < u && u < U(1) && !is(1) && !is(0))
        S = O(1);
    else if (u < D(1))
        S = O(0);
    // No test held, e.g. u exactly on a level or inside a band from an adjacent state: the
    // previous output is kept.
    return S;
}

double Regulator::outputStage(double u, RegulatorState &s) const
{
    const std::optional<OutputMode> mode = Mode();
    // A code read from a file that names no stage gives no mode, and the loop outputs its safety
    // value.
    if (!mode)
        return safetyValue_;
    switch (*mode) {
    case OutputMode::Saturation:
        if (u > outputSaturationMax_)
            u = outputSaturationMax_;
        // As in the integral clamp, a NaN u fails >= and becomes the minimum.
        if (!(u >= outputSaturationMin_))
            u = outputSaturationMin_;
        return u;
    case OutputMode::Relay2:
        return relay2(u, s);
    case OutputMode::RelayN:
        return relayN(u, s);
    case OutputMode::ManualControl:
        return manualControlValue_;
    }
    return safetyValue_;
}

std::optional<double> Regulator::safetyOutput() const
{
    // A non-finite safety value gives no output, and LoopTable then writes nothing to the channel.
    return std::isfinite(safetyValue_) ? std::optional<double>(safetyValue_) : std::nullopt;
}

Regulator::StepResult Regulator::Step(const Inputs &in) const
{
    // The result starts as a copy of the current state, so an early return hands back the state
    // unchanged unless the conditioning below already advanced it.
    StepResult result{std::nullopt, state_};
    if (!active(in)) {
        if (useNonActiveOutput_)
            result.output = safetyOutput();
        return result;
    }
    RegulatorState &s = result.state;
    // A filtered input takes its previous raw sample now and keeps this one for the next step.
    const auto condition = [](double raw, bool filtered, double a, double b, double &signal, double &rawPrev) {
        if (filtered) {
            // A first-order difference filter: b times the previous raw sample minus a times the
            // previous output. The defaults a 0, b 1 make it a one-step delay, so raw samples 4
            // then 7 give 0 then 4.
            signal = b * rawPrev - a * signal;
            rawPrev = raw;
        } else {
            signal = raw;
        }
    };
    condition(in.w, wFilterEnabled_, aw_, bw_, s.wSignal, s.wRawPrev);
    // y is conditioned only when w was found. A missing w leaves the y filter where it was, while
    // a missing y still advances it.
    if (in.wFound)
        condition(in.y, yFilterEnabled_, ay_, by_, s.ySignal, s.yRawPrev);
    if (!in.wFound || !in.yFound) {
        // The filter values already updated stay, unless they left the reals.
        if (!s.IsFinite())
            s = state_;
        result.output = safetyOutput();
        return result;
    }
    if (wNormEnabled_)
        s.wSignal = s.wSignal * pw_ + qw_;
    if (yNormEnabled_)
        s.ySignal = s.ySignal * py_ + qy_;

    s.error = s.wSignal - s.ySignal;
    double u = 0;
    // A disabled term adds nothing and its state field keeps its last value. u starts at 0, so
    // with every term off only the u normalization moves it.
    if (pEnabled_) {
        s.pTerm = k_ * s.error;
        u = u + s.pTerm;
    }
    if (dEnabled_)
        u = addDifferential(u, in.dt, s);
    if (sEnabled_)
        u = addSumming(u, in.dt, s);
    if (uNormEnabled_)
        u = u * pu_ + qu_;
    u = outputStage(u, s);
    // errorPrev ends equal to this step's error; it is saved and shown but not read by the step.
    s.errorPrev = s.error;
    s.output = u;
    if (!std::isfinite(u) || !s.IsFinite()) {
        s = state_;
        result.output = safetyOutput();
        return result;
    }
    result.output = u;
    return result;
}

// ---- the loops file block -----------------------------------------------------------

void Regulator::SaveTo(QStringList &lines) const
{
    SaveTo(lines, DefaultDecimalSeparator());
}

void Regulator::SaveTo(QStringList &lines, QChar separator) const
{
    const auto real = [&](double v) { lines << FormatReal(v, separator); };
    const auto word = [&](std::uint16_t v) { lines << QString::number(v); };
    const auto flag = [&](bool v) { lines << QString(v ? QStringLiteral("1") : QStringLiteral("0")); };

    // This order is the file format and must match LoadFrom field for field. It is 1 name, 9
    // channel words, 43 parameter reals, 5 flags, the mode code, 3 flag lines, 15 more flags, 14
    // state reals and an empty line: 92 in all.
    lines << name_;
    word(wChannel_);
    word(yChannel_);
    word(uChannel_);
    for (auto c : binInputChannel_)
        word(c);
    for (double v :
         {k_, ti_, n_, td_, integralSaturationMax_, integralSaturationMin_, outputSaturationMax_, outputSaturationMin_,
          outputRelayMax_, outputRelayMin_, relayFlipFlopLevelUp_, relayFlipFlopLevelDown_})
        real(v);
    for (double v : relayNLevelUp_)
        real(v);
    for (double v : relayNLevelDown_)
        real(v);
    for (double v : relayNOutput_)
        real(v);
    for (double v : {manualControlValue_, safetyValue_, pw_, qw_, aw_, bw_, pu_, qu_, py_, qy_, ay_, by_})
        real(v);
    for (bool v : {wNormEnabled_, wFilterEnabled_, yNormEnabled_, yFilterEnabled_, uNormEnabled_})
        flag(v);
    word(outputModeCode_);
    flag(useNonActiveOutput_);
    flag(false); // two reserved lines
    flag(false);
    for (bool v : binInputEnabled_)
        flag(v);
    for (bool v : binInputInvert_)
        flag(v);
    for (bool v : {pEnabled_, sEnabled_, dEnabled_})
        flag(v);
    const RegulatorState &s = state_;
    for (double v : {s.error, s.errorPrev, s.pTerm, s.dTerm, s.iTerm, s.output, s.dFilter, s.dFilterPrev, s.wSignal,
                     s.ySignal, s.wRawPrev, s.yRawPrev, s.relay2State, s.relayNState})
        real(v);
    lines << QString();
}

void Regulator::LoadFrom(const QStringList &lines, int first)
{
    int at = first;
    // A line beyond the end of the list reads as empty, so as its default.
    const auto next = [&]() -> QString {
        const int i = at++;
        return i >= 0 && i < lines.size() ? lines[i] : QString();
    };
    const auto real = [&](double &field, double def) { field = RealOr(next(), def); };
    // A number outside 0..65535 is cast to 16 bits and wraps, e.g. 70000 reads as 4464. Any
    // nonzero number reads as a true flag.
    const auto word = [&](std::uint16_t &field) { field = static_cast<std::uint16_t>(IntOr(next(), 0)); };
    const auto flag = [&](bool &field) { field = IntOr(next(), 0) != 0; };

    name_ = next();
    word(wChannel_);
    word(yChannel_);
    word(uChannel_);
    for (auto &c : binInputChannel_)
        word(c);
    real(k_, 0);
    // The reals fall back to the same values as the member initializers. A missing flag line reads
    // as false, so P, S and D come back off where their lines are missing.
    real(ti_, 100000);
    real(n_, 0);
    real(td_, 0);
    for (double *field :
         {&integralSaturationMax_, &integralSaturationMin_, &outputSaturationMax_, &outputSaturationMin_,
          &outputRelayMax_, &outputRelayMin_, &relayFlipFlopLevelUp_, &relayFlipFlopLevelDown_})
        real(*field, 0);
    for (double &v : relayNLevelUp_)
        real(v, 0);
    for (double &v : relayNLevelDown_)
        real(v, 0);
    for (double &v : relayNOutput_)
        real(v, 0);
    real(manualControlValue_, 0);
    real(safetyValue_, 0);
    real(pw_, 1);
    real(qw_, 0);
    real(aw_, 0);
    real(bw_, 1);
    real(pu_, 1);
    real(qu_, 0);
    real(py_, 1);
    real(qy_, 0);
    real(ay_, 0);
    real(by_, 1);
    for (bool *field : {&wNormEnabled_, &wFilterEnabled_, &yNormEnabled_, &yFilterEnabled_, &uNormEnabled_})
        flag(*field);
    // Any code is kept; one that names no stage makes the loop output its safety value.
    word(outputModeCode_);
    // UseNonActiveOutput and the two reserved lines are not read.
    at += 3;
    useNonActiveOutput_ = true;
    for (bool &v : binInputEnabled_)
        flag(v);
    for (bool &v : binInputInvert_)
        flag(v);
    flag(pEnabled_);
    flag(sEnabled_);
    flag(dEnabled_);
    RegulatorState &s = state_;
    // The state is restored too, so a loaded loop continues from the saved integrator, filters and
    // relay states.
    for (double *field : {&s.error, &s.errorPrev, &s.pTerm, &s.dTerm, &s.iTerm, &s.output, &s.dFilter, &s.dFilterPrev,
                          &s.wSignal, &s.ySignal, &s.wRawPrev, &s.yRawPrev, &s.relay2State, &s.relayNState})
        real(*field, 0);
}

} // namespace zelvanor
