// CRC-16/ARC in the augmented form the bus and the password check use.
// Pure functions: any thread.
#pragma once

#include <cstdint>
#include <span>

namespace zelvanor {

// Shifts byte b into the augmented CRC register r.
void Crc16Update(std::uint8_t b, std::uint16_t &r);
// Flushes the register with two zero bytes; afterwards r is the CRC of everything fed.
void Crc16Finish(std::uint16_t &r);
// CRC-16/ARC of a whole message.
std::uint16_t Crc16(std::span<const std::uint8_t> bytes);

} // namespace zelvanor
