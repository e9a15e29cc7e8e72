/*
 * Copies the model's current values into a BuildingSnapshot under one hold of the model lock.
 * Power modules come first, then room units, each with its named channels, then every set value
 * and every regulation loop from the LoopTable. Modules without a valid address are left out.
 * ModuleOf builds both module kinds from their records the same way.
 */
#include "publish/BuildingSnapshot.h"

#include "regulation/LoopTable.h"

namespace zelvanor {

namespace {

// Channels that carry a value and a name: power module 1..14 and 16..22 (15, the I/O pin
// mode, has no name), room unit 1..8.
bool NamedChannel(DeviceKind kind, int channel)
{
    if (kind == DeviceKind::RoomUnit)
        return channel >= 1 && channel <= 8;
    return channel >= 1 && channel <= 22 && channel != 15;
}

bool Addressed(std::uint16_t base)
{
    // A base is a multiple of 32 from 32 up and below the set value addresses: base 64 (address 2)
    // passes, while 0 and 40 do not.
    return base >= 32 && base < kFirstSetValueAddress && base % 32 == 0;
}

template <class Record> ModuleSnapshot ModuleOf(const Record &record, std::uint16_t serial, DeviceKind kind)
{
    ModuleSnapshot m;
    m.serial = serial;
    m.base = record.virtualAddress;
    m.kind = kind;
    m.name = record.name;
    m.failureCount = record.failureCount;
    // Channels 1..31 are tried, and NamedChannel keeps those with a name; each gets address base +
    // channel, so channel 3 of base 64 is 67.
    for (int channel = 1; channel < 32; ++channel) {
        if (!NamedChannel(kind, channel))
            continue;
        m.channels.push_back({channel, static_cast<std::uint16_t>(m.base + channel), record.ChannelName(channel),
                              record.Value(channel, 0)});
    }
    return m;
}

} // namespace

BuildingSnapshot TakeBuildingSnapshot(const SystemModel &system, const LoopTable &loops)
{
    BuildingSnapshot s;
    // The lock lives to the end of the function, so modules, set values and loops all come from
    // one state of the model.
    auto lock = system.ModelLock();
    s.night = system.DayNightMode() == DayNight::Night;
    const int powerCount = system.PowerModuleCount();
    const int roomCount = system.RoomUnitCount();
    s.modules.reserve(static_cast<std::size_t>(powerCount) + static_cast<std::size_t>(roomCount));
    for (int i = 0; i < powerCount; ++i) {
        const PowerModuleRecord *record = system.PowerModuleAt(i);
        if (record == nullptr || !Addressed(record->virtualAddress))
            continue;
        ModuleSnapshot m = ModuleOf(*record, system.SerialNumber(i), DeviceKind::PowerModule);
        m.night = s.night;
        s.modules.push_back(std::move(m));
    }
    for (int k = 0; k < roomCount; ++k) {
        const RoomUnitRecord *record = system.RoomUnitAt(k);
        if (record == nullptr || !Addressed(record->virtualAddress))
            continue;
        // Serial numbers are indexed over power modules first, so room unit k's serial is at
        // powerCount + k.
        ModuleSnapshot m = ModuleOf(*record, system.SerialNumber(powerCount + k), DeviceKind::RoomUnit);
        // A room unit reports its own mode, with 2 meaning night, rather than the building's.
        m.night = record->mode == 2;
        s.modules.push_back(std::move(m));
    }
    const int setValueCount = system.SetValueCount();
    s.setValues.reserve(static_cast<std::size_t>(setValueCount));
    // The index stays the model's position even when entries are skipped, so the address
    // kFirstSetValueAddress + i always matches it.
    for (int i = 0; i < setValueCount; ++i) {
        const SetValue *value = system.SetValueAt(i);
        if (value == nullptr)
            continue;
        s.setValues.push_back({i, static_cast<std::uint16_t>(kFirstSetValueAddress + i), value->name, value->dayValue,
                               value->nightValue, value->HistoryValue(0), value->mode == 2});
    }
    const int loopCount = loops.LoopCount();
    s.loops.reserve(static_cast<std::size_t>(loopCount));
    for (int i = 0; i < loopCount; ++i) {
        loops.Read(i, [&](const Regulator &r) {
            const RegulatorState &state = r.State();
            s.loops.push_back({i, r.Name(), r.WChannel(), r.YChannel(), r.UChannel(), state.output, state.error,
                               state.pTerm, state.iTerm, state.dTerm});
        });
    }
    return s;
}

} // namespace zelvanor
