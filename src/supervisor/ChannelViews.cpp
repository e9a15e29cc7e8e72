#include "supervisor/ChannelViews.h"

#include "system/History.h"
#include "system/SystemModel.h"

#include <algorithm>
#include <limits>

namespace zelvanor {

const double *HistorySnapshot::Channel(std::size_t index) const
{
    return samples.data() + index * static_cast<std::size_t>(kHistoryLength);
}

ChannelReading ReadChannel(const SystemModel &system, std::uint16_t address, int position)
{
    auto lock = system.ModelLock();
    ChannelReading reading;
    reading.value = system.ChannelValue(address, position, reading.found);
    reading.name = system.ChannelName(address, reading.found);
    return reading;
}

std::vector<ChannelReading> ReadChannels(const SystemModel &system, const std::vector<std::uint16_t> &addresses)
{
    // One view: a cycle cannot move the values on half-way through.
    auto lock = system.ModelLock();
    std::vector<ChannelReading> readings;
    readings.reserve(addresses.size());
    for (const std::uint16_t address : addresses)
        readings.push_back(ReadChannel(system, address, 0));
    return readings;
}

ChannelOwner OwnerOfChannel(const SystemModel &system, std::uint16_t address)
{
    auto lock = system.ModelLock();
    ChannelOwner owner;
    owner.channelName = system.ChannelName(address, owner.found);
    if (!owner.found)
        return owner;
    if (address >= kFirstSetValueAddress) {
        owner.setValue = true;
        owner.setValueIndex = address - kFirstSetValueAddress;
        return owner;
    }
    const auto base = static_cast<std::uint16_t>(address & ~31u);
    const int modules = system.PowerModuleCount() + system.RoomUnitCount();
    for (int i = 0; i < modules; ++i) {
        if (system.DeviceAddress(i) == base) {
            owner.moduleName = system.DeviceName(i);
            break;
        }
    }
    return owner;
}

ChannelCatalogue CatalogueChannels(const SystemModel &system)
{
    // One view of the model: a table edited meanwhile must not shift the channels.
    auto lock = system.ModelLock();
    const int powerModules = system.PowerModuleCount();
    const int roomUnits = system.RoomUnitCount();
    const int setValues = system.SetValueCount();
    ChannelCatalogue catalogue;
    catalogue.powerModules.resize(static_cast<std::size_t>(powerModules));
    catalogue.roomUnits.resize(static_cast<std::size_t>(roomUnits));
    for (int i = 0; i < powerModules; ++i) {
        ModuleChannels &module = catalogue.powerModules[static_cast<std::size_t>(i)];
        module.base = system.DeviceAddress(i);
        system.PowerModuleChannelNames(i, module.names);
    }
    for (int i = 0; i < roomUnits; ++i) {
        ModuleChannels &module = catalogue.roomUnits[static_cast<std::size_t>(i)];
        module.base = system.DeviceAddress(powerModules + i);
        system.RoomUnitChannelNames(i, module.names);
    }
    for (int i = 0; i < setValues; ++i) {
        bool found = false;
        catalogue.setValueNames << system.ChannelName(static_cast<std::uint16_t>(kFirstSetValueAddress + i), found);
    }
    return catalogue;
}

void CopyHistories(const SystemModel &system, const std::vector<std::uint16_t> &addresses, HistorySnapshot &snapshot)
{
    const std::size_t length = static_cast<std::size_t>(kHistoryLength);
    snapshot.samples.resize(addresses.size() * length);
    snapshot.taken.assign(addresses.size(), 0);
    // Every channel from one hold of the model lock: the cycle cannot move a history on
    // half-way through the copy, and the caller draws without the lock.
    auto lock = system.ModelLock();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (addresses[i] == 0)
            continue;
        double *buffer = snapshot.samples.data() + i * length;
        // A channel without samples (the empty row of a power module) leaves NaN, so that
        // nothing is drawn for it.
        std::fill_n(buffer, length, std::numeric_limits<double>::quiet_NaN());
        bool found = false;
        // Positions older than the samples taken since the last clear hold its fill, no
        // reading: drawn, they would pull the axis to 0.
        if (system.CopyChannelHistory(addresses[i], buffer, found) && found)
            snapshot.taken[i] = system.ChannelSampleCount(addresses[i]);
    }
}

} // namespace zelvanor
