// Frame format of the bus: start, stuffed address, separator, stuffed length and
// data words, stuffed CRC, end. Shared by the master link and the simulated modules
// so both sides put the same bytes on the wire. Pure functions and a value-type
// decoder: any thread, one decoder per reader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zelvanor {

inline constexpr std::uint8_t kFrameStart = 0x7E;
inline constexpr std::uint8_t kFrameEnd = 0x7B;
inline constexpr std::uint8_t kFrameSeparator = 0x7A;
inline constexpr std::uint8_t kFrameEscape = 0x7D;
inline constexpr int kMaxFrameWords = 64;
// Longest frame on the bus: a room unit's programming block, 4 header and 64 data words.
inline constexpr int kMaxBusFrameWords = 68;

// 0x7A..0x7E travel as 0x7D followed by the byte with bit 5 cleared.
constexpr bool NeedsStuffing(std::uint8_t b)
{
    return b >= 0x7A && b <= 0x7E;
}

// Whole frame as it goes on the wire.
std::vector<std::uint8_t> EncodeFrame(std::uint16_t address, std::span<const std::uint16_t> words);

struct Frame {
    std::uint16_t address = 0;
    std::vector<std::uint16_t> words;
};

// Reassembles frames of any address from a byte stream and checks their CRC.
// A new start byte discards an unfinished frame; a frame with a bad CRC is dropped.
class FrameDecoder {
public:
    std::optional<Frame> Feed(std::uint8_t byte);
    // Frames dropped for a bad CRC or a malformed layout since construction.
    int rejectedFrames() const { return rejected_; }

private:
    enum class State { Idle, Address, Length, Data, Crc };
    State state_ = State::Idle;
    bool escape_ = false;
    std::uint16_t crc_ = 0;
    std::uint16_t address_ = 0;
    std::uint16_t length_ = 0;
    int fieldBytes_ = 0;
    std::uint16_t current_ = 0;
    std::vector<std::uint16_t> words_;
    int rejected_ = 0;
};

} // namespace zelvanor
