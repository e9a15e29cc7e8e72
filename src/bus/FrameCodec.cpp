/*
 * Encodes frames with byte stuffing and a CRC, and decodes them one byte at a time with a state
 * machine through address, separator, length, data and CRC. Both sides hash the same bytes: the
 * stuffed address, separator, length and data as sent, never the start, end or CRC bytes.
 */
#include "bus/FrameCodec.h"

#include "bus/Crc16.h"

namespace zelvanor {

namespace {

// Example: 0x7E goes out as 0x7D 0x5E; both bytes enter the CRC when one is given, and a null crc
// (for the CRC bytes themselves) keeps them out.
void appendStuffed(std::vector<std::uint8_t> &out, std::uint8_t b, std::uint16_t *crc)
{
    if (NeedsStuffing(b)) {
        out.push_back(kFrameEscape);
        out.push_back(static_cast<std::uint8_t>(b & 0xDF));
        if (crc) {
            Crc16Update(kFrameEscape, *crc);
            Crc16Update(static_cast<std::uint8_t>(b & 0xDF), *crc);
        }
    } else {
        out.push_back(b);
        if (crc)
            Crc16Update(b, *crc);
    }
}

void appendWord(std::vector<std::uint8_t> &out, std::uint16_t w, std::uint16_t &crc)
{
    appendStuffed(out, static_cast<std::uint8_t>(w >> 8), &crc);
    appendStuffed(out, static_cast<std::uint8_t>(w & 0xFF), &crc);
}

} // namespace

std::vector<std::uint8_t> EncodeFrame(std::uint16_t address, std::span<const std::uint16_t> words)
{
    std::vector<std::uint8_t> out;
    out.reserve(8 + 4 * words.size());
    std::uint16_t crc = 0;
    out.push_back(kFrameStart);
    appendWord(out, address, crc);
    // The start byte stays out of the CRC; the separator enters it.
    out.push_back(kFrameSeparator);
    Crc16Update(kFrameSeparator, crc);
    appendWord(out, static_cast<std::uint16_t>(words.size()), crc);
    for (std::uint16_t w : words)
        appendWord(out, w, crc);
    Crc16Finish(crc);
    // The finished CRC goes low byte first, stuffed like the rest, so a decoder reads it back from
    // its low byte.
    appendStuffed(out, static_cast<std::uint8_t>(crc & 0xFF), nullptr);
    appendStuffed(out, static_cast<std::uint8_t>(crc >> 8), nullptr);
    out.push_back(kFrameEnd);
    return out;
}

std::optional<Frame> FrameDecoder::Feed(std::uint8_t byte)
{
    if (byte == kFrameStart) {
        // A start byte always opens a new frame; arriving mid-frame it discards the unfinished one
        // and counts it rejected. Stuffed bytes never fall in 0x7A..0x7E, so a raw start,
        // separator or end is always framing.
        if (state_ != State::Idle)
            ++rejected_;
        state_ = State::Address;
        escape_ = false;
        crc_ = 0;
        address_ = 0;
        length_ = 0;
        fieldBytes_ = 0;
        current_ = 0;
        words_.clear();
        return std::nullopt;
    }
    if (state_ == State::Idle)
        return std::nullopt;

    if (byte == kFrameEnd) {
        // Complete means both CRC bytes arrived with no escape pending; the running CRC is
        // finished on a copy and compared with the received value.
        const bool complete = state_ == State::Crc && fieldBytes_ == 2 && !escape_;
        state_ = State::Idle;
        std::uint16_t expected = crc_;
        Crc16Finish(expected);
        if (!complete || current_ != expected) {
            ++rejected_;
            return std::nullopt;
        }
        return Frame{address_, std::move(words_)};
    }

    if (byte == kFrameSeparator) {
        // The separator is valid only right after exactly two address bytes.
        if (state_ != State::Address || fieldBytes_ != 2 || escape_) {
            ++rejected_;
            state_ = State::Idle;
            return std::nullopt;
        }
        Crc16Update(byte, crc_);
        state_ = State::Length;
        fieldBytes_ = 0;
        current_ = 0;
        return std::nullopt;
    }

    // Address, length and data enter the CRC as sent (stuffed); the CRC itself does not.
    if (state_ != State::Crc)
        Crc16Update(byte, crc_);
    // The escape byte was hashed above; the next byte gets bit 5 back, so 0x5E becomes 0x7E.
    if (byte == kFrameEscape) {
        escape_ = true;
        return std::nullopt;
    }
    std::uint8_t value = byte;
    if (escape_) {
        escape_ = false;
        value = static_cast<std::uint8_t>(byte | 0x20);
    }

    switch (state_) {
    case State::Address:
        // A third address byte before the separator makes the frame malformed.
        if (fieldBytes_ >= 2) {
            ++rejected_;
            state_ = State::Idle;
            return std::nullopt;
        }
        address_ = static_cast<std::uint16_t>((address_ << 8) | value);
        ++fieldBytes_;
        break;
    case State::Length:
        length_ = static_cast<std::uint16_t>((length_ << 8) | value);
        if (++fieldBytes_ == 2) {
            fieldBytes_ = 0;
            current_ = 0;
            // Lengths above 68 words are refused before any data is stored; a length of 0 goes
            // straight to the CRC.
            if (length_ > kMaxBusFrameWords) {
                ++rejected_;
                state_ = State::Idle;
                return std::nullopt;
            }
            state_ = length_ == 0 ? State::Crc : State::Data;
        }
        break;
    case State::Data:
        current_ = static_cast<std::uint16_t>((current_ << 8) | value);
        if (++fieldBytes_ == 2) {
            words_.push_back(current_);
            fieldBytes_ = 0;
            current_ = 0;
            if (words_.size() == length_)
                state_ = State::Crc;
        }
        break;
    case State::Crc:
        // Low byte first.
        if (fieldBytes_ == 0)
            current_ = value;
        else if (fieldBytes_ == 1)
            current_ = static_cast<std::uint16_t>(current_ | (value << 8));
        else {
            ++rejected_;
            state_ = State::Idle;
            return std::nullopt;
        }
        ++fieldBytes_;
        break;
    case State::Idle:
        break;
    }
    return std::nullopt;
}

} // namespace zelvanor
