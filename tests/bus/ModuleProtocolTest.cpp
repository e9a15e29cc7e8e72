// The protocol's numbers as the modules' firmware knows them, written out once here: every
// other test and the program itself use the names.
#include "bus/ModuleProtocol.h"

#include "bus/FrameCodec.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zelvanor;
using Words = std::vector<std::uint16_t>;

// These checks tie each name to the number the firmware uses, so a renumbered constant fails here
// and not on the bus. Address 172 splits into base 160 and channel 12. That is the same base as
// ModuleBase(5), so base plus channel adds back to the address.
TEST(ModuleProtocol, AddressesAndSubAddressesAreTheFirmwaresNumbers)
{
    EXPECT_EQ(kBootLoaderAddress, 0xFA55);
    EXPECT_EQ(kServiceModeAddress, 0xFA5A);
    EXPECT_EQ(ModuleBase(5), 160);
    EXPECT_EQ(ModuleBaseOf(172), 160);
    EXPECT_EQ(ChannelNumberOf(172), 12);
    const std::pair<SubAddress, int> subs[] = {
        {SubAddress::Read, 0},        {SubAddress::Status, 1},          {SubAddress::Switches, 5},
        {SubAddress::Displays, 6},    {SubAddress::Servo, 12},          {SubAddress::IoValue, 14},
        {SubAddress::IoMode, 15},     {SubAddress::DigitalOutputs, 19}, {SubAddress::SafetyWrite, 23},
        {SubAddress::SafetyRead, 24}, {SubAddress::ServiceMode, 29},    {SubAddress::Versions, 30}};
    // For module 5, each sub-address added to base 160 must give the frame address, and
    // SubAddressOf must map that address back. This tests the two functions as inverses for every
    // listed sub-address.
    for (const auto &[sub, number] : subs) {
        EXPECT_EQ(FrameAddress(ModuleBase(5), sub), 160 + number) << number;
        EXPECT_EQ(SubAddressOf(static_cast<std::uint16_t>(160 + number)), sub) << number;
    }
    // The power module's output writes go to the channels of the values they set.
    const PowerModuleChannel outputs[] = {PowerModuleChannel::AllSwitches, PowerModuleChannel::ServoPosition,
                                          PowerModuleChannel::IoValue, PowerModuleChannel::IoMode,
                                          PowerModuleChannel::AllDigitalOutputs};
    // The output sub-address table is checked position by position against the channels listed
    // above, so reordering either one breaks the test.
    for (int i = 0; i < kPowerModuleOutputWords; ++i)
        EXPECT_EQ(static_cast<int>(kPowerModuleOutputSubAddresses[i]), static_cast<int>(outputs[i])) << i;
}

TEST(ModuleProtocol, BootLoaderFramesCarryCommandKeyAndArguments)
{
    // Two data words for the block case; they must follow the block number unchanged and in the
    // same order.
    const std::uint16_t data[] = {0x3412, 0x7E7B};
    const struct {
        const char *name;
        Words frame;
        Words expected;
    } cases[] = {
        {"reset matching", ResetMatchingFrame(), {0, 0, 6}},
        {"match", MatchFrame(16, 0x4001), {0, 0, 5, 16, 0x4001}},
        {"start one", StartApplicationFrame(291), {0, 291, 1, 0x5A5A}},
        {"start every module", StartApplicationFrame(kEveryModule), {0, 0, 1, 0x5A5A}},
        {"begin programming", BeginProgrammingFrame(291), {0, 291, 2, 0x55AA}},
        {"address word", AddressWordFrame(291, 224), {0, 291, 4, 0xAA55, 224}},
        {"block", ProgramBlockFrame(16385, 7, data), {0, 16385, 3, 7, 0x3412, 0x7E7B}},
    };
    // In every expected frame the second word is the target serial, or 0 where the frame goes to
    // no single module (reset matching, match, start with kEveryModule). The third word is the
    // command, then any key and arguments.
    for (const auto &c : cases)
        EXPECT_EQ(c.frame, c.expected) << c.name;
    EXPECT_EQ(KeyWord(ProtocolKey::ServiceMode), 0x5AA5);
}

TEST(ModuleProtocol, SerialNumberFixesTheKind)
{
    // Both sides of each boundary are tested: 255/256, 16383/16384 and 32767/32768. So the power
    // module owns 256..16383, the room unit owns 16384..32767, and every other serial is Other.
    const std::pair<std::uint16_t, DeviceKind> cases[] = {
        {0, DeviceKind::Other},           {255, DeviceKind::Other},      {256, DeviceKind::PowerModule},
        {16383, DeviceKind::PowerModule}, {16384, DeviceKind::RoomUnit}, {32767, DeviceKind::RoomUnit},
        {32768, DeviceKind::Other},       {65535, DeviceKind::Other}};
    for (const auto &[serial, kind] : cases)
        EXPECT_EQ(KindOfSerial(serial), kind) << serial;
}

TEST(ModuleProtocol, ImageLayoutsFillWholeBlocks)
{
    // These byte counts are the most the program command accepts; the end-to-end test refuses a
    // 6081-byte power module image against this 6080.
    EXPECT_EQ(kPowerModuleImage.BytesSent(), 6080);
    EXPECT_EQ(kRoomUnitImage.BytesSent(), 28544);
    // The room unit's block is the longest frame on the bus; the decoders take it whole.
    EXPECT_EQ(kBootLoaderFirstArgument + 1 + kRoomUnitImage.wordsPerBlock, kMaxBusFrameWords);
}
