#include "system/PowerModuleRecord.h"

namespace zelvanor {

namespace {

constexpr std::int32_t kDefaultIoMode = 1;

std::uint8_t BitOf(std::int16_t word, int bit)
{
    return static_cast<std::uint8_t>((word >> bit) & 1);
}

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

template <typename F> void PowerModuleRecord::ForEachRing(F f)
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
    const int previous = head_.MoveOn();
    ForEachRing([&](auto &ring) { ring.Repeat(head_, previous); });
}

void PowerModuleRecord::ClearHistory()
{
    head_.Reset();
    ForEachRing([](auto &ring) { ring.Fill({}); });
    ioMode_.Fill({kDefaultIoMode, kDefaultIoMode});
}

void PowerModuleRecord::CopyFrom(const PowerModuleRecord &other)
{
    *this = other;
}

void PowerModuleRecord::Decode(const std::int16_t *w)
{
    vcc_.Newest(head_) = SampleFromTenths(w[0]);
    for (int i = 0; i < 3; ++i)
        switches_[i].Newest(head_).measured = BitOf(w[1], i);
    for (int i = 0; i < 4; ++i)
        inputs_[i].Newest(head_) = BitOf(w[2], i);
    servoFeedback_.Newest(head_) = w[3];
    servoSet_.Newest(head_).measured = w[4];
    analogInput_.Newest(head_) = SampleFromTenths(w[5]);
    // The pin reads volts in the analog modes and raw counts otherwise.
    const std::int32_t mode = ioMode_.Newest(head_).set;
    io_.Newest(head_).measured = (mode == 2 || mode == 3) ? SampleFromTenths(w[6]) : w[6];
    ioMode_.Newest(head_).measured = w[7];
    for (int i = 0; i < 3; ++i)
        outputs_[i].Newest(head_).measured = BitOf(w[8], i);
    for (int i = 0; i < 3; ++i)
        temperatures_[i].Newest(head_) = SampleFromTenths(w[9 + i]);
}

std::uint16_t PowerModuleRecord::SetBitsWord(const BitPairs &bits, const HistoryHead &head)
{
    return static_cast<std::uint16_t>(bits[0].Newest(head).set + 2 * bits[1].Newest(head).set +
                                      4 * bits[2].Newest(head).set);
}

void PowerModuleRecord::EncodeOutputs(std::uint16_t out[kOutputWords]) const
{
    out[0] = SetBitsWord(switches_, head_);
    out[1] = LowWord(servoSet_.Newest(head_).set);
    out[2] = LowWord(TruncateToInt32(io_.Newest(head_).set));
    out[3] = LowWord(ioMode_.Newest(head_).set);
    out[4] = SetBitsWord(outputs_, head_);
}

double PowerModuleRecord::Composed(const BitPairs &bits, int position) const
{
    return bits[0].At(head_, position).measured + 2 * bits[1].At(head_, position).measured +
           4 * bits[2].At(head_, position).measured;
}

double PowerModuleRecord::Value(int channel, int position) const
{
    if (!HistoryHead::IsPosition(position))
        return 0;
    const int p = position;
    switch (channel) {
    case 1:
        return vcc_.At(head_, p);
    case 2:
    case 3:
    case 4:
        return switches_[channel - 2].At(head_, p).measured;
    case 5:
        return Composed(switches_, p);
    case 6:
    case 7:
    case 8:
    case 9:
        return inputs_[channel - 6].At(head_, p);
    case 10:
        return inputs_[0].At(head_, p) + 2 * inputs_[1].At(head_, p) + 4 * inputs_[2].At(head_, p) +
               8 * inputs_[3].At(head_, p);
    case 11:
        return servoFeedback_.At(head_, p);
    case 12:
        return servoSet_.At(head_, p).measured;
    case 13:
        return analogInput_.At(head_, p);
    case 14:
        return io_.At(head_, p).measured;
    case 15:
        return ioMode_.At(head_, p).measured;
    case 16:
    case 17:
    case 18:
        return outputs_[channel - 16].At(head_, p).measured;
    case 19:
        return Composed(outputs_, p);
    case 20:
    case 21:
    case 22:
        return temperatures_[channel - 20].At(head_, p);
    default:
        return 0;
    }
}

bool PowerModuleRecord::CopyHistory(int channel, double *out) const
{
    if (channel < 1 || channel > 22)
        return true;
    for (int p = 0; p < kHistoryLength; ++p)
        out[p] = Value(channel, p);
    return true;
}

void PowerModuleRecord::SetBits(BitPairs &bits, const HistoryHead &head, std::int32_t value)
{
    for (int i = 0; i < 3; ++i)
        bits[i].Newest(head).set = static_cast<Bit>((value >> i) & 1);
}

bool PowerModuleRecord::WriteChannel(int channel, double x)
{
    switch (channel) {
    case 2:
    case 3:
    case 4:
        switches_[channel - 2].Newest(head_).set = x != 0 ? 1 : 0;
        return true;
    case 5:
        SetBits(switches_, head_, TruncateToInt32(x));
        return true;
    case 12:
        servoSet_.Newest(head_).set = TruncateToInt32(x);
        return true;
    case 14:
        io_.Newest(head_).set = x;
        return true;
    case 15:
        ioMode_.Newest(head_).set = TruncateToInt32(x);
        return true;
    case 16:
    case 17:
    case 18:
        outputs_[channel - 16].Newest(head_).set = x != 0 ? 1 : 0;
        return true;
    case 19:
        SetBits(outputs_, head_, TruncateToInt32(x));
        return true;
    case 1:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 13:
    case 20:
    case 21:
    case 22:
        return false;
    default:
        return true;
    }
}

QString PowerModuleRecord::ChannelName(int channel) const
{
    if (channel >= 1 && channel <= 14)
        return channelNames[channel - 1];
    if (channel >= 16 && channel <= 22)
        return channelNames[channel - 2];
    return {};
}

void PowerModuleRecord::SetSafety(const std::int16_t words[kSafetyWords])
{
    safetySwitches_ = words[0];
    safetyServo_ = words[1];
    safetyIo_ = words[2];
    safetyOutputs_ = words[3];
    safetyServoRight_ = words[4] != 0;
    ioMode_.Newest(head_).set = words[5];
}

void PowerModuleRecord::CopySafety(std::int16_t out[kSafetyWords]) const
{
    out[0] = safetySwitches_;
    out[1] = safetyServo_;
    out[2] = safetyIo_;
    out[3] = safetyOutputs_;
    out[4] = safetyServoRight_ ? 1 : 0;
    out[5] = static_cast<std::int16_t>(ioMode_.Newest(head_).set);
}

} // namespace zelvanor
