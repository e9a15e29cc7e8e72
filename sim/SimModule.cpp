#include "sim/SimModule.h"

#include "bus/FrameCodec.h"
#include "sim/SimThermalModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvanor {

namespace {

constexpr std::uint16_t kKeyRun = 0x5A5A;
constexpr std::uint16_t kKeyService = 0x5AA5;
constexpr std::uint16_t kKeyProgram = 0x55AA;
constexpr std::uint16_t kKeyAddress = 0xAA55;

// A measured value in tenths as the module's 16-bit word.
std::uint16_t Tenths(double value)
{
    const double t = std::round(value * 10.0);
    const double clamped = std::clamp(t, static_cast<double>(std::numeric_limits<std::int16_t>::min()),
                                      static_cast<double>(std::numeric_limits<std::int16_t>::max()));
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(clamped));
}

std::uint16_t Word(std::int16_t v)
{
    return static_cast<std::uint16_t>(v);
}

SimAnswer Byte()
{
    return SimAnswer{SimAnswer::Kind::Byte, 0, {}};
}

SimAnswer FrameAnswer(int sub, std::vector<std::uint16_t> words)
{
    return SimAnswer{SimAnswer::Kind::Frame, static_cast<std::uint16_t>(sub), std::move(words)};
}

} // namespace

SimModuleKind SimKindOfSerial(std::uint16_t serial)
{
    if (serial >= 256 && serial <= 16383)
        return SimModuleKind::PowerModule;
    if (serial >= 16384 && serial <= 32767)
        return SimModuleKind::RoomUnit;
    return SimModuleKind::Other;
}

SimModule::SimModule(const SimModuleSetup &setup) : setup_(setup), faults_(setup.faults), inner_(setup.innerTemperature)
{
}

void SimModule::PinAnswerWord(int index, std::int16_t value)
{
    if (index < 0 || index >= kMaxFrameWords)
        return;
    if (pinned_.size() <= static_cast<std::size_t>(index))
        pinned_.resize(static_cast<std::size_t>(index) + 1);
    pinned_[static_cast<std::size_t>(index)] = value;
}

bool SimModule::OwnsAddress(std::uint16_t address) const
{
    return setup_.addressNumber != 0 && address / 32 == setup_.addressNumber;
}

double SimModule::HeatingPower() const
{
    if (Kind() != SimModuleKind::PowerModule || setup_.inBootLoader)
        return 0.0;
    return SimThermalModel::HeatingPower(outputs_.servoSet, outputs_.switchBits);
}

std::vector<std::uint16_t> SimModule::ReadAnswerWords(double outer) const
{
    std::vector<std::uint16_t> w;
    if (Kind() == SimModuleKind::PowerModule) {
        const double p = HeatingPower();
        // The I/O pin reads back its set value while it is an output, else what it sees.
        const std::int16_t io = outputs_.ioPinMode == 1 ? outputs_.ioPinValue : inputs_.ioPinInput;
        w = {Tenths(inputs_.vcc),
             static_cast<std::uint16_t>(outputs_.switchBits & 0x7),
             static_cast<std::uint16_t>(inputs_.digitalInputs & 0xF),
             Word(outputs_.servoSet), // the drive has reached its set position
             Word(outputs_.servoSet),
             Tenths(inputs_.analog),
             Word(io),
             Word(outputs_.ioPinMode),
             static_cast<std::uint16_t>(outputs_.digitalOutputs & 0x7),
             Tenths(SimThermalModel::FlowTemperature(p)),
             Tenths(SimThermalModel::ReturnTemperature(p)),
             Tenths(outer)};
    } else {
        w = {Tenths(inputs_.vcc),       Tenths(inner_),           Tenths(outer), 0, 0,
             Tenths(outputs_.display1), Tenths(outputs_.display2)};
    }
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
    if (log_.size() >= kLogLimit)
        log_.pop_front();
    log_.push_back({frame.address, frame.words});
}

SimAnswer SimModule::OnModuleFrame(const Frame &frame, double outer, double roomHeatingPower)
{
    logFrame(frame);
    // The boot loader listens only to its own commands.
    if (setup_.inBootLoader)
        return {};
    const int sub = frame.address % 32;
    const auto &w = frame.words;
    switch (sub) {
    case 1:
        return Byte();
    case 29:
        if (!w.empty() && w[0] == kKeyService)
            setup_.inBootLoader = true;
        return {};
    case 30:
        return versionsAnswer(sub);
    default:
        break;
    }
    if (Kind() == SimModuleKind::PowerModule)
        return onPowerModuleCommand(sub, w, outer);
    if (Kind() == SimModuleKind::RoomUnit)
        return onRoomUnitCommand(sub, w, outer, roomHeatingPower);
    return {};
}

SimAnswer SimModule::versionsAnswer(int sub) const
{
    return FrameAnswer(sub, {setup_.bootLoaderVersion[0], setup_.bootLoaderVersion[1], setup_.applicationVersion[0],
                             setup_.applicationVersion[1], setup_.applicationVersion[2]});
}

SimAnswer SimModule::onPowerModuleCommand(int sub, const std::vector<std::uint16_t> &w, double outer)
{
    const auto first = [&w] { return static_cast<std::int16_t>(w.empty() ? 0 : w[0]); };
    switch (sub) {
    case 0:
        return FrameAnswer(sub, ReadAnswerWords(outer));
    case 5:
        if (!w.empty())
            outputs_.switchBits = w[0];
        break;
    case 12:
        if (!w.empty())
            outputs_.servoSet = first();
        break;
    case 14:
        if (!w.empty())
            outputs_.ioPinValue = first();
        break;
    case 15:
        if (!w.empty())
            outputs_.ioPinMode = first();
        break;
    case 19:
        if (!w.empty())
            outputs_.digitalOutputs = w[0];
        break;
    case 23:
        if (w.size() >= safety_.size()) {
            for (std::size_t i = 0; i < safety_.size(); ++i)
                safety_[i] = static_cast<std::int16_t>(w[i]);
        }
        break;
    case 24: {
        std::vector<std::uint16_t> a{1};
        for (const auto s : safety_)
            a.push_back(Word(s));
        if (faults_.safetyEchoDiffers)
            a[1] ^= 0x0001;
        return FrameAnswer(sub, std::move(a));
    }
    default:
        break;
    }
    return {};
}

SimAnswer SimModule::onRoomUnitCommand(int sub, const std::vector<std::uint16_t> &w, double outer, double heat)
{
    switch (sub) {
    case 0:
        inner_ = SimThermalModel::Step(inner_, outer, heat);
        return FrameAnswer(sub, ReadAnswerWords(outer));
    case 6:
        if (!w.empty())
            outputs_.display1 = static_cast<std::int16_t>(w[0]);
        if (w.size() >= 2)
            outputs_.display2 = static_cast<std::int16_t>(w[1]);
        break;
    default:
        break;
    }
    return {};
}

SimAnswer SimModule::OnBootLoaderFrame(const Frame &frame)
{
    const auto &w = frame.words;
    if (w.size() < 3)
        return {};
    const std::uint16_t serial = w[1];
    const std::uint16_t command = w[2];
    const bool mine = serial == setup_.serial;
    switch (command) {
    case 6:
        fullyMatched_ = false;
        break;
    case 5: {
        if (w.size() < 5 || w[3] > 16 || fullyMatched_)
            break;
        const int n = w[3];
        const auto mask = static_cast<std::uint16_t>(n == 0 ? 0 : 0xFFFFu << (16 - n));
        if ((setup_.serial & mask) != (w[4] & mask))
            break;
        if (n == 16)
            fullyMatched_ = true;
        return Byte();
    }
    case 1:
        if (w.size() >= 4 && w[3] == kKeyRun && (serial == 0 || mine)) {
            setup_.inBootLoader = false;
            programming_ = false;
        }
        break;
    case 2:
        if (w.size() >= 4 && w[3] == kKeyProgram && mine && setup_.inBootLoader) {
            programming_ = true;
            image_.clear();
            blocks_.clear();
        }
        break;
    case 4:
        if (w.size() >= 5 && w[3] == kKeyAddress && mine && setup_.inBootLoader) {
            addressWord_ = w[4];
            // The boot loader hands the application its new module base.
            if (w[4] % 32 == 0 && w[4] / 32 >= 1 && w[4] / 32 <= 2047)
                setup_.addressNumber = static_cast<std::uint16_t>(w[4] / 32);
        }
        break;
    case 3:
        if (w.size() >= 4 && mine && setup_.inBootLoader && programming_)
            storeBlock(w);
        break;
    default:
        break;
    }
    return {};
}

void SimModule::storeBlock(const std::vector<std::uint16_t> &w)
{
    const std::size_t dataWords = w.size() - 4;
    const std::size_t offset = static_cast<std::size_t>(w[3]) * dataWords * 2;
    if (image_.size() < offset + dataWords * 2)
        image_.resize(offset + dataWords * 2, 0xFF);
    for (std::size_t k = 0; k < dataWords; ++k) {
        image_[offset + 2 * k] = static_cast<std::uint8_t>(w[4 + k] & 0xFF);
        image_[offset + 2 * k + 1] = static_cast<std::uint8_t>(w[4 + k] >> 8);
    }
    blocks_.push_back(w[3]);
}

void SimModule::OnServiceBroadcast(const Frame &frame)
{
    if (!frame.words.empty() && frame.words[0] == kKeyService)
        setup_.inBootLoader = true;
}

} // namespace zelvanor
