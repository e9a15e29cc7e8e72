/*
 * Keeps one power module's channels as rings of samples that share one history head, turning read
 * answers into measured values and set values into output words. Each cycle runs MoveOn, which
 * carries every ring's newest sample forward, then Decode, which overwrites the measured parts of
 * the newest sample. WriteChannel changes only set parts, and EncodeOutputs and CopySafety read
 * them back from the newest sample. Value turns a channel number and history position into one
 * figure, composing the three-bit channels from their bits. Every ring must be reached through
 * forEachRing, or MoveOn and ClearHistory would skip it.
 */
#include "system/PowerModuleRecord.h"

namespace zelvanor {

namespace {

constexpr std::int32_t kDefaultIoMode = static_cast<std::int32_t>(IoPinMode::DigitalOutput);

// Bit `bit` of the word as 0 or 1, e.g. word 5 (binary 101) gives 1 for bits 0 and 2 and 0 for bit
// 1.
std::uint8_t BitOf(std::int16_t word, int bit)
{
    return static_cast<std::uint8_t>((word >> bit) & 1);
}

// Keeps the low 16 bits of the value's two's-complement form, so -1 gives 0xFFFF and 70000 gives
// 4464.
std::uint16_t LowWord(std::int32_t value)
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
}

} // namespace

PowerModuleRecord::PowerModuleRecord()
    : channelNames{"Vcc",           "S1",          "S2",  "S3",  "All S",
                   "Di1",           "Di2",         "Di3", "Di4", "Di",
                   "ServoFeedBack", "ServoSet",    "Ai",  "Io", // channel 15 has no name
                   "Do1",           "Do2",         "Do3", "Do",  "Temperature1",
                   "Temperature2",  "Temperature3"},
      ioMode_(OutputSample<std::int32_t>{kDefaultIoMode, kDefaultIoMode})
{
}

// Lists every ring of the record exactly once; MoveOn and ClearHistory reach the rings only
// through here.
template <typename F> void PowerModuleRecord::forEachRing(F f)
{
    f(vcc_);
    for (auto &r : switches_)
        f(r);
    for (auto &r : inputs_)
        f(r);
    f(servoFeedback_);
    f(servoSet_);
    f(analogInput_);
    f(io_);
    f(ioMode_);
    for (auto &r : outputs_)
        f(r);
    for (auto &r : temperatures_)
        f(r);
}

void PowerModuleRecord::MoveOn()
{
    // head_.MoveOn returns the slot of the previous newest sample, which each ring then copies
    // into its new newest slot, so set values last from cycle to cycle.
    const int previous = head_.MoveOn();
    forEachRing([&](auto &ring) { ring.Repeat(head_, previous); });
}

void PowerModuleRecord::ClearHistory()
{
    head_.Reset();
    forEachRing([](auto &ring) { ring.Fill({}); });
    // This runs after the general fill, which zeroes every ring, so the I/O pin mode ends at the
    // default mode and not at 0.
    ioMode_.Fill({kDefaultIoMode, kDefaultIoMode});
}

// Plain member-wise assignment: address, name, failure count, names, history head, all rings and
// safety values.
void PowerModuleRecord::CopyFrom(const PowerModuleRecord &other)
{
    *this = other;
}

void PowerModuleRecord::Decode(const std::int16_t *answer)
{
    using W = PowerModuleAnswerWord;
    const auto w = [answer](W word) { return answer[WordIndex(word)]; };
    vcc_.Newest(head_) = SampleFromTenths(w(W::SupplyVoltage));
    for (int i = 0; i < 3; ++i)
        switches_[i].Newest(head_).measured = BitOf(w(W::Switches), i);
    for (int i = 0; i < 4; ++i)
        inputs_[i].Newest(head_) = BitOf(w(W::DigitalInputs), i);
    servoFeedback_.Newest(head_) = w(W::ServoFeedback);
    servoSet_.Newest(head_).measured = w(W::ServoPosition);
    analogInput_.Newest(head_) = SampleFromTenths(w(W::AnalogInput));
    // The pin reads volts in the analog modes and raw counts otherwise.
    const std::int16_t io = w(W::IoValue);
    // Whether the pin is analog is taken from the newest set mode, which MoveOn carried over from
    // the last cycle, not from the mode read in this answer.
    io_.Newest(head_).measured = IsAnalog(ioMode_.Newest(head_).set) ? SampleFromTenths(io) : io;
    ioMode_.Newest(head_).measured = w(W::IoMode);
    for (int i = 0; i < 3; ++i)
        outputs_[i].Newest(head_).measured = BitOf(w(W::DigitalOutputs), i);
    const W temperatures[] = {W::Temperature1, W::Temperature2, W::Temperature3};
    for (int i = 0; i < 3; ++i)
        temperatures_[i].Newest(head_) = SampleFromTenths(w(temperatures[i]));
}

std::uint16_t PowerModuleRecord::setBitsWord(const BitPairs &bits, const HistoryHead &head)
{
    // Weights the set bits 1, 2 and 4: set bits 1, 0, 1 give the word 5.
    return static_cast<std::uint16_t>(bits[0].Newest(head).set + 2 * bits[1].Newest(head).set +
                                      4 * bits[2].Newest(head).set);
}

void PowerModuleRecord::EncodeOutputs(std::uint16_t out[kOutputWords]) const
{
    using W = PowerModuleOutputWord;
    out[WordIndex(W::Switches)] = setBitsWord(switches_, head_);
    // Set values are cut to an int32 and then to their low 16 bits, so a servo set value of 70000
    // goes out as 4464.
    out[WordIndex(W::ServoPosition)] = LowWord(servoSet_.Newest(head_).set);
    out[WordIndex(W::IoValue)] = LowWord(TruncateToInt32(io_.Newest(head_).set));
    out[WordIndex(W::IoMode)] = LowWord(ioMode_.Newest(head_).set);
    out[WordIndex(W::DigitalOutputs)] = setBitsWord(outputs_, head_);
}

double PowerModuleRecord::composed(const BitPairs &bits, int position) const
{
    // The same 1, 2, 4 weighting on measured bits at one position: measured 1, 1, 0 give 3.
    return bits[0].At(head_, position).measured + 2 * bits[1].At(head_, position).measured +
           4 * bits[2].At(head_, position).measured;
}

namespace {

using C = PowerModuleChannel;

// The place of a channel in a run of channels (switch 2 of the three is 1).
int From(int channel, C first)
{
    return channel - static_cast<int>(first);
}

} // namespace

double PowerModuleRecord::Value(int channel, int position) const
{
    // Bad positions return 0 before any ring is touched.
    if (!HistoryHead::IsPosition(position))
        return 0;
    const int p = position;
    switch (static_cast<C>(channel)) {
    case C::SupplyVoltage:
        return vcc_.At(head_, p);
    case C::Switch1:
    case C::Switch2:
    case C::Switch3:
        return switches_[From(channel, C::Switch1)].At(head_, p).measured;
    case C::AllSwitches:
        return composed(switches_, p);
    case C::DigitalInput1:
    case C::DigitalInput2:
    case C::DigitalInput3:
    case C::DigitalInput4:
        return inputs_[From(channel, C::DigitalInput1)].At(head_, p);
    case C::AllDigitalInputs:
        // The four inputs weigh 1, 2, 4 and 8, so inputs 1 and 4 on give 9.
        return inputs_[0].At(head_, p) + 2 * inputs_[1].At(head_, p) + 4 * inputs_[2].At(head_, p) +
               8 * inputs_[3].At(head_, p);
    case C::ServoFeedback:
        return servoFeedback_.At(head_, p);
    case C::ServoPosition:
        return servoSet_.At(head_, p).measured;
    case C::AnalogInput:
        return analogInput_.At(head_, p);
    case C::IoValue:
        return io_.At(head_, p).measured;
    case C::IoMode:
        return ioMode_.At(head_, p).measured;
    case C::DigitalOutput1:
    case C::DigitalOutput2:
    case C::DigitalOutput3:
        return outputs_[From(channel, C::DigitalOutput1)].At(head_, p).measured;
    case C::AllDigitalOutputs:
        return composed(outputs_, p);
    case C::Temperature1:
    case C::Temperature2:
    case C::Temperature3:
        return temperatures_[From(channel, C::Temperature1)].At(head_, p);
    }
    // Reached for channel numbers outside the enum.
    return 0;
}

bool PowerModuleRecord::CopyHistory(int channel, double *out) const
{
    // Out-of-range channels leave out as it was; in-range ones go through Value for each position
    // 0 .. kHistoryLength - 1.
    if (channel < static_cast<int>(C::SupplyVoltage) || channel > static_cast<int>(C::Temperature3))
        return true;
    for (int p = 0; p < kHistoryLength; ++p)
        out[p] = Value(channel, p);
    return true;
}

void PowerModuleRecord::setBits(BitPairs &bits, const HistoryHead &head, std::int32_t value)
{
    // Only bits 0..2 are used: 13 (binary 1101) sets the three outputs to 1, 0, 1.
    for (int i = 0; i < 3; ++i)
        bits[i].Newest(head).set = static_cast<Bit>((value >> i) & 1);
}

bool PowerModuleRecord::WriteChannel(int channel, double x)
{
    switch (static_cast<C>(channel)) {
    case C::Switch1:
    case C::Switch2:
    case C::Switch3:
        // Any nonzero value turns the bit on, so 0.5 sets 1.
        switches_[From(channel, C::Switch1)].Newest(head_).set = x != 0 ? 1 : 0;
        return true;
    case C::AllSwitches:
        setBits(switches_, head_, TruncateToInt32(x));
        return true;
    case C::ServoPosition:
        servoSet_.Newest(head_).set = TruncateToInt32(x);
        return true;
    case C::IoValue:
        io_.Newest(head_).set = x;
        return true;
    case C::IoMode:
        ioMode_.Newest(head_).set = TruncateToInt32(x);
        return true;
    case C::DigitalOutput1:
    case C::DigitalOutput2:
    case C::DigitalOutput3:
        outputs_[From(channel, C::DigitalOutput1)].Newest(head_).set = x != 0 ? 1 : 0;
        return true;
    case C::AllDigitalOutputs:
        setBits(outputs_, head_, TruncateToInt32(x));
        return true;
    case C::SupplyVoltage:
    case C::DigitalInput1:
    case C::DigitalInput2:
    case C::DigitalInput3:
    case C::DigitalInput4:
    case C::AllDigitalInputs:
    case C::ServoFeedback:
    case C::AnalogInput:
    case C::Temperature1:
    case C::Temperature2:
    case C::Temperature3:
        return false;
    }
    return true;
}

QString PowerModuleRecord::ChannelName(int channel) const
{
    // The names skip the I/O pin mode: the channels after it sit one place lower.
    if (channel >= static_cast<int>(C::SupplyVoltage) && channel < static_cast<int>(C::IoMode))
        return channelNames[From(channel, C::SupplyVoltage)];
    // Channel 16 (the first digital output) maps to index 14, "Do1"; channel 14 maps to index 13,
    // "Io"; channel 15 falls through to the empty name.
    if (channel > static_cast<int>(C::IoMode) && channel <= static_cast<int>(C::Temperature3))
        return channelNames[From(channel, C::SupplyVoltage) - 1];
    return {};
}

void PowerModuleRecord::SetSafety(const std::int16_t words[kSafetyWords])
{
    using W = SafetyWord;
    safetySwitches_ = words[WordIndex(W::Switches)];
    safetyServo_ = words[WordIndex(W::ServoPosition)];
    safetyIo_ = words[WordIndex(W::IoValue)];
    safetyOutputs_ = words[WordIndex(W::DigitalOutputs)];
    safetyServoRight_ = words[WordIndex(W::ServoRight)] != 0;
    // The safety I/O mode is the newest set mode itself, so CopySafety gives back whatever was
    // last set, by this call or by WriteChannel.
    ioMode_.Newest(head_).set = words[WordIndex(W::IoMode)];
}

void PowerModuleRecord::CopySafety(std::int16_t out[kSafetyWords]) const
{
    using W = SafetyWord;
    out[WordIndex(W::Switches)] = safetySwitches_;
    out[WordIndex(W::ServoPosition)] = safetyServo_;
    out[WordIndex(W::IoValue)] = safetyIo_;
    out[WordIndex(W::DigitalOutputs)] = safetyOutputs_;
    out[WordIndex(W::ServoRight)] = safetyServoRight_ ? 1 : 0;
    // The int32 set mode is narrowed to an int16 word.
    out[WordIndex(W::IoMode)] = static_cast<std::int16_t>(ioMode_.Newest(head_).set);
}

} // namespace zelvanor
