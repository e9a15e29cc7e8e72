#include "regulation/Regulator.h"

#include "common/NumberText.h"
#include "system/SystemModel.h"

#include <cmath>

namespace zelvanor {

namespace {

// The step treats its period as one minute, whatever the cycle's real timing.
constexpr double kPeriod = 60;

bool ValidBinInput(int index)
{
    return index >= 1 && index <= Regulator::kBinInputs;
}

} // namespace

bool Regulator::State::IsFinite() const
{
    for (double v : {Error, ErrorPrev, PTerm, DTerm, ITerm, Output, DFilter, DFilterPrev, WSignal, YSignal, WRawPrev,
                     YRawPrev, Relay2State, RelayNState})
        if (!std::isfinite(v))
            return false;
    return true;
}

// ---- accessors --------------------------------------------------------------------

void Regulator::SetBinInputChannel(int index, std::uint16_t channel)
{
    if (ValidBinInput(index))
        BinInputChannel[index - 1] = channel;
}

std::uint16_t Regulator::GetBinInputChannel(int index) const
{
    return ValidBinInput(index) ? BinInputChannel[index - 1] : 0;
}

void Regulator::SetBinInputEnabled(int index, bool enabled)
{
    if (ValidBinInput(index))
        BinInputEnabled[index - 1] = enabled;
}

bool Regulator::GetBinInputEnabled(int index) const
{
    return ValidBinInput(index) && BinInputEnabled[index - 1];
}

void Regulator::SetBinInputInvert(int index, bool invert)
{
    if (ValidBinInput(index))
        BinInputInvert[index - 1] = invert;
}

bool Regulator::GetBinInputInvert(int index) const
{
    return ValidBinInput(index) && BinInputInvert[index - 1];
}

void Regulator::SetStructure(bool p, bool s, bool d)
{
    PEnabled = p;
    SEnabled = s;
    DEnabled = d;
    state_.ITerm = 1;
    state_.DFilter = 0;
    state_.DFilterPrev = 0;
}

void Regulator::GetStructure(bool &p, bool &s, bool &d) const
{
    p = PEnabled;
    s = SEnabled;
    d = DEnabled;
}

void Regulator::SetPid(double k, double ti, double td, double n)
{
    K = k;
    Ti = ti;
    Td = td;
    N = n;
}

void Regulator::GetPid(double &k, double &ti, double &td, double &n) const
{
    k = K;
    ti = Ti;
    td = Td;
    n = N;
}

void Regulator::SetWNorm(double p, double q, bool enabled)
{
    Pw = p;
    Qw = q;
    Wnorm = enabled;
}

void Regulator::GetWNorm(double &p, double &q, bool &enabled) const
{
    p = Pw;
    q = Qw;
    enabled = Wnorm;
}

void Regulator::SetWFilter(double a, double b, bool enabled)
{
    Aw = a;
    Bw = b;
    Wfilt = enabled;
}

void Regulator::GetWFilter(double &a, double &b, bool &enabled) const
{
    a = Aw;
    b = Bw;
    enabled = Wfilt;
}

void Regulator::SetYNorm(double p, double q, bool enabled)
{
    Py = p;
    Qy = q;
    Ynorm = enabled;
}

void Regulator::GetYNorm(double &p, double &q, bool &enabled) const
{
    p = Py;
    q = Qy;
    enabled = Ynorm;
}

void Regulator::SetYFilter(double a, double b, bool enabled)
{
    Ay = a;
    By = b;
    Yfilt = enabled;
}

void Regulator::GetYFilter(double &a, double &b, bool &enabled) const
{
    a = Ay;
    b = By;
    enabled = Yfilt;
}

void Regulator::SetUNorm(double p, double q, bool enabled)
{
    Pu = p;
    Qu = q;
    Unorm = enabled;
}

void Regulator::GetUNorm(double &p, double &q, bool &enabled) const
{
    p = Pu;
    q = Qu;
    enabled = Unorm;
}

void Regulator::SetIntegralSaturation(double max, double min)
{
    IntegralSaturationMax = max;
    IntegralSaturationMin = min;
}

void Regulator::GetIntegralSaturation(double &max, double &min) const
{
    max = IntegralSaturationMax;
    min = IntegralSaturationMin;
}

void Regulator::SetOutputSaturation(double max, double min)
{
    OutputSaturationMax = max;
    OutputSaturationMin = min;
}

bool Regulator::GetOutputSaturation(double &max, double &min) const
{
    max = OutputSaturationMax;
    min = OutputSaturationMin;
    return OutputMode == kOutputSaturation;
}

void Regulator::SetRelay2(double outputMax, double outputMin, double levelUp, double levelDown)
{
    OutputRelayMax = outputMax;
    OutputRelayMin = outputMin;
    RelayFlipFlopLevelUp = levelUp;
    RelayFlipFlopLevelDown = levelDown;
}

bool Regulator::GetRelay2(double &outputMax, double &outputMin, double &levelUp, double &levelDown) const
{
    outputMax = OutputRelayMax;
    outputMin = OutputRelayMin;
    levelUp = RelayFlipFlopLevelUp;
    levelDown = RelayFlipFlopLevelDown;
    return OutputMode == kRelay2;
}

void Regulator::SetRelayN(const LevelArray &levelDown, const LevelArray &levelUp, const OutputArray &outputs)
{
    RelayNLevelDown = levelDown;
    RelayNLevelUp = levelUp;
    RelayNOutput = outputs;
}

bool Regulator::GetRelayN(LevelArray &levelDown, LevelArray &levelUp, OutputArray &outputs) const
{
    levelDown = RelayNLevelDown;
    levelUp = RelayNLevelUp;
    outputs = RelayNOutput;
    return OutputMode == kRelayN;
}

bool Regulator::GetManualControl(double &value) const
{
    value = ManualControlValue;
    return OutputMode == kManualControl;
}

// ---- the step ---------------------------------------------------------------------

bool Regulator::active() const
{
    // Every enabled input is read before any is tested.
    std::array<bool, kBinInputs> gate{};
    for (int i = 0; i < kBinInputs; ++i) {
        gate[i] = true;
        if (BinInputEnabled[i]) {
            bool found = false;
            const bool on = System->ChannelValue(BinInputChannel[i], 0, found) != 0;
            gate[i] = on != BinInputInvert[i];
        }
    }
    for (bool g : gate)
        if (!g)
            return false;
    return true;
}

bool Regulator::readInput(std::uint16_t channel, bool filtered, double a, double b, double &signal, double &rawPrev)
{
    bool found = false;
    if (filtered) {
        signal = b * rawPrev - a * signal;
        rawPrev = System->ChannelValue(channel, 0, found);
    } else {
        signal = System->ChannelValue(channel, 0, found);
    }
    return found;
}

void Regulator::addDifferential(double &u)
{
    // A zero Td, or a ratio whose exponential leaves the reals, turns the term off for
    // this step rather than filling the filter with NaN or infinity.
    if (Td == 0)
        return;
    const double a = std::exp((-kPeriod * N) / Td);
    if (!std::isfinite(a))
        return;
    State &s = state_;
    s.DFilter = a * s.DFilterPrev + K * s.Error;
    s.DTerm = (s.DFilter - s.DFilterPrev) * N;
    s.DFilterPrev = s.DFilter;
    u = u + s.DTerm;
}

void Regulator::addSumming(double &u)
{
    if (Ti == 0)
        return;
    State &s = state_;
    s.ITerm = ((K * kPeriod) / Ti) * s.Error + s.ITerm;
    if (s.ITerm > IntegralSaturationMax)
        s.ITerm = IntegralSaturationMax;
    if (!(s.ITerm >= IntegralSaturationMin))
        s.ITerm = IntegralSaturationMin;
    u = u + s.ITerm;
}

double Regulator::relay2(double u)
{
    if (u > RelayFlipFlopLevelUp)
        u = OutputRelayMax;
    else if (u < RelayFlipFlopLevelDown)
        u = OutputRelayMin;
    else if (state_.Relay2State == OutputRelayMax || state_.Relay2State == OutputRelayMin)
        return state_.Relay2State;
    else
        u = OutputRelayMax;
    state_.Relay2State = u;
    return u;
}

double Regulator::relayN(double u)
{
    double &S = state_.RelayNState;
    const auto U = [this](int i) { return RelayNLevelUp[i - 1]; };
    const auto D = [this](int i) { return RelayNLevelDown[i - 1]; };
    const auto O = [this](int j) { return RelayNOutput[j]; };
    const auto is = [&](int j) { return S == O(j); };

    // The first test that holds sets the state: the top level, then from level 6 down
    // the band of level i and the fall below it, and last the fall below level 1.
    if (u > U(6)) {
        S = O(6);
        return S;
    }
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
    return S;
}

double Regulator::outputStage(double u)
{
    switch (OutputMode) {
    case kOutputSaturation:
        if (u > OutputSaturationMax)
            u = OutputSaturationMax;
        if (!(u >= OutputSaturationMin))
            u = OutputSaturationMin;
        return u;
    case kRelay2:
        return relay2(u);
    case kRelayN:
        return relayN(u);
    case kManualControl:
        return ManualControlValue;
    default:
        return SafetyValue;
    }
}

void Regulator::write(double u) const
{
    if (std::isfinite(u))
        System->SetChannelValue(UChannel, u);
}

void Regulator::writeSafety(const State &before)
{
    // A step that would leave NaN or infinity in the state undoes itself.
    if (!state_.IsFinite())
        state_ = before;
    write(SafetyValue);
}

void Regulator::Step()
{
    if (!System)
        return;
    if (!active()) {
        if (UseNonActiveOutput)
            write(SafetyValue);
        return;
    }
    const State before = state_;
    State &s = state_;
    if (!readInput(WChannel, Wfilt, Aw, Bw, s.WSignal, s.WRawPrev) ||
        !readInput(YChannel, Yfilt, Ay, By, s.YSignal, s.YRawPrev)) {
        writeSafety(before);
        return;
    }
    if (Wnorm)
        s.WSignal = s.WSignal * Pw + Qw;
    if (Ynorm)
        s.YSignal = s.YSignal * Py + Qy;

    s.Error = s.WSignal - s.YSignal;
    double u = 0;
    if (PEnabled) {
        s.PTerm = K * s.Error;
        u = u + s.PTerm;
    }
    if (DEnabled)
        addDifferential(u);
    if (SEnabled)
        addSumming(u);
    if (Unorm)
        u = u * Pu + Qu;
    u = outputStage(u);
    s.ErrorPrev = s.Error;
    s.Output = u;
    if (!std::isfinite(u) || !s.IsFinite()) {
        state_ = before;
        write(SafetyValue);
        return;
    }
    write(u);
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

    lines << Name;
    word(WChannel);
    word(YChannel);
    word(UChannel);
    for (auto c : BinInputChannel)
        word(c);
    for (double v : {K, Ti, N, Td, IntegralSaturationMax, IntegralSaturationMin, OutputSaturationMax,
                     OutputSaturationMin, OutputRelayMax, OutputRelayMin, RelayFlipFlopLevelUp, RelayFlipFlopLevelDown})
        real(v);
    for (double v : RelayNLevelUp)
        real(v);
    for (double v : RelayNLevelDown)
        real(v);
    for (double v : RelayNOutput)
        real(v);
    for (double v : {ManualControlValue, SafetyValue, Pw, Qw, Aw, Bw, Pu, Qu, Py, Qy, Ay, By})
        real(v);
    for (bool v : {Wnorm, Wfilt, Ynorm, Yfilt, Unorm})
        flag(v);
    word(static_cast<std::uint16_t>(OutputMode));
    flag(UseNonActiveOutput);
    flag(false); // two reserved lines
    flag(false);
    for (bool v : BinInputEnabled)
        flag(v);
    for (bool v : BinInputInvert)
        flag(v);
    for (bool v : {PEnabled, SEnabled, DEnabled})
        flag(v);
    const State &s = state_;
    for (double v : {s.Error, s.ErrorPrev, s.PTerm, s.DTerm, s.ITerm, s.Output, s.DFilter, s.DFilterPrev, s.WSignal,
                     s.YSignal, s.WRawPrev, s.YRawPrev, s.Relay2State, s.RelayNState})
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
    const auto word = [&](std::uint16_t &field) { field = static_cast<std::uint16_t>(IntOr(next(), 0)); };
    const auto flag = [&](bool &field) { field = IntOr(next(), 0) != 0; };

    Name = next();
    word(WChannel);
    word(YChannel);
    word(UChannel);
    for (auto &c : BinInputChannel)
        word(c);
    real(K, 0);
    real(Ti, 100000);
    real(N, 0);
    real(Td, 0);
    for (double *field : {&IntegralSaturationMax, &IntegralSaturationMin, &OutputSaturationMax, &OutputSaturationMin,
                          &OutputRelayMax, &OutputRelayMin, &RelayFlipFlopLevelUp, &RelayFlipFlopLevelDown})
        real(*field, 0);
    for (double &v : RelayNLevelUp)
        real(v, 0);
    for (double &v : RelayNLevelDown)
        real(v, 0);
    for (double &v : RelayNOutput)
        real(v, 0);
    real(ManualControlValue, 0);
    real(SafetyValue, 0);
    real(Pw, 1);
    real(Qw, 0);
    real(Aw, 0);
    real(Bw, 1);
    real(Pu, 1);
    real(Qu, 0);
    real(Py, 1);
    real(Qy, 0);
    real(Ay, 0);
    real(By, 1);
    for (bool *field : {&Wnorm, &Wfilt, &Ynorm, &Yfilt, &Unorm})
        flag(*field);
    std::uint16_t mode = 0;
    word(mode);
    OutputMode = static_cast<std::int16_t>(mode);
    // UseNonActiveOutput and the two reserved lines are not read.
    at += 3;
    UseNonActiveOutput = true;
    for (bool &v : BinInputEnabled)
        flag(v);
    for (bool &v : BinInputInvert)
        flag(v);
    flag(PEnabled);
    flag(SEnabled);
    flag(DEnabled);
    State &s = state_;
    for (double *field : {&s.Error, &s.ErrorPrev, &s.PTerm, &s.DTerm, &s.ITerm, &s.Output, &s.DFilter, &s.DFilterPrev,
                          &s.WSignal, &s.YSignal, &s.WRawPrev, &s.YRawPrev, &s.Relay2State, &s.RelayNState})
        real(*field, 0);
}

} // namespace zelvanor
