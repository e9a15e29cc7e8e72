// The module protocol of the bus in one place: what the address and the words of a frame
// mean to the modules and to their boot loaders, what they answer, and the channels and
// firmware images behind it. The master and the simulated modules both speak from this
// header. Constants and pure functions: any thread.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace zelvanor {

// ---- addresses --------------------------------------------------------------------------

// A module answers at its module base, its address number times 32, plus a sub-address.
inline constexpr std::uint16_t kSubAddressesPerModule = 32;
inline constexpr std::uint16_t kHighestAddressNumber = 2047;
// Answer frames carry an address of 0..31; the master takes no frame addressed higher.
inline constexpr std::uint16_t kHighestAnswerAddress = 31;
// The boot loaders of every module listen here and pick the addressed one by serial number.
inline constexpr std::uint16_t kBootLoaderAddress = 0xFA55; // 64085
// One word here sends every module into service mode (its boot loader).
inline constexpr std::uint16_t kServiceModeAddress = 0xFA5A; // 64090

constexpr std::uint16_t ModuleBase(std::uint16_t addressNumber)
{
    return static_cast<std::uint16_t>(addressNumber * kSubAddressesPerModule);
}

constexpr std::uint16_t AddressNumberOf(std::uint16_t address)
{
    return static_cast<std::uint16_t>(address / kSubAddressesPerModule);
}

// The module base an address or channel address belongs to.
constexpr std::uint16_t ModuleBaseOf(std::uint16_t address)
{
    return ModuleBase(AddressNumberOf(address));
}

// The channel number within its module (or sub-address) of an address: 0..31.
constexpr int ChannelNumberOf(std::uint16_t address)
{
    return address % kSubAddressesPerModule;
}

// What a frame to module base + sub-address asks of the module. For the output writes the
// sub-address is the channel number of the output.
enum class SubAddress : std::uint16_t {
    Read = 0,            // both kinds: answer the read words
    Status = 1,          // both kinds: any byte while the application runs
    Switches = 5,        // power module: power-switch set bits
    Displays = 6,        // room unit: display value 1 and 2
    Servo = 12,          // power module: servo position set value
    IoValue = 14,        // power module: I/O pin set value
    IoMode = 15,         // power module: I/O pin mode
    DigitalOutputs = 19, // power module: digital-output set bits
    SafetyWrite = 23,    // power module: the six safety words
    SafetyRead = 24,     // power module: answer the six safety words
    ServiceMode = 29,    // both kinds: ProtocolKey::ServiceMode enters the boot loader
    Versions = 30,       // both kinds: answer the software versions
};

constexpr std::uint16_t FrameAddress(std::uint16_t moduleBase, SubAddress sub)
{
    return static_cast<std::uint16_t>(moduleBase + static_cast<std::uint16_t>(sub));
}

// The sub-address a frame address names (any value 0..31, named or not).
constexpr SubAddress SubAddressOf(std::uint16_t address)
{
    return static_cast<SubAddress>(address % kSubAddressesPerModule);
}

// ---- boot loader ------------------------------------------------------------------------

// Word 2 of a frame to kBootLoaderAddress.
enum class BootLoaderCommand : std::uint16_t {
    StartApplication = 1, // key; serial 0 starts every module
    BeginProgramming = 2, // key
    ProgramBlock = 3,     // block number, the block's data words
    AddressWord = 4,      // key, the module base the application is to use
    Match = 5,            // bits n, pattern: answers an unmatched module whose top n bits match
    ResetMatching = 6,    // every module forgets its full match
};

// The words of a boot-loader frame: always 0, the serial number (0: every module), the
// command, then its arguments.
inline constexpr int kBootLoaderSerialWord = 1;
inline constexpr int kBootLoaderCommandWord = 2;
inline constexpr int kBootLoaderFirstArgument = 3;
inline constexpr std::uint16_t kEveryModule = 0;
// A match over all 16 bits is a full match: the module stays silent until ResetMatching.
inline constexpr std::uint16_t kFullMatchBits = 16;

// The words a command must carry before a module acts on it.
enum class ProtocolKey : std::uint16_t {
    StartApplication = 0x5A5A,
    ServiceMode = 0x5AA5,
    BeginProgramming = 0x55AA,
    AddressWord = 0xAA55,
};

constexpr std::uint16_t KeyWord(ProtocolKey key)
{
    return static_cast<std::uint16_t>(key);
}

// Boot-loader frames, as the words to send to kBootLoaderAddress.
std::vector<std::uint16_t> ResetMatchingFrame();
std::vector<std::uint16_t> MatchFrame(std::uint16_t bits, std::uint16_t pattern);
std::vector<std::uint16_t> StartApplicationFrame(std::uint16_t serial); // kEveryModule: all
std::vector<std::uint16_t> BeginProgrammingFrame(std::uint16_t serial);
std::vector<std::uint16_t> AddressWordFrame(std::uint16_t serial, std::uint16_t moduleBase);
std::vector<std::uint16_t> ProgramBlockFrame(std::uint16_t serial, std::uint16_t block,
                                             std::span<const std::uint16_t> data);

// ---- module kinds -----------------------------------------------------------------------

// The serial number fixes a module's kind.
enum class DeviceKind { PowerModule, RoomUnit, Other };

inline constexpr std::uint16_t kFirstPowerModuleSerial = 256;
inline constexpr std::uint16_t kLastPowerModuleSerial = 16383;
inline constexpr std::uint16_t kFirstRoomUnitSerial = 16384;
inline constexpr std::uint16_t kLastRoomUnitSerial = 32767;

constexpr DeviceKind KindOfSerial(std::uint16_t serial)
{
    if (serial >= kFirstPowerModuleSerial && serial <= kLastPowerModuleSerial)
        return DeviceKind::PowerModule;
    if (serial >= kFirstRoomUnitSerial && serial <= kLastRoomUnitSerial)
        return DeviceKind::RoomUnit;
    return DeviceKind::Other;
}

// What a status check learns; the numbers are those the service operations return.
enum class ModuleStatus { NotResponding = 0, BootLoader = 1, Application = 2 };

// ---- answers and outputs ----------------------------------------------------------------

template <typename WordEnum> constexpr int WordIndex(WordEnum w)
{
    return static_cast<int>(w);
}

// The read answer of a power module, word by word (tenths where the channel is scaled).
enum class PowerModuleAnswerWord {
    SupplyVoltage,  // tenths of a volt
    Switches,       // bits 0..2
    DigitalInputs,  // bits 0..3
    ServoFeedback,  // position the drive reports
    ServoPosition,  // position set value it holds
    AnalogInput,    // tenths
    IoValue,        // tenths in the analog modes, raw otherwise
    IoMode,         // the I/O pin mode the module runs
    DigitalOutputs, // bits 0..2
    Temperature1,   // tenths of a degree
    Temperature2,
    Temperature3,
};
inline constexpr int kPowerModuleAnswerWords = 12;

// The read answer of a room unit; words 3 and 4 carry nothing the master uses.
enum class RoomUnitAnswerWord {
    SupplyVoltage = 0,    // tenths of a volt
    InnerTemperature = 1, // tenths of a degree
    OuterTemperature = 2, // tenths of a degree
    Display1 = 5,         // tenths
    Display2 = 6,         // tenths
};
inline constexpr int kRoomUnitAnswerWords = 7;

// A power module's outputs: one word each, each in its own frame to its sub-address, in
// this order.
enum class PowerModuleOutputWord { Switches, ServoPosition, IoValue, IoMode, DigitalOutputs };
inline constexpr int kPowerModuleOutputWords = 5;
inline constexpr std::array<SubAddress, kPowerModuleOutputWords> kPowerModuleOutputSubAddresses = {
    SubAddress::Switches, SubAddress::Servo, SubAddress::IoValue, SubAddress::IoMode, SubAddress::DigitalOutputs};

// A room unit's outputs: both words in one frame to SubAddress::Displays.
enum class RoomUnitOutputWord { Display1, Display2 };
inline constexpr int kRoomUnitOutputWords = 2;

// A power module's safety values, as SubAddress::SafetyWrite takes them and the safety read
// answers them from word kSafetyAnswerFirstWord on (its word 0 is not 0).
enum class SafetyWord { Switches, ServoPosition, IoValue, DigitalOutputs, ServoRight, IoMode };
inline constexpr int kSafetyWords = 6;
inline constexpr int kSafetyAnswerFirstWord = 1;

// The versions answer: the boot loader's version in two words, the application's in three.
enum class VersionsAnswerWord {
    BootLoaderMajor,
    BootLoaderMinor,
    ApplicationMajor,
    ApplicationMinor,
    ApplicationBuild
};
inline constexpr int kVersionsAnswerWords = 5;

// The I/O pin's modes; the analog ones read in tenths of a volt.
enum class IoPinMode : std::int16_t { DigitalInput = 0, DigitalOutput = 1, Analog5V = 2, Analog10V = 3 };

constexpr bool IsAnalog(std::int32_t ioPinMode)
{
    return ioPinMode == static_cast<std::int32_t>(IoPinMode::Analog5V) ||
           ioPinMode == static_cast<std::int32_t>(IoPinMode::Analog10V);
}

// ---- channels ---------------------------------------------------------------------------

// Channel numbers of a power module: its module base plus the number names the value.
enum class PowerModuleChannel : std::uint16_t {
    SupplyVoltage = 1,
    Switch1 = 2,
    Switch2 = 3,
    Switch3 = 4,
    AllSwitches = 5,
    DigitalInput1 = 6,
    DigitalInput2 = 7,
    DigitalInput3 = 8,
    DigitalInput4 = 9,
    AllDigitalInputs = 10,
    ServoFeedback = 11,
    ServoPosition = 12,
    AnalogInput = 13,
    IoValue = 14,
    IoMode = 15,
    DigitalOutput1 = 16,
    DigitalOutput2 = 17,
    DigitalOutput3 = 18,
    AllDigitalOutputs = 19,
    Temperature1 = 20,
    Temperature2 = 21,
    Temperature3 = 22,
};

// Channel numbers of a room unit.
enum class RoomUnitChannel : std::uint16_t {
    SupplyVoltage = 1,
    InnerTemperature = 2,
    OuterTemperature = 3,
    DaySetValue = 4,
    NightSetValue = 5,
    Display1 = 6,
    Display2 = 7,
    SwitchedSetValue = 8,
};

constexpr std::uint16_t ChannelAddress(std::uint16_t moduleBase, PowerModuleChannel channel)
{
    return static_cast<std::uint16_t>(moduleBase + static_cast<std::uint16_t>(channel));
}

constexpr std::uint16_t ChannelAddress(std::uint16_t moduleBase, RoomUnitChannel channel)
{
    return static_cast<std::uint16_t>(moduleBase + static_cast<std::uint16_t>(channel));
}

// ---- firmware images --------------------------------------------------------------------

// How an image file goes to a boot loader: the file's first bytes, two to a word (the first
// the low byte), in blocks of a fixed size, one ProgramBlockFrame each.
struct ImageLayout {
    int bytesRead = 0; // taken from the file at most
    int blocks = 0;
    int wordsPerBlock = 0;
    constexpr int BytesSent() const { return blocks * wordsPerBlock * 2; }
};
inline constexpr ImageLayout kPowerModuleImage{8192, 95, 32};
inline constexpr ImageLayout kRoomUnitImage{32768, 223, 64};
// What blocks past the end of a short image carry: the state of an erased flash cell.
inline constexpr std::uint8_t kErasedByte = 0xFF;

} // namespace zelvanor
