/*
 * Checks Crc16 against a known check value, checks that feeding a message and then its CRC low
 * byte first leaves 0 after Crc16Finish, and checks that an empty input gives 0.
 */
#include "bus/Crc16.h"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

using namespace zelvanor;

TEST(Crc16, CheckValueOfTheStandardText)
{
    constexpr std::string_view text = "123456789";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(Crc16(bytes), 0xBB3D);
}

TEST(Crc16, FeedingTheCrcLowByteFirstLeavesZero)
{
    const std::vector<std::uint8_t> message{0x00, 0xA0, 0x7A, 0x00, 0x01, 0x00, 0x00};
    const std::uint16_t crc = Crc16(message);
    std::uint16_t r = 0;
    for (auto b : message)
        Crc16Update(b, r);
    Crc16Update(static_cast<std::uint8_t>(crc & 0xFF), r);
    Crc16Update(static_cast<std::uint8_t>(crc >> 8), r);
    Crc16Finish(r);
    EXPECT_EQ(r, 0);
}

TEST(Crc16, EmptyMessageIsZero)
{
    EXPECT_EQ(Crc16({}), 0);
}
