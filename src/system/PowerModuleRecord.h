// PowerModuleRecord: the record of one power module: its channels with their history, the set
// values of its outputs, its safety values and names. Not thread-safe: SystemModel's model
// lock guards every record.
#pragma once

#include "bus/ModuleProtocol.h"
#include "system/History.h"

#include <QString>
#include <array>
#include <cstdint>

namespace zelvanor {

class PowerModuleRecord {
public:
    static constexpr int kAnswerWords = kPowerModuleAnswerWords;
    static constexpr int kOutputWords = kPowerModuleOutputWords;
    static constexpr int kSafetyWords = zelvanor::kSafetyWords;
    static constexpr int kChannelNames = 21;

    PowerModuleRecord();

    std::uint16_t virtualAddress = 0xFFFF;
    QString name;
    std::uint32_t failureCount = 0;
    // Names of channels 1..14 and 16..22; channel 15 (the I/O pin mode) has none.
    std::array<QString, kChannelNames> channelNames;

    // Stores a read answer of kAnswerWords words into the measured values of the newest
    // sample. Call it after MoveOn.
    void Decode(const std::int16_t *answer);
    // Output words from the newest set values: switches, servo position, I/O value,
    // I/O pin mode, digital outputs.
    void EncodeOutputs(std::uint16_t out[kOutputWords]) const;

    // Measured value of a channel at a history position; 0 for channels without values
    // and for positions outside the history.
    double Value(int channel, int position) const;
    // Measured values of all kHistoryLength positions, newest first; a channel without
    // values leaves out untouched. Always true.
    bool CopyHistory(int channel, double *out) const;
    // Writes a set value into the newest sample; false for input channels.
    bool WriteChannel(int channel, double x);
    QString ChannelName(int channel) const;

    // The six safety words: switch bits, servo position, I/O value, output bits,
    // servo right flag, I/O pin mode (the newest set value of channel 15).
    void SetSafety(const std::int16_t words[kSafetyWords]);
    void CopySafety(std::int16_t out[kSafetyWords]) const;

    void CopyFrom(const PowerModuleRecord &other);
    // Every history gets one sample older; the newest sample starts as a copy of the
    // previous newest.
    void MoveOn();
    // All samples to 0, the I/O pin mode (measured and set) to 1.
    void ClearHistory();
    // Cycles sampled since the last clear (answered or not), at most kHistoryLength:
    // positions from this count on hold the clear's fill, not readings.
    int SampleCount() const { return head_.Taken(); }

private:
    using Bit = std::uint8_t;
    using BitPairs = std::array<SampleRing<OutputSample<Bit>>, 3>; // three outputs, one composed channel

    template <typename F> void forEachRing(F f);

    double composed(const BitPairs &bits, int position) const;
    static void setBits(BitPairs &bits, const HistoryHead &head, std::int32_t value);
    static std::uint16_t setBitsWord(const BitPairs &bits, const HistoryHead &head);

    HistoryHead head_;
    SampleRing<double> vcc_;                          // 1
    BitPairs switches_;                               // 2..4, composed as 5
    std::array<SampleRing<Bit>, 4> inputs_;           // 6..9, composed as 10
    SampleRing<std::int32_t> servoFeedback_;          // 11
    SampleRing<OutputSample<std::int32_t>> servoSet_; // 12
    SampleRing<double> analogInput_;                  // 13
    SampleRing<OutputSample<double>> io_;             // 14
    SampleRing<OutputSample<std::int32_t>> ioMode_;   // 15
    BitPairs outputs_;                                // 16..18, composed as 19
    std::array<SampleRing<double>, 3> temperatures_;  // 20..22

    std::int16_t safetySwitches_ = 0;
    std::int16_t safetyServo_ = 0;
    std::int16_t safetyIo_ = 0;
    std::int16_t safetyOutputs_ = 0;
    bool safetyServoRight_ = false;
};

} // namespace zelvanor
