// Regulator: one regulation loop computed on the PC: gating, w and y conditioning, the
// P, D and S terms, the integral clamp and the four output stages. Not thread-safe: the
// loop table holds every loop under SystemModel's model lock.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace zelvanor {

class SystemModel;

class Regulator {
public:
    // Output stages of OutputMode; any other value makes the step write SafetyValue.
    static constexpr std::int16_t kOutputSaturation = 0;
    static constexpr std::int16_t kRelay2 = 1;
    static constexpr std::int16_t kRelayN = 2;
    static constexpr std::int16_t kManualControl = 3;
    static constexpr int kBinInputs = 6;
    static constexpr int kRelayLevels = 6;
    // Lines of one loop's block in the loops file.
    static constexpr int kFileBlockLines = 92;
    // Lines of the block that loading reads (the last, empty one is not read).
    static constexpr int kFileBlockLinesRead = 91;

    using LevelArray = std::array<double, kRelayLevels>;      // levels 1..6 at 0..5
    using OutputArray = std::array<double, kRelayLevels + 1>; // outputs of levels 0..6

    Regulator() = default;
    explicit Regulator(SystemModel *system) : System(system) {}

    void SetSystem(SystemModel *system) { System = system; }
    SystemModel *GetSystem() const { return System; }

    void SetName(const QString &name) { Name = name; }
    QString GetName() const { return Name; }
    void SetWChannel(std::uint16_t channel) { WChannel = channel; }
    void SetYChannel(std::uint16_t channel) { YChannel = channel; }
    void SetUChannel(std::uint16_t channel) { UChannel = channel; }
    std::uint16_t GetWChannel() const { return WChannel; }
    std::uint16_t GetYChannel() const { return YChannel; }
    std::uint16_t GetUChannel() const { return UChannel; }

    // Binary inputs are numbered 1..6; another index is ignored (getters give 0 / false).
    void SetBinInputChannel(int index, std::uint16_t channel);
    std::uint16_t GetBinInputChannel(int index) const;
    void SetBinInputEnabled(int index, bool enabled);
    bool GetBinInputEnabled(int index) const;
    void SetBinInputInvert(int index, bool invert);
    bool GetBinInputInvert(int index) const;

    // Also restarts the integrator at 1 and the differential filter at 0.
    void SetStructure(bool p, bool s, bool d);
    void GetStructure(bool &p, bool &s, bool &d) const;
    void SetPid(double k, double ti, double td, double n);
    void GetPid(double &k, double &ti, double &td, double &n) const;

    void SetWNorm(double p, double q, bool enabled);
    void GetWNorm(double &p, double &q, bool &enabled) const;
    void SetWFilter(double a, double b, bool enabled);
    void GetWFilter(double &a, double &b, bool &enabled) const;
    void SetYNorm(double p, double q, bool enabled);
    void GetYNorm(double &p, double &q, bool &enabled) const;
    void SetYFilter(double a, double b, bool enabled);
    void GetYFilter(double &a, double &b, bool &enabled) const;
    void SetUNorm(double p, double q, bool enabled);
    void GetUNorm(double &p, double &q, bool &enabled) const;

    void SetIntegralSaturation(double max, double min);
    void GetIntegralSaturation(double &max, double &min) const;
    // The output-stage getters answer whether OutputMode selects their stage.
    void SetOutputSaturation(double max, double min);
    bool GetOutputSaturation(double &max, double &min) const;
    void SetRelay2(double outputMax, double outputMin, double levelUp, double levelDown);
    bool GetRelay2(double &outputMax, double &outputMin, double &levelUp, double &levelDown) const;
    void SetRelayN(const LevelArray &levelDown, const LevelArray &levelUp, const OutputArray &outputs);
    bool GetRelayN(LevelArray &levelDown, LevelArray &levelUp, OutputArray &outputs) const;
    void SetManualControl(double value) { ManualControlValue = value; }
    bool GetManualControl(double &value) const;
    void SetSafetyValue(double value) { SafetyValue = value; }
    double GetSafetyValue() const { return SafetyValue; }
    void SetOutputMode(std::int16_t mode) { OutputMode = mode; }
    std::int16_t GetOutputMode() const { return OutputMode; }
    void SetUseNonActiveOutput(bool use) { UseNonActiveOutput = use; }
    bool GetUseNonActiveOutput() const { return UseNonActiveOutput; }

    // The loop's state, carried from step to step and kept in the loops file.
    double GetError() const { return state_.Error; }
    double GetErrorPrev() const { return state_.ErrorPrev; }
    double GetPTerm() const { return state_.PTerm; }
    double GetDTerm() const { return state_.DTerm; }
    double GetITerm() const { return state_.ITerm; }
    double GetOutput() const { return state_.Output; }
    double GetDFilter() const { return state_.DFilter; }
    double GetDFilterPrev() const { return state_.DFilterPrev; }
    double GetWSignal() const { return state_.WSignal; }
    double GetYSignal() const { return state_.YSignal; }
    double GetWRawPrev() const { return state_.WRawPrev; }
    double GetYRawPrev() const { return state_.YRawPrev; }
    double GetRelay2State() const { return state_.Relay2State; }
    double GetRelayNState() const { return state_.RelayNState; }

    // One regulation step: reads the inputs and writes the output through System.
    // A loop without System does nothing.
    void Step();

    // Appends the loop's kFileBlockLines lines; reals with the given decimal separator.
    void SaveTo(QStringList &lines, QChar decimalSeparator) const;
    void SaveTo(QStringList &lines) const;
    // Sets the loop from lines first .. first + 90. A line that is missing or not a
    // number gives its field's default; UseNonActiveOutput comes back set.
    void LoadFrom(const QStringList &lines, int first);

    // Every field, state included.
    bool operator==(const Regulator &) const = default;

private:
    struct State {
        double Error = 0;
        double ErrorPrev = 0;
        double PTerm = 0;
        double DTerm = 0;
        double ITerm = 0;
        double Output = 0;
        double DFilter = 0;
        double DFilterPrev = 0;
        double WSignal = 0;
        double YSignal = 0;
        double WRawPrev = 0;
        double YRawPrev = 0;
        double Relay2State = 0;
        double RelayNState = 0;
        bool operator==(const State &) const = default;
        bool IsFinite() const;
    };

    bool active() const;
    // One conditioned input (filter, then the read); false when the channel is unknown.
    bool readInput(std::uint16_t channel, bool filtered, double a, double b, double &signal, double &rawPrev);
    void addDifferential(double &u);
    void addSumming(double &u);
    double relay2(double u);
    double relayN(double u);
    double outputStage(double u);
    // Writes u unless it is NaN or infinite.
    void write(double u) const;
    void writeSafety(const State &before);

    SystemModel *System = nullptr;
    QString Name = QStringLiteral("Default Regulation Loop");
    std::uint16_t WChannel = 0;
    std::uint16_t YChannel = 0;
    std::uint16_t UChannel = 0;
    std::array<std::uint16_t, kBinInputs> BinInputChannel{};
    std::int16_t OutputMode = kOutputSaturation;
    double K = 0;
    double Ti = 100000;
    double N = 0;
    double Td = 0;
    double IntegralSaturationMax = 0;
    double IntegralSaturationMin = 0;
    double OutputSaturationMax = 0;
    double OutputSaturationMin = 0;
    double OutputRelayMax = 0;
    double OutputRelayMin = 0;
    double RelayFlipFlopLevelUp = 0;
    double RelayFlipFlopLevelDown = 0;
    LevelArray RelayNLevelUp{};
    LevelArray RelayNLevelDown{};
    OutputArray RelayNOutput{};
    double ManualControlValue = 0;
    double SafetyValue = 0;
    double Pw = 1;
    double Qw = 0;
    double Aw = 0;
    double Bw = 1;
    double Pu = 1;
    double Qu = 0;
    double Py = 1;
    double Qy = 0;
    double Ay = 0;
    double By = 1;
    bool Wnorm = false;
    bool Wfilt = false;
    bool Ynorm = false;
    bool Yfilt = false;
    bool Unorm = false;
    std::array<bool, kBinInputs> BinInputEnabled{};
    std::array<bool, kBinInputs> BinInputInvert{};
    bool PEnabled = true;
    bool SEnabled = true;
    bool DEnabled = true;
    bool UseNonActiveOutput = true;
    State state_;
};

} // namespace zelvanor
