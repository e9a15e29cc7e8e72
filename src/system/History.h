// Sample histories of channels: each channel keeps kHistoryLength samples in a ring whose
// head index (shared by all channels of one record) marks the newest sample. Not
// thread-safe: whoever owns the record guards it (the model lock of SystemModel).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace zelvanor {

constexpr int kHistoryLength = 3500;

// A bus word in tenths as a stored real; the product is formed in extended precision so
// that the stored double is the one the module's own scaling gives.
inline double SampleFromTenths(std::int16_t word)
{
    return static_cast<double>(static_cast<long double>(word) * 0.1L);
}

// A real set value truncated toward zero for an integer sample or a bus word. Values
// beyond the 32-bit range saturate and NaN gives 0, so no input is undefined.
inline std::int32_t TruncateToInt32(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (x <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// One sample of an output channel: what the module reported and what the PC sends.
template <typename T> struct OutputSample {
    T measured{};
    T set{};
    bool operator==(const OutputSample &) const = default;
};

// Maps history positions (0 newest, kHistoryLength - 1 oldest) to ring slots. Moving on
// steps the head back one slot, so the slot of the oldest sample becomes the newest and
// every other sample gets one position older without being copied. It also counts the
// samples taken since the last reset: positions below that count hold cycles' samples,
// the others still hold the cleared fill, which a graph must not draw as a reading.
class HistoryHead {
public:
    static bool IsPosition(int position) { return position >= 0 && position < kHistoryLength; }

    int Slot(int position) const
    {
        const int slot = head_ + position;
        return slot >= kHistoryLength ? slot - kHistoryLength : slot;
    }
    int Newest() const { return head_; }
    // Samples taken since the last reset, at most kHistoryLength. A cycle whose module did
    // not answer still takes one (the repeated sample), so this is simply the moves.
    int Taken() const { return taken_; }
    // Returns the slot of the sample that was newest before the move.
    int MoveOn()
    {
        const int previous = head_;
        head_ = head_ == 0 ? kHistoryLength - 1 : head_ - 1;
        if (taken_ < kHistoryLength)
            ++taken_;
        return previous;
    }
    void Reset()
    {
        head_ = 0;
        taken_ = 0;
    }

private:
    int head_ = 0;
    int taken_ = 0;
};

// The samples of one channel; positions are resolved through the owner's HistoryHead.
template <typename T> class SampleRing {
public:
    explicit SampleRing(const T &fill = T{}) : slots_(kHistoryLength, fill) {}

    const T &At(const HistoryHead &head, int position) const { return slots_[head.Slot(position)]; }
    T &Newest(const HistoryHead &head) { return slots_[head.Newest()]; }
    const T &Newest(const HistoryHead &head) const { return slots_[head.Newest()]; }
    // After head.MoveOn() returned previous: the new newest sample repeats the old one,
    // which keeps set values in force and repeats measured values until a read replaces them.
    void Repeat(const HistoryHead &head, int previous) { slots_[head.Newest()] = slots_[previous]; }
    void Fill(const T &value) { std::fill(slots_.begin(), slots_.end(), value); }

    // out[p] = convert(sample at position p) for every position, newest first.
    template <typename Out, typename Convert> void CopyOut(const HistoryHead &head, Out *out, Convert convert) const
    {
        const int newest = head.Newest();
        const int firstRun = kHistoryLength - newest;
        for (int i = 0; i < firstRun; ++i)
            out[i] = convert(slots_[newest + i]);
        for (int i = 0; i < newest; ++i)
            out[firstRun + i] = convert(slots_[i]);
    }

private:
    std::vector<T> slots_;
};

// A single channel with a head of its own, for values that are not part of a record.
template <typename T> class HistoryRing {
public:
    const T &At(int position) const { return ring_.At(head_, position); }
    T &Newest() { return ring_.Newest(head_); }
    const T &Newest() const { return ring_.Newest(head_); }
    void MoveOn() { ring_.Repeat(head_, head_.MoveOn()); }
    int Taken() const { return head_.Taken(); }
    void Fill(const T &value)
    {
        head_.Reset();
        ring_.Fill(value);
    }
    void CopyOut(T *out) const
    {
        ring_.CopyOut(head_, out, [](const T &v) { return v; });
    }

private:
    HistoryHead head_;
    SampleRing<T> ring_;
};

} // namespace zelvanor
