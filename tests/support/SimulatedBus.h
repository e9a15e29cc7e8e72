// A simulated building served on a real pseudo-terminal, and the link environment
// that sends a SystemModel's "COM1" there through QSerialPort with scaled pauses.
#pragma once

#include "bus/BusLink.h"
#include "sim/SimBuilding.h"
#include "sim/SimPtyServer.h"
#include "support/TestBuilding.h"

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

// The simulated building of a test's table: the modules on the bus.
inline std::vector<SimModuleSetup> SimSetupOf(const TestModules &modules)
{
    std::vector<SimModuleSetup> setups;
    for (const TestModule &m : modules) {
        if (!m.onBus)
            continue;
        SimModuleSetup s;
        s.serial = m.serial;
        s.addressNumber = m.addressNumber;
        s.inBootLoader = m.inBootLoader;
        s.heatedBy = m.heatedBy;
        if (m.innerTemperature)
            s.innerTemperature = *m.innerTemperature;
        setups.push_back(s);
    }
    return setups;
}

class SimulatedBus {
public:
    explicit SimulatedBus(const TestModules &modules) : building(SimSetupOf(modules)), server(building)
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

} // namespace zelvanor::test
