/*
 * Keeps one room unit's channels as rings of samples on one shared history head. MoveOn carries
 * every ring's newest sample forward, and Decode then overwrites the measured values from a read
 * answer. Day and night set values come only from WriteChannel; Decode copies one of them into the
 * switched set value according to `mode`. EncodeOutputs sends the two display set values, and
 * Value and CopyHistory read the history per channel.
 */
#include "system/RoomUnitRecord.h"

namespace zelvanor {

RoomUnitRecord::RoomUnitRecord()
    : channelNames{
          "Vcc",          "Inner temperature", "Outer temperature", "Set Value (Day Mode)", "Set Value (Night Mode)",
          "Disp Value 1", "Disp Value 2",      "Switched Set Value"}
{
}

template <typename F> void RoomUnitRecord::forEachRing(F f)
{
    // Every ring must be listed here, or MoveOn would not carry it forward and ClearHistory would
    // not zero it.
    for (auto &r : measured_)
        f(r);
    for (auto &r : dayNight_)
        f(r);
    for (auto &r : displays_)
        f(r);
    f(switched_);
}

void RoomUnitRecord::MoveOn()
{
    const int previous = head_.MoveOn();
    forEachRing([&](auto &ring) { ring.Repeat(head_, previous); });
}

void RoomUnitRecord::ClearHistory()
{
    head_.Reset();
    forEachRing([](auto &ring) { ring.Fill({}); });
}

void RoomUnitRecord::CopyFrom(const RoomUnitRecord &other)
{
    *this = other;
}

void RoomUnitRecord::Decode(const std::int16_t *w, int count)
{
    // A short answer changes nothing, so the newest sample stays the copy MoveOn made of the
    // previous one.
    if (count < kAnswerWords)
        return;
    using W = RoomUnitAnswerWord;
    const W measured[] = {W::SupplyVoltage, W::InnerTemperature, W::OuterTemperature};
    for (int i = 0; i < 3; ++i)
        measured_[i].Newest(head_) = SampleFromTenths(w[WordIndex(measured[i])]);
    displays_[0].Newest(head_).measured = SampleFromTenths(w[WordIndex(W::Display1)]);
    displays_[1].Newest(head_).measured = SampleFromTenths(w[WordIndex(W::Display2)]);
    // Mode 1 takes the day set value and mode 2 the night set value; any other mode keeps the
    // switched value carried over by MoveOn.
    if (mode == 1)
        switched_.Newest(head_) = dayNight_[0].Newest(head_);
    else if (mode == 2)
        switched_.Newest(head_) = dayNight_[1].Newest(head_);
}

void RoomUnitRecord::EncodeOutputs(std::uint16_t out[kOutputWords]) const
{
    const RoomUnitOutputWord words[] = {RoomUnitOutputWord::Display1, RoomUnitOutputWord::Display2};
    for (int i = 0; i < kOutputWords; ++i) {
        const std::int32_t value = TruncateToInt32(displays_[i].Newest(head_).set);
        // The set value is cut to an int32 and sent as its low 16 bits, so -1 goes out as 0xFFFF.
        out[WordIndex(words[i])] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
    }
}

namespace {

using C = RoomUnitChannel;

int From(int channel, C first)
{
    return channel - static_cast<int>(first);
}

} // namespace

double RoomUnitRecord::Value(int channel, int position) const
{
    if (!HistoryHead::IsPosition(position))
        return 0;
    switch (static_cast<C>(channel)) {
    case C::SupplyVoltage:
    case C::InnerTemperature:
    case C::OuterTemperature:
        return measured_[From(channel, C::SupplyVoltage)].At(head_, position);
    case C::DaySetValue:
    case C::NightSetValue:
        return dayNight_[From(channel, C::DaySetValue)].At(head_, position);
    case C::Display1:
    case C::Display2:
        return displays_[From(channel, C::Display1)].At(head_, position).measured;
    case C::SwitchedSetValue:
        return switched_.At(head_, position);
    }
    return 0;
}

bool RoomUnitRecord::CopyHistory(int channel, double *out) const
{
    // Plain rings copy their samples unchanged; the display rings give only their measured part.
    const auto same = [](double v) { return v; };
    switch (static_cast<C>(channel)) {
    case C::SupplyVoltage:
    case C::InnerTemperature:
    case C::OuterTemperature:
        measured_[From(channel, C::SupplyVoltage)].CopyOut(head_, out, same);
        break;
    case C::DaySetValue:
    case C::NightSetValue:
        dayNight_[From(channel, C::DaySetValue)].CopyOut(head_, out, same);
        break;
    case C::Display1:
    case C::Display2:
        displays_[From(channel, C::Display1)].CopyOut(head_, out,
                                                      [](const OutputSample<double> &s) { return s.measured; });
        break;
    case C::SwitchedSetValue:
        switched_.CopyOut(head_, out, same);
        break;
    }
    // A channel outside the enum leaves out as it was and still returns true.
    return true;
}

bool RoomUnitRecord::WriteChannel(int channel, double x)
{
    switch (static_cast<C>(channel)) {
    case C::SupplyVoltage:
    case C::InnerTemperature:
        return false;
    case C::DaySetValue:
    case C::NightSetValue:
        // Day and night set values are plain doubles, so the whole newest sample is replaced.
        dayNight_[From(channel, C::DaySetValue)].Newest(head_) = x;
        return true;
    case C::Display1:
    case C::Display2:
        displays_[From(channel, C::Display1)].Newest(head_).set = x;
        return true;
    case C::OuterTemperature:
    case C::SwitchedSetValue:
        break;
    }
    // Outer temperature, switched set value and unknown channels write nothing but return true.
    return true;
}

QString RoomUnitRecord::ChannelName(int channel) const
{
    // Channel numbers start at 1: channel 8 gives index 7, "Switched Set Value".
    if (channel >= 1 && channel <= kChannelNames)
        return channelNames[channel - 1];
    return {};
}

} // namespace zelvanor
