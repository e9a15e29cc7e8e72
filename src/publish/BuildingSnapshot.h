// BuildingSnapshot: the building's current values as one cycle left them (modules with their
// channels and failure counts, set values, regulation loops), copied under the model lock so
// that they can be sent while the next cycle runs. A plain value: the thread that owns it.
#pragma once

#include "system/SystemModel.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace zelvanor {

class LoopTable;

struct ChannelSnapshot {
    int channel = 0;           // 1..31 of its module
    std::uint16_t address = 0; // module base + channel
    QString name;
    double value = 0; // the newest sample's measured value
};

struct ModuleSnapshot {
    std::uint16_t serial = 0;
    std::uint16_t base = 0; // module base: address number × 32
    DeviceKind kind = DeviceKind::PowerModule;
    QString name;
    std::uint32_t failureCount = 0;
    bool night = false; // a room unit's own mode; a power module follows the building's
    std::vector<ChannelSnapshot> channels;
};

struct SetValueSnapshot {
    int index = 0;
    std::uint16_t address = 0; // 64100 + index
    QString name;
    double day = 0;
    double night = 0;
    double value = 0; // what it carries now
    bool nightMode = false;
};

struct LoopSnapshot {
    int index = 0;
    QString name;
    std::uint16_t wChannel = 0;
    std::uint16_t yChannel = 0;
    std::uint16_t uChannel = 0;
    double output = 0;
    double error = 0;
    double pTerm = 0;
    double iTerm = 0; // the summing term
    double dTerm = 0;
};

struct BuildingSnapshot {
    bool night = false; // the building's day/night mode
    std::vector<ModuleSnapshot> modules;
    std::vector<SetValueSnapshot> setValues;
    std::vector<LoopSnapshot> loops;
};

// The found power modules and room units that have an address, every set value and every
// loop; takes the model lock once. Any thread.
BuildingSnapshot TakeBuildingSnapshot(const SystemModel &system, const LoopTable &loops);

} // namespace zelvanor
