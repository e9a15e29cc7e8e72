// Regulator: one regulation loop computed on the PC: its parameters, its state and its step
// (gating, w and y conditioning, the P, D and S terms, the integral clamp and the four output
// stages). The step is a pure function: it is given what the loop reads and returns what the
// loop writes and its next state; LoopTable reads and writes the channels. Not thread-safe:
// LoopTable holds every loop under the model lock.
#pragma once

#include "regulation/OutputMode.h"
#include "regulation/RegulatorState.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

namespace zelvanor {

class Regulator {
public:
    // The period, in seconds, that the regulation pass hands every step: one minute, whatever
    // the cycle's real timing, so that loops tuned for it keep their behaviour.
    static constexpr double kStepPeriod = 60;
    static constexpr int kBinInputs = 6;
    static constexpr int kRelayLevels = 6;
    // Lines of one loop's block in the loops file.
    static constexpr int kFileBlockLines = 92;
    // Lines of the block that loading reads (the last, empty one is not read).
    static constexpr int kFileBlockLinesRead = 91;

    using LevelArray = std::array<double, kRelayLevels>;      // levels 1..6 at 0..5
    using OutputArray = std::array<double, kRelayLevels + 1>; // outputs of levels 0..6

    // What one step reads: the newest value of each channel and whether the model knows the
    // channel (a channel it does not know reads 999, or 0 beyond the set values). Inputs 1..6
    // at 0..5; a binary input that is not enabled is not looked at.
    struct Inputs {
        double w = 0;
        bool wFound = false;
        double y = 0;
        bool yFound = false;
        std::array<double, kBinInputs> binInput{};
        // Not looked at by the step: an unknown gating channel reads 999 and so counts as on.
        std::array<bool, kBinInputs> binInputFound{};
        // Seconds since the last step, as the summing and differential terms take it.
        double dt = kStepPeriod;
    };

    // What one step does: the value to write to UChannel (none: nothing is written) and the
    // state to carry into the next step.
    struct StepResult {
        std::optional<double> output;
        RegulatorState state;
    };

    // One regulation step of this loop as it is now. An inactive loop writes its safety
    // value when UseNonActiveOutput is set and keeps its state; a missing w or y writes the
    // safety value. No NaN or infinity leaves a step: such a step keeps the state it had
    // and writes the safety value.
    StepResult Step(const Inputs &inputs) const;

    const RegulatorState &State() const { return state_; }
    // Takes a step's state (LoopTable, after Step) or a state from elsewhere.
    void SetState(const RegulatorState &state) { state_ = state; }

    void SetName(const QString &name) { name_ = name; }
    QString Name() const { return name_; }
    void SetWChannel(std::uint16_t channel) { wChannel_ = channel; }
    void SetYChannel(std::uint16_t channel) { yChannel_ = channel; }
    void SetUChannel(std::uint16_t channel) { uChannel_ = channel; }
    std::uint16_t WChannel() const { return wChannel_; }
    std::uint16_t YChannel() const { return yChannel_; }
    std::uint16_t UChannel() const { return uChannel_; }

    // Binary inputs are numbered 1..6; another index is ignored (getters give 0 / false).
    void SetBinInputChannel(int index, std::uint16_t channel);
    std::uint16_t BinInputChannel(int index) const;
    void SetBinInputEnabled(int index, bool enabled);
    bool BinInputEnabled(int index) const;
    void SetBinInputInvert(int index, bool invert);
    bool BinInputInvert(int index) const;

    // The operator's change of the controller's structure: also restarts the integrator at 1
    // and the differential filter at 0. Nothing else resets the state.
    void SetStructure(bool p, bool s, bool d);
    void Structure(bool &p, bool &s, bool &d) const;
    void SetPid(double k, double ti, double td, double n);
    void Pid(double &k, double &ti, double &td, double &n) const;

    void SetWNorm(double p, double q, bool enabled);
    void WNorm(double &p, double &q, bool &enabled) const;
    void SetWFilter(double a, double b, bool enabled);
    void WFilter(double &a, double &b, bool &enabled) const;
    void SetYNorm(double p, double q, bool enabled);
    void YNorm(double &p, double &q, bool &enabled) const;
    void SetYFilter(double a, double b, bool enabled);
    void YFilter(double &a, double &b, bool &enabled) const;
    void SetUNorm(double p, double q, bool enabled);
    void UNorm(double &p, double &q, bool &enabled) const;

    void SetIntegralSaturation(double max, double min);
    void IntegralSaturation(double &max, double &min) const;
    // The output-stage getters answer whether the loop's output mode selects their stage.
    void SetOutputSaturation(double max, double min);
    bool OutputSaturation(double &max, double &min) const;
    void SetRelay2(double outputMax, double outputMin, double levelUp, double levelDown);
    bool Relay2(double &outputMax, double &outputMin, double &levelUp, double &levelDown) const;
    void SetRelayN(const LevelArray &levelDown, const LevelArray &levelUp, const OutputArray &outputs);
    bool RelayN(LevelArray &levelDown, LevelArray &levelUp, OutputArray &outputs) const;
    void SetManualControl(double value) { manualControlValue_ = value; }
    bool ManualControl(double &value) const;
    void SetSafetyValue(double value) { safetyValue_ = value; }
    double SafetyValue() const { return safetyValue_; }
    void SetOutputMode(OutputMode mode) { outputModeCode_ = OutputModeCode(mode); }
    // None when the loop was loaded with a code that names no stage.
    std::optional<OutputMode> Mode() const { return OutputModeFromCode(outputModeCode_); }
    void SetUseNonActiveOutput(bool use) { useNonActiveOutput_ = use; }
    bool UseNonActiveOutput() const { return useNonActiveOutput_; }

    // The state fields one by one, for showing them.
    double Error() const { return state_.error; }
    double ErrorPrev() const { return state_.errorPrev; }
    double PTerm() const { return state_.pTerm; }
    double DTerm() const { return state_.dTerm; }
    double ITerm() const { return state_.iTerm; }
    double Output() const { return state_.output; }
    double DFilter() const { return state_.dFilter; }
    double DFilterPrev() const { return state_.dFilterPrev; }
    double WSignal() const { return state_.wSignal; }
    double YSignal() const { return state_.ySignal; }
    double WRawPrev() const { return state_.wRawPrev; }
    double YRawPrev() const { return state_.yRawPrev; }
    double Relay2State() const { return state_.relay2State; }
    double RelayNState() const { return state_.relayNState; }

    // Appends the loop's kFileBlockLines lines; reals with the given decimal separator.
    void SaveTo(QStringList &lines, QChar decimalSeparator) const;
    void SaveTo(QStringList &lines) const;
    // Sets the loop from lines first .. first + 90. A line that is missing or not a
    // number gives its field's default; UseNonActiveOutput comes back set.
    void LoadFrom(const QStringList &lines, int first);

    // Every field, state included.
    bool operator==(const Regulator &) const = default;

private:
    bool active(const Inputs &inputs) const;
    double addDifferential(double u, double dt, RegulatorState &s) const;
    double addSumming(double u, double dt, RegulatorState &s) const;
    double relay2(double u, RegulatorState &s) const;
    double relayN(double u, RegulatorState &s) const;
    double outputStage(double u, RegulatorState &s) const;
    // The safety value written after an inactive gate, a missing input or a step that left
    // the reals; nothing when the safety value itself is NaN or infinite.
    std::optional<double> safetyOutput() const;

    QString name_ = QStringLiteral("Default Regulation Loop");
    std::uint16_t wChannel_ = 0;
    std::uint16_t yChannel_ = 0;
    std::uint16_t uChannel_ = 0;
    std::array<std::uint16_t, kBinInputs> binInputChannel_{};
    // The code as set or as read from a file, so that a code naming no stage saves back.
    std::uint16_t outputModeCode_ = OutputModeCode(OutputMode::Saturation);
    double k_ = 0;
    double ti_ = 100000;
    double n_ = 0;
    double td_ = 0;
    double integralSaturationMax_ = 0;
    double integralSaturationMin_ = 0;
    double outputSaturationMax_ = 0;
    double outputSaturationMin_ = 0;
    double outputRelayMax_ = 0;
    double outputRelayMin_ = 0;
    double relayFlipFlopLevelUp_ = 0;
    double relayFlipFlopLevelDown_ = 0;
    LevelArray relayNLevelUp_{};
    LevelArray relayNLevelDown_{};
    OutputArray relayNOutput_{};
    double manualControlValue_ = 0;
    double safetyValue_ = 0;
    double pw_ = 1;
    double qw_ = 0;
    double aw_ = 0;
    double bw_ = 1;
    double pu_ = 1;
    double qu_ = 0;
    double py_ = 1;
    double qy_ = 0;
    double ay_ = 0;
    double by_ = 1;
    bool wNormEnabled_ = false;
    bool wFilterEnabled_ = false;
    bool yNormEnabled_ = false;
    bool yFilterEnabled_ = false;
    bool uNormEnabled_ = false;
    std::array<bool, kBinInputs> binInputEnabled_{};
    std::array<bool, kBinInputs> binInputInvert_{};
    bool pEnabled_ = true;
    bool sEnabled_ = true;
    bool dEnabled_ = true;
    bool useNonActiveOutput_ = true;
    RegulatorState state_;
};

} // namespace zelvanor
