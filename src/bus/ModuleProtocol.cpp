/*
 * Builds boot-loader frames as word lists: each starts with 0, the serial number and the command
 * word, then its arguments; the match and reset frames reach every module through serial 0.
 */
#include "bus/ModuleProtocol.h"

namespace zelvanor {

namespace {

std::vector<std::uint16_t> BootLoaderFrame(std::uint16_t serial, BootLoaderCommand command,
                                           std::initializer_list<std::uint16_t> arguments)
{
    // Example: StartApplicationFrame(300) gives {0, 300, 1, 0x5A5A}.
    std::vector<std::uint16_t> words{0, serial, static_cast<std::uint16_t>(command)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

} // namespace

std::vector<std::uint16_t> ResetMatchingFrame()
{
    return BootLoaderFrame(kEveryModule, BootLoaderCommand::ResetMatching, {});
}

std::vector<std::uint16_t> MatchFrame(std::uint16_t bits, std::uint16_t pattern)
{
    return BootLoaderFrame(kEveryModule, BootLoaderCommand::Match, {bits, pattern});
}

std::vector<std::uint16_t> StartApplicationFrame(std::uint16_t serial)
{
    return BootLoaderFrame(serial, BootLoaderCommand::StartApplication, {KeyWord(ProtocolKey::StartApplication)});
}

std::vector<std::uint16_t> BeginProgrammingFrame(std::uint16_t serial)
{
    return BootLoaderFrame(serial, BootLoaderCommand::BeginProgramming, {KeyWord(ProtocolKey::BeginProgramming)});
}

std::vector<std::uint16_t> AddressWordFrame(std::uint16_t serial, std::uint16_t moduleBase)
{
    return BootLoaderFrame(serial, BootLoaderCommand::AddressWord, {KeyWord(ProtocolKey::AddressWord), moduleBase});
}

std::vector<std::uint16_t> ProgramBlockFrame(std::uint16_t serial, std::uint16_t block,
                                             std::span<const std::uint16_t> data)
{
    // The block number closes the header, then the data follows: a room-unit block of 64 words
    // makes a 68-word frame, the bus's longest.
    std::vector<std::uint16_t> words = BootLoaderFrame(serial, BootLoaderCommand::ProgramBlock, {block});
    words.insert(words.end(), data.begin(), data.end());
    return words;
}

} // namespace zelvanor
