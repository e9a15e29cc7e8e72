// ModuleCommands: the master's side of every module command (scan, status, versions,
// service mode, start of the application, safety values, output writes, the read request,
// firmware blocks), each one exchange or a short run of them with the protocol's pauses.
// Works on a link the caller owns and holds the bus for: call it on the link's thread.
#pragma once

#include "bus/BusLink.h"
#include "bus/FrameCodec.h"
#include "bus/ModuleProtocol.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace zelvanor {

// Progress of a bus scan, after every matching query.
struct ScanProgress {
    int queries = 0; // matching queries sent so far
    int found = 0;   // modules found so far
};
using ScanObserver = std::function<void(const ScanProgress &)>;

struct ModuleVersions {
    std::array<std::int16_t, 2> bootLoader{};
    std::array<std::int16_t, 3> application{};
};

// What a read request brought back: the words of an intact frame, or nothing.
struct ModuleAnswer {
    bool received = false;
    int count = 0;
    std::array<std::int16_t, kMaxFrameWords> words{};
};

using SafetyValueSet = std::array<std::int16_t, kSafetyWords>;

class ModuleCommands {
public:
    explicit ModuleCommands(BusLink &link) : link_(link) {}

    // Every module's serial number, largest first, by bit-by-bit matching; about 4 s per
    // module. The observer, when given, hears of every query and every module found.
    std::vector<std::uint16_t> ScanBus(const ScanObserver &observer = {});
    ModuleStatus CheckStatus(std::uint16_t moduleBase, std::uint16_t serial);
    void StartApplication(std::uint16_t serial); // kEveryModule: every module
    void EnterServiceMode(std::uint16_t moduleBase);
    void EnterServiceModeAll();
    std::optional<ModuleVersions> ReadVersions(std::uint16_t moduleBase);
    // Writes the values and reads them back: true when the module echoes them unchanged.
    bool WriteSafetyValues(std::uint16_t moduleBase, const SafetyValueSet &values);
    std::optional<SafetyValueSet> ReadSafetyValues(std::uint16_t moduleBase);

    // The cycle's steps: outputs as the records encode them, the read request and answer.
    void WritePowerModuleOutputs(std::uint16_t moduleBase, const std::uint16_t (&words)[kPowerModuleOutputWords]);
    void WriteRoomUnitOutputs(std::uint16_t moduleBase, const std::uint16_t (&words)[kRoomUnitOutputWords]);
    ModuleAnswer ReadModule(std::uint16_t moduleBase);

    // Firmware: the boot loader of serial gets ready and learns its module base, then
    // takes the blocks (sent blind, each followed by the programming pause).
    void BeginProgramming(std::uint16_t serial, std::uint16_t moduleBase);
    void SendProgramBlock(std::uint16_t serial, std::uint16_t block, std::span<const std::uint16_t> data);

private:
    void sendBootLoader(const std::vector<std::uint16_t> &words);
    // The answer to a request whose answer is a frame.
    bool requestFrame(std::uint16_t address, ModuleAnswer &answer);

    BusLink &link_;
};

} // namespace zelvanor
