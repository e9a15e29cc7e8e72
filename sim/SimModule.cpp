/*
 * Simulates one module's side of the bus. OnModuleFrame logs every frame addressed to the module,
 * then dispatches on its sub-address: status, service mode and versions are common to both kinds,
 * and the remaining sub-addresses go to the power-module or room-unit handler. Those handlers
 * store outputs and build read answers from inputs, outputs, the thermal model and any pinned
 * words. OnBootLoaderFrame handles serial-addressed boot-loader commands: matching serial bits,
 * starting the application, setting the address and collecting program blocks into an image.
 * OnServiceBroadcast only switches the module into its boot loader. Of the faults, only the safety
 * echo is applied in this code; the returned SimAnswer is left for its caller to put on the bus.
 */
#include "sim/SimModule.h"

#include "bus/FrameCodec.h"
#include "bus/ModuleProtocol.h"
#include "sim/SimThermalModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvanor {

namespace {

// A measured value in tenths as the module's 16-bit word.
std::uint16_t Tenths(double value)
{
    // Rounds to tenths, then clamps to the int16 range before reinterpreting the value as a word.
    // For example, 21.47 gives 215, -5.0 gives -50 (0xFFCE), and 5000.0 clamps to 32767.
    const double t = std::round(value * 10.0);
    const double clamped = std::clamp(t, static_cast<double>(std::numeric_limits<std::int16_t>::min()),
                                      static_cast<double>(std::numeric_limits<std::int16_t>::max()));
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(clamped));
}

std::uint16_t Word(std::int16_t v)
{
    // Keeps the bit pattern, so -1 becomes 0xFFFF.
    return static_cast<std::uint16_t>(v);
}

SimAnswer Byte()
{
    return SimAnswer{SimAnswer::Kind::Byte, 0, {}};
}

// Answer frames carry the sub-address they answer.
SimAnswer FrameAnswer(SubAddress sub, std::vector<std::uint16_t> words)
{
    return SimAnswer{SimAnswer::Kind::Frame, static_cast<std::uint16_t>(sub), std::move(words)};
}

} // namespace

// Faults and the inner temperature start from the setup, but later setters change only the copies,
// never setup_.
SimModule::SimModule(const SimModuleSetup &setup) : setup_(setup), faults_(setup.faults), inner_(setup.innerTemperature)
{
}

void SimModule::PinAnswerWord(int index, std::int16_t value)
{
    // Indexes outside 0..kMaxFrameWords-1 are ignored silently.
    if (index < 0 || index >= kMaxFrameWords)
        return;
    // The vector grows with empty entries, so pinning index 3 on an empty list leaves indexes 0..2
    // unpinned.
    if (pinned_.size() <= static_cast<std::size_t>(index))
        pinned_.resize(static_cast<std::size_t>(index) + 1);
    pinned_[static_cast<std::size_t>(index)] = value;
}

bool SimModule::OwnsAddress(std::uint16_t address) const
{
    // Address number 0 means no address yet, so a module without one owns no address at all.
    return setup_.addressNumber != 0 && AddressNumberOf(address) == setup_.addressNumber;
}

double SimModule::HeatingPower() const
{
    if (Kind() != DeviceKind::PowerModule || setup_.inBootLoader)
        return 0.0;
    return SimThermalModel::HeatingPower(outputs_.servoSet, outputs_.switchBits);
}

std::vector<std::uint16_t> SimModule::ReadAnswerWords(double outer) const
{
    std::vector<std::uint16_t> w;
    // Any kind other than a power module gets the room-unit layout.
    if (Kind() == DeviceKind::PowerModule) {
        using A = PowerModuleAnswerWord;
        w.assign(kPowerModuleAnswerWords, 0);
        const auto set = [&w](A word, std::uint16_t value) { w[WordIndex(word)] = value; };
        const double p = HeatingPower();
        // The I/O pin reads back its set value while it is an output, else what it sees.
        const bool ioOutput = outputs_.ioPinMode == static_cast<std::int16_t>(IoPinMode::DigitalOutput);
        set(A::SupplyVoltage, Tenths(inputs_.vcc));
        set(A::Switches, static_cast<std::uint16_t>(outputs_.switchBits & 0x7));
        set(A::DigitalInputs, static_cast<std::uint16_t>(inputs_.digitalInputs & 0xF));
        set(A::ServoFeedback, Word(outputs_.servoSet)); // the drive has reached its set position
        set(A::ServoPosition, Word(outputs_.servoSet));
        set(A::AnalogInput, Tenths(inputs_.analog));
        set(A::IoValue, Word(ioOutput ? outputs_.ioPinValue : inputs_.ioPinInput));
        set(A::IoMode, Word(outputs_.ioPinMode));
        set(A::DigitalOutputs, static_cast<std::uint16_t>(outputs_.digitalOutputs & 0x7));
        set(A::Temperature1, Tenths(SimThermalModel::FlowTemperature(p)));
        set(A::Temperature2, Tenths(SimThermalModel::ReturnTemperature(p)));
        set(A::Temperature3, Tenths(outer));
    } else {
        using A = RoomUnitAnswerWord;
        w.assign(kRoomUnitAnswerWords, 0);
        const auto set = [&w](A word, std::uint16_t value) { w[WordIndex(word)] = value; };
        set(A::SupplyVoltage, Tenths(inputs_.vcc));
        set(A::InnerTemperature, Tenths(inner_));
        set(A::OuterTemperature, Tenths(outer));
        set(A::Display1, Tenths(outputs_.display1));
        set(A::Display2, Tenths(outputs_.display2));
    }
    // Pinned words overwrite the measured ones. A pin beyond the natural answer length extends the
    // answer, and the gap is filled with zeros.
    for (std::size_t i = 0; i < pinned_.size(); ++i) {
        if (!pinned_[i])
            continue;
        if (w.size() <= i)
            w.resize(i + 1, 0);
        w[i] = Word(*pinned_[i]);
    }
    return w;
}

void SimModule::logFrame(const Frame &frame)
{
    // The log is bounded: once it holds kLogLimit frames, each new frame drops the oldest.
    if (log_.size() >= kLogLimit)
        log_.pop_front();
    log_.push_back({frame.address, frame.words});
}

SimAnswer SimModule::OnModuleFrame(const Frame &frame, double outer, double roomHeatingPower)
{
    // Logging comes first, so frames sent while the module is in its boot loader still appear in
    // ReceivedFrames even though they get no answer.
    logFrame(frame);
    // The boot loader listens only to its own commands.
    if (setup_.inBootLoader)
        return {};
    const SubAddress sub = SubAddressOf(frame.address);
    const auto &w = frame.words;
    switch (sub) {
    case SubAddress::Status:
        return Byte();
    case SubAddress::ServiceMode:
        // Only the service-mode key in word 0 switches the module. Either way the module gives no
        // answer.
        if (!w.empty() && w[0] == KeyWord(ProtocolKey::ServiceMode))
            setup_.inBootLoader = true;
        return {};
    case SubAddress::Versions:
        return versionsAnswer();
    default:
        break;
    }
    if (Kind() == DeviceKind::PowerModule)
        return onPowerModuleCommand(sub, w, outer);
    if (Kind() == DeviceKind::RoomUnit)
        return onRoomUnitCommand(sub, w, outer, roomHeatingPower);
    return {};
}

SimAnswer SimModule::versionsAnswer() const
{
    std::vector<std::uint16_t> a(kVersionsAnswerWords);
    using V = VersionsAnswerWord;
    a[WordIndex(V::BootLoaderMajor)] = setup_.bootLoaderVersion[0];
    a[WordIndex(V::BootLoaderMinor)] = setup_.bootLoaderVersion[1];
    a[WordIndex(V::ApplicationMajor)] = setup_.applicationVersion[0];
    a[WordIndex(V::ApplicationMinor)] = setup_.applicationVersion[1];
    a[WordIndex(V::ApplicationBuild)] = setup_.applicationVersion[2];
    return FrameAnswer(SubAddress::Versions, std::move(a));
}

SimAnswer SimModule::onPowerModuleCommand(SubAddress sub, const std::vector<std::uint16_t> &w, double outer)
{
    // Reads word 0 as signed. Each caller checks that w is not empty first.
    const auto first = [&w] { return static_cast<std::int16_t>(w.empty() ? 0 : w[0]); };
    switch (sub) {
    case SubAddress::Read:
        return FrameAnswer(sub, ReadAnswerWords(outer));
    case SubAddress::Switches:
        // The full word is stored here; only the read answer masks it to three bits.
        if (!w.empty())
            outputs_.switchBits = w[0];
        break;
    case SubAddress::Servo:
        if (!w.empty())
            outputs_.servoSet = first();
        break;
    case SubAddress::IoValue:
        if (!w.empty())
            outputs_.ioPinValue = first();
        break;
    case SubAddress::IoMode:
        if (!w.empty())
            outputs_.ioPinMode = first();
        break;
    case SubAddress::DigitalOutputs:
        if (!w.empty())
            outputs_.digitalOutputs = w[0];
        break;
    case SubAddress::SafetyWrite:
        // A write with fewer than kSafetyWords words changes nothing, and words beyond that count
        // are ignored.
        if (w.size() >= safety_.size()) {
            for (std::size_t i = 0; i < safety_.size(); ++i)
                safety_[i] = static_cast<std::int16_t>(w[i]);
        }
        break;
    case SubAddress::SafetyRead: {
        // Word 0 of the answer is not 0, so the master takes the frame.
        std::vector<std::uint16_t> a(kSafetyAnswerFirstWord, 1);
        for (const auto s : safety_)
            a.push_back(Word(s));
        if (faults_.safetyEchoDiffers)
            a[kSafetyAnswerFirstWord] ^= 0x0001;
        return FrameAnswer(sub, std::move(a));
    }
    default:
        break;
    }
    // Write commands answer nothing.
    return {};
}

SimAnswer SimModule::onRoomUnitCommand(SubAddress sub, const std::vector<std::uint16_t> &w, double outer, double heat)
{
    switch (sub) {
    case SubAddress::Read:
        // Each read advances the room temperature by one thermal step before reporting it, so two
        // reads in a row warm or cool the room twice.
        inner_ = SimThermalModel::Step(inner_, outer, heat);
        return FrameAnswer(sub, ReadAnswerWords(outer));
    case SubAddress::Displays:
        // Each display is updated only if the frame is long enough to carry its word.
        if (w.size() > static_cast<std::size_t>(WordIndex(RoomUnitOutputWord::Display1)))
            outputs_.display1 = static_cast<std::int16_t>(w[WordIndex(RoomUnitOutputWord::Display1)]);
        if (w.size() > static_cast<std::size_t>(WordIndex(RoomUnitOutputWord::Display2)))
            outputs_.display2 = static_cast<std::int16_t>(w[WordIndex(RoomUnitOutputWord::Display2)]);
        break;
    default:
        break;
    }
    return {};
}

SimAnswer SimModule::OnBootLoaderFrame(const Frame &frame)
{
    const auto &w = frame.words;
    // Frames too short to carry a command word are ignored.
    if (w.size() <= kBootLoaderCommandWord)
        return {};
    const std::uint16_t serial = w[kBootLoaderSerialWord];
    const auto command = static_cast<BootLoaderCommand>(w[kBootLoaderCommandWord]);
    const bool mine = serial == setup_.serial;
    // The command's arguments: argument(0) is the word after the command.
    const auto arguments = w.size() - kBootLoaderFirstArgument;
    const auto argument = [&w](int i) {
        return w[static_cast<std::size_t>(kBootLoaderFirstArgument) + static_cast<std::size_t>(i)];
    };
    const auto keyed = [&](ProtocolKey key) { return arguments >= 1 && argument(0) == KeyWord(key); };
    switch (command) {
    case BootLoaderCommand::ResetMatching:
        fullyMatched_ = false;
        break;
    case BootLoaderCommand::Match: {
        // argument(0) is the number of leading serial bits to compare, and argument(1) holds those
        // bits. Once a module is fully matched it ignores further Match commands until
        // ResetMatching.
        if (arguments < 2 || argument(0) > kFullMatchBits || fullyMatched_)
            break;
        const int n = argument(0);
        // Builds a mask of the top n bits. For example, n=4 gives 0xF000, so serial 0x4001 matches
        // any pattern from 0x4000 to 0x4FFF. n=0 matches every serial.
        const auto mask = static_cast<std::uint16_t>(n == 0 ? 0 : 0xFFFFu << (16 - n));
        if ((setup_.serial & mask) != (argument(1) & mask))
            break;
        if (n == kFullMatchBits)
            fullyMatched_ = true;
        return Byte();
    }
    case BootLoaderCommand::StartApplication:
        // kEveryModule in the serial word starts every module at once.
        if (keyed(ProtocolKey::StartApplication) && (serial == kEveryModule || mine)) {
            setup_.inBootLoader = false;
            programming_ = false;
        }
        break;
    case BootLoaderCommand::BeginProgramming:
        if (keyed(ProtocolKey::BeginProgramming) && mine && setup_.inBootLoader) {
            programming_ = true;
            image_.clear();
            blocks_.clear();
        }
        break;
    case BootLoaderCommand::AddressWord:
        if (arguments >= 2 && keyed(ProtocolKey::AddressWord) && mine && setup_.inBootLoader) {
            const std::uint16_t base = argument(1);
            // The raw address word is recorded even when it is not adopted below.
            addressWord_ = base;
            // The boot loader hands the application its new module base.
            const std::uint16_t number = AddressNumberOf(base);
            // The new address number is taken only when the word is exactly a module base (no
            // sub-address bits) for a number from 1 to kHighestAddressNumber.
            if (zelvanor::ModuleBase(number) == base && number >= 1 && number <= kHighestAddressNumber)
                setup_.addressNumber = number;
        }
        break;
    case BootLoaderCommand::ProgramBlock:
        // The data of the block is every word after the block number.
        if (arguments >= 1 && mine && setup_.inBootLoader && programming_)
            storeBlock(argument(0), std::span<const std::uint16_t>(w).subspan(kBootLoaderFirstArgument + 1));
        break;
    default:
        break;
    }
    return {};
}

void SimModule::storeBlock(std::uint16_t block, std::span<const std::uint16_t> data)
{
    // The block size is taken from this frame's word count. Block 2 carrying 8 words lands at
    // bytes 32..47, little-endian.
    const std::size_t offset = static_cast<std::size_t>(block) * data.size() * 2;
    if (image_.size() < offset + data.size() * 2)
        image_.resize(offset + data.size() * 2, kErasedByte);
    for (std::size_t k = 0; k < data.size(); ++k) {
        image_[offset + 2 * k] = static_cast<std::uint8_t>(data[k] & 0xFF);
        image_[offset + 2 * k + 1] = static_cast<std::uint8_t>(data[k] >> 8);
    }
    // Block numbers are recorded in arrival order, including repeats.
    blocks_.push_back(block);
}

void SimModule::OnServiceBroadcast(const Frame &frame)
{
    // Unlike OnModuleFrame, this neither logs the frame nor produces an answer.
    if (!frame.words.empty() && frame.words[0] == KeyWord(ProtocolKey::ServiceMode))
        setup_.inBootLoader = true;
}

} // namespace zelvanor
