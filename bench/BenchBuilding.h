// The building the publishing benchmarks measure: 150 power modules, 150 room units and 50
// set values with named channels, as a system model with its loops or as a snapshot.
#pragma once

#include "publish/BuildingSnapshot.h"
#include "regulation/LoopTable.h"
#include "system/SystemModel.h"

#include <QStringList>

#include <random>

namespace zelvanor::bench {

constexpr int kPowerModules = 150;
constexpr int kRoomUnits = 150;
constexpr int kSetValues = 50;
constexpr int kLoops = 20;

inline void FillBuilding(SystemModel &system, LoopTable &loops)
{
    std::vector<std::uint16_t> serials;
    serials.reserve(kPowerModules + kRoomUnits);
    QStringList addresses;
    QStringList names;
    for (int i = 0; i < kPowerModules; ++i)
        serials.push_back(static_cast<std::uint16_t>(300 + i));
    for (int i = 0; i < kRoomUnits; ++i)
        serials.push_back(static_cast<std::uint16_t>(16384 + i));
    system.ReplaceDeviceTable(serials);
    for (std::size_t i = 0; i < serials.size(); ++i) {
        addresses << QString::number(i + 1);
        names << QStringLiteral("Modul %1").arg(i + 1);
    }
    int bad = -1;
    system.AssignAddresses(addresses, names, bad);
    for (int i = 0; i < kSetValues; ++i) {
        system.AddSetValue();
        system.WriteSetValue(i, QStringLiteral("Žádaná %1").arg(i), 21.5, 18);
    }
    while (loops.LoopCount() < kLoops)
        loops.Add();
    // Read answers with values as many digits long as real readings.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> word(-200, 900);
    auto lock = system.ModelLock();
    std::int16_t words[PowerModuleRecord::kAnswerWords];
    for (int i = 0; i < kPowerModules; ++i) {
        for (std::int16_t &w : words)
            w = static_cast<std::int16_t>(word(random));
        system.PowerModuleAt(i)->Decode(words);
    }
    for (int i = 0; i < kRoomUnits; ++i) {
        for (std::int16_t &w : words)
            w = static_cast<std::int16_t>(word(random));
        system.RoomUnitAt(i)->Decode(words, RoomUnitRecord::kAnswerWords);
    }
}

} // namespace zelvanor::bench
