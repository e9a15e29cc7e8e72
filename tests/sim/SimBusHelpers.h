// Test helpers for talking to a SimBuilding through the real frame codec.
#pragma once

#include "bus/BusLink.h"
#include "bus/FrameCodec.h"
#include "bus/ModuleProtocol.h"
#include "sim/SimBuilding.h"

#include <vector>

namespace zelvanor::test {

// Frames found in bytes the modules answered; rejected counts frames with a bad CRC.
struct Answers {
    std::vector<Frame> frames;
    std::vector<std::uint8_t> bytes;
    int rejected = 0;
};

inline Answers Decode(const std::vector<std::uint8_t> &bytes)
{
    Answers a;
    a.bytes = bytes;
    FrameDecoder decoder;
    for (const auto b : bytes) {
        if (auto f = decoder.Feed(b))
            a.frames.push_back(*f);
    }
    a.rejected = decoder.rejectedFrames();
    return a;
}

// One master frame to the building, its answers decoded.
inline Answers Send(SimBuilding &building, std::uint16_t address, std::vector<std::uint16_t> words)
{
    return Decode(building.Exchange(EncodeFrame(address, words)));
}

inline std::vector<std::uint16_t> Words(std::initializer_list<int> values)
{
    std::vector<std::uint16_t> w;
    for (const int v : values)
        w.push_back(static_cast<std::uint16_t>(v));
    return w;
}

// The module base plus a sub-address, as the frame's address.
inline std::uint16_t At(std::uint16_t addressNumber, SubAddress sub)
{
    return FrameAddress(ModuleBase(addressNumber), sub);
}

inline SimModuleSetup ModuleAt(std::uint16_t serial, std::uint16_t address, bool boot = false)
{
    SimModuleSetup s;
    s.serial = serial;
    s.addressNumber = address;
    s.inBootLoader = boot;
    return s;
}

// The master link on a pseudo-terminal: QSerialPort, no RTS, the given pauses.
inline LinkEnvironment PtyEnvironment(const QString &devicePath, const BusPacing &pacing)
{
    LinkEnvironment e = LinkEnvironment::Default();
    e.pacing = pacing;
    e.resolvePort = [devicePath](const QString &) { return PortConfig{devicePath, TransmitterSwitch::None}; };
    return e;
}

} // namespace zelvanor::test
