// One table of modules for a test: the model's device table and, through SimulatedBus,
// the simulated building's setup both come from it, so the two cannot drift apart.
#pragma once

#include "bus/ModuleProtocol.h"
#include "system/SystemModel.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace zelvanor::test {

struct TestModule {
    std::uint16_t serial = 0;
    std::uint16_t addressNumber = 0; // 0: none (the simulated module has no address yet)
    QString name{};
    bool inBootLoader = false;                // simulator only
    std::optional<std::uint16_t> heatedBy{};  // simulator only: the power module heating this room
    std::optional<double> innerTemperature{}; // simulator only: the room's starting temperature
    bool onBus = true;                        // false: in the model's table, absent from the bus
    std::uint16_t Base() const { return ModuleBase(addressNumber); }
};
using TestModules = std::vector<TestModule>;

// The model's table as a scan and the operator leave it: every module's serial number,
// then its address number and name; false, with a failure recorded, when a number is refused.
[[nodiscard]] inline bool BuildModel(SystemModel &system, const TestModules &modules)
{
    std::vector<std::uint16_t> serials;
    for (const TestModule &m : modules)
        serials.push_back(m.serial);
    system.ReplaceDeviceTable(serials);
    // The table sorts the modules by kind: give each entry its module's address and name.
    QStringList addresses, names;
    for (int i = 0; i < system.DeviceCount(); ++i) {
        for (const TestModule &m : modules) {
            if (m.serial == system.SerialNumber(i)) {
                addresses << QString::number(m.addressNumber);
                names << m.name;
                break;
            }
        }
    }
    int bad = -1;
    const bool ok = system.AssignAddresses(addresses, names, bad);
    EXPECT_TRUE(ok) << "address number refused at device " << bad;
    return ok;
}

} // namespace zelvanor::test
