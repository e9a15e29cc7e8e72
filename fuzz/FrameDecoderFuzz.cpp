// The simulator's frame decoder on any byte stream. Must hold:
// - a decoded frame has at most the bus's longest length, and encoding it again and feeding
//   that to a fresh decoder gives the same frame, completed by the last byte and no earlier;
// - after any noise, an intact frame is decoded as it was sent.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "bus/FrameCodec.h"

#include <optional>
#include <vector>

namespace zelvanor::fuzz {

namespace {

// The frames a fresh decoder completes, and at which byte.
std::vector<std::pair<std::size_t, Frame>> DecodeAll(const std::uint8_t *data, std::size_t size, FrameDecoder &decoder)
{
    std::vector<std::pair<std::size_t, Frame>> frames;
    for (std::size_t i = 0; i < size; ++i) {
        if (std::optional<Frame> f = decoder.Feed(data[i]))
            frames.emplace_back(i, std::move(*f));
    }
    return frames;
}

bool SameFrame(const Frame &a, const Frame &b)
{
    return a.address == b.address && a.words == b.words;
}

} // namespace

int FuzzFrameDecoder(const std::uint8_t *data, std::size_t size)
{
    FrameDecoder decoder;
    for (const auto &[at, frame] : DecodeAll(data, size, decoder)) {
        FUZZ_CHECK(frame.words.size() <= static_cast<std::size_t>(kMaxBusFrameWords));
        const std::vector<std::uint8_t> wire = EncodeFrame(frame.address, frame.words);
        FrameDecoder fresh;
        const auto again = DecodeAll(wire.data(), wire.size(), fresh);
        FUZZ_CHECK(again.size() == 1 && again[0].first == wire.size() - 1 && SameFrame(again[0].second, frame));
    }

    // The same decoder goes on with an intact frame after the noise.
    const Frame sent{0xFA55, {0x7A7B, 0x7C7D, 0x7E00, 0, 0xFFFF}};
    const std::vector<std::uint8_t> wire = EncodeFrame(sent.address, sent.words);
    const auto after = DecodeAll(wire.data(), wire.size(), decoder);
    FUZZ_CHECK(after.size() == 1 && SameFrame(after[0].second, sent));
    return 0;
}

} // namespace zelvanor::fuzz
