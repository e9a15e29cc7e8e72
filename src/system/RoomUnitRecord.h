// RoomUnitRecord: the record of one room unit: its channels with their history, the day,
// night and display set values, its day/night mode and names. Not thread-safe: SystemModel's
// model lock guards every record.
#pragma once

#include "bus/ModuleProtocol.h"
#include "system/History.h"

#include <QString>
#include <array>
#include <cstdint>

namespace zelvanor {

class RoomUnitRecord {
public:
    static constexpr int kAnswerWords = kRoomUnitAnswerWords;
    static constexpr int kOutputWords = kRoomUnitOutputWords;
    static constexpr int kChannelNames = 8;

    RoomUnitRecord();

    std::uint16_t virtualAddress = 0xFFFF;
    QString name;
    std::uint32_t failureCount = 0;
    std::int32_t mode = 1; // 1 day, 2 night: picks the switched set value
    std::array<QString, kChannelNames> channelNames;

    // Stores a read answer into the newest sample and switches channel 8 to the day or
    // night set value by mode. Call it after MoveOn. An answer shorter than
    // kAnswerWords is not stored.
    void Decode(const std::int16_t *words, int count);
    // The two display set values, truncated toward zero.
    void EncodeOutputs(std::uint16_t out[kOutputWords]) const;

    // Value of channels 1..8 at a history position (measured value for the displays);
    // 0 for other channels and for positions outside the history.
    double Value(int channel, int position) const;
    // Values of all kHistoryLength positions, newest first; other channels leave out
    // untouched. Always true.
    bool CopyHistory(int channel, double *out) const;
    // Writes into the newest sample; false for the measured channels 1 and 2.
    bool WriteChannel(int channel, double x);
    QString ChannelName(int channel) const;

    void CopyFrom(const RoomUnitRecord &other);
    // Every history gets one sample older; the newest sample starts as a copy of the
    // previous newest, so the set values stay in force.
    void MoveOn();
    // All samples to 0, set values included.
    void ClearHistory();
    // Cycles sampled since the last clear (answered or not), at most kHistoryLength:
    // positions from this count on hold the clear's fill, not readings.
    int SampleCount() const { return head_.Taken(); }

private:
    template <typename F> void forEachRing(F f);

    HistoryHead head_;
    std::array<SampleRing<double>, 3> measured_;               // 1..3
    std::array<SampleRing<double>, 2> dayNight_;               // 4, 5
    std::array<SampleRing<OutputSample<double>>, 2> displays_; // 6, 7
    SampleRing<double> switched_;                              // 8
};

} // namespace zelvanor
