/*
 * Builds a 256-entry table at compile time for the reflected polynomial 0xA001 and runs the CRC in
 * augmented form: bytes shift into the register's top, the table folds the low byte out.
 */
#include "bus/Crc16.h"

#include <array>

namespace zelvanor {

namespace {

constexpr std::array<std::uint16_t, 256> makeTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned x0 = 0; x0 < 256; ++x0) {
        std::uint16_t value = 0;
        unsigned x = x0;
        for (int bit = 0; bit < 8; ++bit) {
            if ((value ^ x) & 1U)
                value = static_cast<std::uint16_t>((value >> 1) ^ 0xA001U);
            else
                value = static_cast<std::uint16_t>(value >> 1);
            x >>= 1;
        }
        table[x0] = value;
    }
    return table;
}

constexpr auto kTable = makeTable();

} // namespace

void Crc16Update(std::uint8_t b, std::uint16_t &r)
{
    const std::uint16_t t = kTable[r & 0xFFU];
    // The new byte enters the high half while the old low byte leaves, folded back in through t.
    r = static_cast<std::uint16_t>((r >> 8) | (static_cast<unsigned>(b) << 8));
    r ^= t;
}

void Crc16Finish(std::uint16_t &r)
{
    // Two rounds act as two zero bytes, pushing the last two message bytes through the table.
    for (int i = 0; i < 2; ++i) {
        const std::uint16_t t = kTable[r & 0xFFU];
        r = static_cast<std::uint16_t>((r >> 8) ^ t);
    }
}

std::uint16_t Crc16(std::span<const std::uint8_t> bytes)
{
    std::uint16_t r = 0;
    for (std::uint8_t b : bytes)
        Crc16Update(b, r);
    Crc16Finish(r);
    return r;
}

} // namespace zelvanor
