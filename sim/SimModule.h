// SimModule: one simulated power module or room unit: what it was told on the bus, what
// it measures, and how it answers. Not synchronised: SimBuilding holds every module
// under its lock and hands out copies.
#pragma once

#include "bus/ModuleProtocol.h"
#include "sim/SimFaults.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace zelvanor {

struct Frame;

struct SimModuleSetup {
    std::uint16_t serial = 0;
    std::uint16_t addressNumber = 0; // 0: no address yet
    bool inBootLoader = false;
    std::array<std::uint16_t, 2> bootLoaderVersion{1, 3};
    std::array<std::uint16_t, 3> applicationVersion{2, 0, 11};
    std::optional<std::uint16_t> heatedBy; // room unit: serial of the power module that heats it
    double innerTemperature = 18.0;        // room unit: starting inner temperature, degC
    SimFaults faults;                      // faults shown from the start
};

// Measured inputs a test or the operator of the simulator may set.
struct SimInputs {
    double vcc = 24.0;               // both kinds
    std::uint16_t digitalInputs = 0; // power module, bits 0..3
    double analog = 0.0;             // power module
    std::int16_t ioPinInput = 0;     // power module, the I/O word unless the pin is a digital output
};

// The last value received for every output, each at its SubAddress.
struct SimOutputs {
    std::uint16_t switchBits = 0;
    std::int16_t servoSet = 0;
    std::int16_t ioPinValue = 0;
    std::int16_t ioPinMode = static_cast<std::int16_t>(IoPinMode::DigitalOutput);
    std::uint16_t digitalOutputs = 0;
    std::int16_t display1 = 0; // room unit
    std::int16_t display2 = 0; // room unit
};

struct SimReceivedFrame {
    std::uint16_t address = 0;
    std::vector<std::uint16_t> words;
    bool operator==(const SimReceivedFrame &) const = default;
};

// What a module puts on the bus in reply to one frame, before faults are applied.
struct SimAnswer {
    enum class Kind { None, Byte, Frame };
    Kind kind = Kind::None;
    std::uint16_t address = 0; // answer frames: the sub-address answered
    std::vector<std::uint16_t> words;
};

class SimModule {
public:
    static constexpr std::uint8_t kAnswerByte = 0xA5;
    static constexpr std::size_t kLogLimit = 10000; // oldest received frames are forgotten beyond

    explicit SimModule(const SimModuleSetup &setup);

    const SimModuleSetup &Setup() const { return setup_; }
    std::uint16_t Serial() const { return setup_.serial; }
    DeviceKind Kind() const { return KindOfSerial(setup_.serial); }
    std::uint16_t AddressNumber() const { return setup_.addressNumber; }
    std::uint16_t ModuleBase() const { return zelvanor::ModuleBase(setup_.addressNumber); }
    bool InBootLoader() const { return setup_.inBootLoader; }
    bool FullyMatched() const { return fullyMatched_; }
    bool Programming() const { return programming_; }
    const SimOutputs &Outputs() const { return outputs_; }
    const std::array<std::int16_t, kSafetyWords> &SafetyWords() const { return safety_; }
    const SimInputs &Inputs() const { return inputs_; }
    const SimFaults &Faults() const { return faults_; }
    double InnerTemperature() const { return inner_; }
    // Frames received at this module's addresses (base + any sub-address), oldest first, in any state;
    // boot-loader frames are in the building's bus log.
    const std::deque<SimReceivedFrame> &ReceivedFrames() const { return log_; }
    // Programming: the image bytes received since the last begin (little-endian words,
    // 0xFF where no block arrived), the block numbers in the order received, and the
    // address word of the last address command.
    const std::vector<std::uint8_t> &Image() const { return image_; }
    const std::vector<int> &ProgrammedBlocks() const { return blocks_; }
    std::optional<std::uint16_t> ReceivedAddressWord() const { return addressWord_; }

    void SetInputs(const SimInputs &inputs) { inputs_ = inputs; }
    void SetFaults(const SimFaults &faults) { faults_ = faults; }
    void SetInnerTemperature(double celsius) { inner_ = celsius; }
    void SetInBootLoader(bool inBootLoader) { setup_.inBootLoader = inBootLoader; }
    // Pins word index of the read answer to value, over whatever the module measures.
    void PinAnswerWord(int index, std::int16_t value);
    void UnpinAnswerWords() { pinned_.clear(); }
    void ClearLog() { log_.clear(); }

    bool OwnsAddress(std::uint16_t address) const;
    // Heating power this power module gives (0 in its boot loader or for a room unit).
    double HeatingPower() const;
    // The words of a read answer, kPowerModuleAnswerWords or kRoomUnitAnswerWords.
    std::vector<std::uint16_t> ReadAnswerWords(double outerTemperature) const;

    // One frame of the master. roomHeatingPower is the power of the module that heats
    // this room unit; a room unit's read advances its temperature by one cycle.
    SimAnswer OnModuleFrame(const Frame &frame, double outerTemperature, double roomHeatingPower);
    SimAnswer OnBootLoaderFrame(const Frame &frame);
    void OnServiceBroadcast(const Frame &frame);

private:
    SimAnswer onPowerModuleCommand(SubAddress sub, const std::vector<std::uint16_t> &w, double outer);
    SimAnswer onRoomUnitCommand(SubAddress sub, const std::vector<std::uint16_t> &w, double outer, double heat);
    SimAnswer versionsAnswer() const;
    void logFrame(const Frame &frame);
    void storeBlock(std::uint16_t block, std::span<const std::uint16_t> data);

    SimModuleSetup setup_;
    SimInputs inputs_;
    SimOutputs outputs_;
    SimFaults faults_;
    std::array<std::int16_t, kSafetyWords> safety_{};
    std::vector<std::optional<std::int16_t>> pinned_;
    double inner_ = 0.0;
    bool fullyMatched_ = false;
    bool programming_ = false;
    std::optional<std::uint16_t> addressWord_;
    std::vector<std::uint8_t> image_;
    std::vector<int> blocks_;
    std::deque<SimReceivedFrame> log_;
};

} // namespace zelvanor
