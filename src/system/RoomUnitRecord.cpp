#include "system/RoomUnitRecord.h"

namespace zelvanor {

RoomUnitRecord::RoomUnitRecord()
    : channelNames{
          "Vcc",          "Inner temperature", "Outer temperature", "Set Value (Day Mode)", "Set Value (Night Mode)",
          "Disp Value 1", "Disp Value 2",      "Switched Set Value"}
{
}

template <typename F> void RoomUnitRecord::ForEachRing(F f)
{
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
    ForEachRing([&](auto &ring) { ring.Repeat(head_, previous); });
}

void RoomUnitRecord::ClearHistory()
{
    head_.Reset();
    ForEachRing([](auto &ring) { ring.Fill({}); });
}

void RoomUnitRecord::CopyFrom(const RoomUnitRecord &other)
{
    *this = other;
}

void RoomUnitRecord::Decode(const std::int16_t *w, int count)
{
    if (count < kAnswerWords)
        return;
    for (int i = 0; i < 3; ++i)
        measured_[i].Newest(head_) = SampleFromTenths(w[i]);
    // Words 3 and 4 carry nothing the PC uses.
    displays_[0].Newest(head_).measured = SampleFromTenths(w[5]);
    displays_[1].Newest(head_).measured = SampleFromTenths(w[6]);
    if (mode == 1)
        switched_.Newest(head_) = dayNight_[0].Newest(head_);
    else if (mode == 2)
        switched_.Newest(head_) = dayNight_[1].Newest(head_);
}

void RoomUnitRecord::EncodeOutputs(std::uint16_t out[kOutputWords]) const
{
    for (int i = 0; i < kOutputWords; ++i) {
        const std::int32_t value = TruncateToInt32(displays_[i].Newest(head_).set);
        out[i] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
    }
}

double RoomUnitRecord::Value(int channel, int position) const
{
    if (!HistoryHead::IsPosition(position))
        return 0;
    switch (channel) {
    case 1:
    case 2:
    case 3:
        return measured_[channel - 1].At(head_, position);
    case 4:
    case 5:
        return dayNight_[channel - 4].At(head_, position);
    case 6:
    case 7:
        return displays_[channel - 6].At(head_, position).measured;
    case 8:
        return switched_.At(head_, position);
    default:
        return 0;
    }
}

bool RoomUnitRecord::CopyHistory(int channel, double *out) const
{
    const auto same = [](double v) { return v; };
    switch (channel) {
    case 1:
    case 2:
    case 3:
        measured_[channel - 1].CopyOut(head_, out, same);
        break;
    case 4:
    case 5:
        dayNight_[channel - 4].CopyOut(head_, out, same);
        break;
    case 6:
    case 7:
        displays_[channel - 6].CopyOut(head_, out, [](const OutputSample<double> &s) { return s.measured; });
        break;
    case 8:
        switched_.CopyOut(head_, out, same);
        break;
    default:
        break;
    }
    return true;
}

bool RoomUnitRecord::WriteChannel(int channel, double x)
{
    switch (channel) {
    case 1:
    case 2:
        return false;
    case 4:
    case 5:
        dayNight_[channel - 4].Newest(head_) = x;
        return true;
    case 6:
    case 7:
        displays_[channel - 6].Newest(head_).set = x;
        return true;
    default:
        return true;
    }
}

QString RoomUnitRecord::ChannelName(int channel) const
{
    if (channel >= 1 && channel <= kChannelNames)
        return channelNames[channel - 1];
    return {};
}

} // namespace zelvanor
