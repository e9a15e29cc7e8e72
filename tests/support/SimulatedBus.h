// A simulated building served on a real pseudo-terminal, and the link environment
// that sends a SystemModel's "COM1" there through QSerialPort with scaled pauses.
#pragma once

#include "bus/BusLink.h"
#include "sim/SimBuilding.h"
#include "sim/SimPtyServer.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace zelvanor::test {

// Pauses scaled for tests: answers still come well inside the wait on a loaded machine
// (sanitizers slow the simulator's thread too). ZELVANOR_TEST_PACING overrides.
inline BusPacing TestPacing()
{
    bool ok = false;
    const double factor = qEnvironmentVariable("ZELVANOR_TEST_PACING").toDouble(&ok);
    return BusPacing{}.Scaled(ok && factor > 0 ? factor : 0.25);
}

class SimulatedBus {
public:
    explicit SimulatedBus(const std::vector<SimModuleSetup> &modules) : building(modules), server(building)
    {
        started = server.Start();
    }

    LinkEnvironment Environment(BusPacing pacing = TestPacing()) const
    {
        LinkEnvironment e = LinkEnvironment::Default();
        e.pacing = pacing;
        const QString path = server.SlavePath();
        e.resolvePort = [path](const QString &) { return PortConfig{path, TransmitterSwitch::None}; };
        return e;
    }

    SimBuilding building;
    SimPtyServer server;
    bool started = false;
};

// Waits for a condition, giving queued signals a chance to arrive, up to a bound.
inline bool WaitFor(const std::function<bool()> &condition, std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

inline SimModuleSetup PowerModule(std::uint16_t serial, std::uint16_t address)
{
    SimModuleSetup s;
    s.serial = serial;
    s.addressNumber = address;
    return s;
}

inline SimModuleSetup RoomUnit(std::uint16_t serial, std::uint16_t address)
{
    return PowerModule(serial, address);
}

} // namespace zelvanor::test
