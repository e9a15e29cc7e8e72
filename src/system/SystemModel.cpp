/*
 * Holds the device table, the records of power modules and room units, and the set-value table,
 * and resolves bus addresses to record channels. Device indexes cover power modules, then room
 * units, then any other serials up to the end of the serial table, followed by the unassigned
 * power modules and room units; entryAt maps an index to one of these ranges. Address lookups go
 * through a cache that maps a base to a device index. Every change to addresses or to the tables
 * must invalidate that cache. Public methods take the model lock, while entryAt, lookup and the
 * record accessors do not.
 */
#include "system/SystemModel.h"

#include <algorithm>

namespace zelvanor {

namespace {

constexpr int kPositions = kHistoryLength;

// Parses trimmed decimal text. Text that is not a number sets number to -1. Only 1..2000 pass: "
// 12 " gives 12 and true, while "0" gives 0 and false.
bool isAddressNumberText(const QString &text, int &number)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    number = ok ? n : -1;
    return number >= 1 && number <= 2000;
}

} // namespace

SystemModel::SystemModel(LinkEnvironment linkEnvironment) : linkEnvironment_(std::move(linkEnvironment))
{
    // Without a traffic tap the link gets a new one, so BusLink is never handed a null tap.
    if (!linkEnvironment_.traffic)
        linkEnvironment_.traffic = std::make_shared<BusTrafficTap>();
    // The set-value table starts with one default entry, the same state that ResetSetValues
    // leaves.
    setValues_.emplace_back();
    portState_.selected = QStringLiteral("COM9");
    // The link is created right away on the default port name, so link_ is set from construction
    // on.
    link_ = std::make_unique<BusLink>(portState_.selected, 9600, 1, linkEnvironment_);
}

SystemModel::~SystemModel() = default;

// ---- device table ---------------------------------------------------------------

std::uint16_t SystemModel::DeviceCount() const
{
    auto lock = ModelLock();
    return static_cast<std::uint16_t>(serialTable_.size());
}

std::uint16_t SystemModel::PowerModuleCount() const
{
    auto lock = ModelLock();
    return static_cast<std::uint16_t>(powerModules_.size());
}

std::uint16_t SystemModel::RoomUnitCount() const
{
    auto lock = ModelLock();
    return static_cast<std::uint16_t>(roomUnits_.size());
}

std::uint16_t SystemModel::UnassignedPowerCount() const
{
    auto lock = ModelLock();
    return static_cast<std::uint16_t>(unassignedPowerModules_.size());
}

std::uint16_t SystemModel::UnassignedRoomCount() const
{
    auto lock = ModelLock();
    return static_cast<std::uint16_t>(unassignedRoomUnits_.size());
}

// Example: 2 power modules, 1 room unit, a serial table of 5, then 1 unassigned power module and 1
// unassigned room unit give 0-1 FoundPower, 2 FoundRoom, 3-4 FoundOther, 5 UnassignedPower and 6
// UnassignedRoom. Negative indexes, and 7 and above, give an empty Entry. This only holds while
// the serial table lists power modules first, then room units.
SystemModel::Entry SystemModel::entryAt(int i) const
{
    const int s1 = static_cast<int>(powerModules_.size());
    const int r1 = static_cast<int>(roomUnits_.size());
    const int n = static_cast<int>(serialTable_.size());
    const int s2 = static_cast<int>(unassignedPowerModules_.size());
    const int r2 = static_cast<int>(unassignedRoomUnits_.size());
    using K = Entry::Kind;
    if (i < 0)
        return {};
    if (i < s1)
        return {K::FoundPower, powerModules_[i].get(), nullptr};
    if (i < s1 + r1)
        return {K::FoundRoom, nullptr, roomUnits_[i - s1].get()};
    if (i < n)
        return {K::FoundOther};
    if (i < n + s2)
        return {K::UnassignedPower, unassignedPowerModules_[i - n].get(), nullptr};
    if (i < n + s2 + r2)
        return {K::UnassignedRoom, nullptr, unassignedRoomUnits_[i - n - s2].get()};
    return {};
}

std::uint16_t SystemModel::SerialNumber(int i) const
{
    auto lock = ModelLock();
    switch (entryAt(i).kind) {
    case Entry::Kind::FoundPower:
    case Entry::Kind::FoundRoom:
    case Entry::Kind::FoundOther:
        // Only found kinds index serialTable_, because only their indexes are below its size.
        return serialTable_[i];
    case Entry::Kind::UnassignedPower:
        // Unassigned records have no serial entry, so 0xFFFF stands in for power modules and
        // 0xFFFE for room units.
        return 0xFFFF;
    case Entry::Kind::UnassignedRoom:
        return 0xFFFE;
    default:
        return 0;
    }
}

void SystemModel::SerialTable(std::vector<std::uint16_t> &out, int &count) const
{
    auto lock = ModelLock();
    out = serialTable_;
    count = static_cast<int>(serialTable_.size());
}

std::uint16_t SystemModel::DeviceAddress(int i) const
{
    auto lock = ModelLock();
    const Entry e = entryAt(i);
    // Other serials and indexes out of range give 0.
    return e.power ? e.power->virtualAddress : e.room ? e.room->virtualAddress : 0;
}

QString SystemModel::DeviceName(int i) const
{
    auto lock = ModelLock();
    const Entry e = entryAt(i);
    // A device without a record gives the text "0" rather than an empty name.
    return e.power ? e.power->name : e.room ? e.room->name : QStringLiteral("0");
}

void SystemModel::AddressTable(std::vector<int> &numbers, QStringList &names) const
{
    auto lock = ModelLock();
    numbers.clear();
    names.clear();
    for (int i = 0; i < static_cast<int>(serialTable_.size()); ++i) {
        // Only the serial-table range is listed, so unassigned records are left out; other serials
        // are listed with the address of 0 and the name "0".
        numbers.push_back(AddressNumberOf(DeviceAddress(i)));
        names.push_back(DeviceName(i));
    }
}

bool SystemModel::AssignAddresses(const QStringList &addressTexts, const QStringList &nameTexts, int &badIndex)
{
    auto lock = ModelLock();
    const int n = static_cast<int>(serialTable_.size());
    std::vector<int> numbers(n, -1);
    // Every serial-table entry is checked before anything changes, so one bad text leaves all
    // records as they were, and badIndex names the first bad entry.
    for (int i = 0; i < n; ++i) {
        // A missing text counts as bad: with fewer address texts than devices, the first missing
        // index fails.
        if (i >= addressTexts.size() || !isAddressNumberText(addressTexts[i], numbers[i])) {
            badIndex = i;
            return false;
        }
    }
    // Texts for other serials are checked but never used. Only power modules and room units take
    // an address and a name, and a missing name gives an empty one.
    const int s1 = static_cast<int>(powerModules_.size());
    const int r1 = static_cast<int>(roomUnits_.size());
    auto nameAt = [&](int i) { return i < nameTexts.size() ? nameTexts[i] : QString(); };
    for (int j = 0; j < s1; ++j) {
        powerModules_[j]->virtualAddress = ModuleBase(static_cast<std::uint16_t>(numbers[j]));
        powerModules_[j]->name = nameAt(j);
    }
    for (int k = 0; k < r1; ++k) {
        roomUnits_[k]->virtualAddress = ModuleBase(static_cast<std::uint16_t>(numbers[s1 + k]));
        roomUnits_[k]->name = nameAt(s1 + k);
    }
    // Addresses have changed, so the cache from base to device index must be rebuilt before the
    // next lookup.
    invalidateIndex();
    return true;
}

bool SystemModel::AssignAddress(int deviceIndex, int number, const QString &name)
{
    auto lock = ModelLock();
    if (number < 1 || number > 2000)
        return false;
    const Entry entry = entryAt(deviceIndex);
    if (entry.kind == Entry::Kind::FoundPower) {
        // The address word is number times kSubAddressesPerModule. Unassigned entries and other
        // serials are refused without any change.
        entry.power->virtualAddress = static_cast<std::uint16_t>(number * kSubAddressesPerModule);
        entry.power->name = name;
    } else if (entry.kind == Entry::Kind::FoundRoom) {
        entry.room->virtualAddress = static_cast<std::uint16_t>(number * kSubAddressesPerModule);
        entry.room->name = name;
    } else {
        return false;
    }
    invalidateIndex();
    return true;
}

bool SystemModel::PowerModuleChannelNames(int p, QStringList &names) const
{
    auto lock = ModelLock();
    const PowerModuleRecord *r = nullptr;
    const int s1 = static_cast<int>(powerModules_.size());
    // Here unassigned power modules follow straight after the assigned ones, so index s1 is the
    // first unassigned module; in device indexes they come after the end of the serial table
    // instead.
    if (p >= 0 && p < s1)
        r = powerModules_[p].get();
    else if (p >= s1 && p < s1 + static_cast<int>(unassignedPowerModules_.size()))
        r = unassignedPowerModules_[p - s1].get();
    if (!r)
        return false;
    names.clear();
    for (const auto &name : r->channelNames)
        names.push_back(name);
    return true;
}

bool SystemModel::SetPowerModuleChannelNames(int p, const QStringList &names)
{
    auto lock = ModelLock();
    if (p < 0 || p >= static_cast<int>(powerModules_.size()))
        return false;
    auto &target = powerModules_[p]->channelNames;
    // Only as many names are copied as both lists hold; entries beyond the shorter one stay as
    // they were. Only assigned records can be renamed.
    for (int c = 0; c < static_cast<int>(target.size()) && c < names.size(); ++c)
        target[c] = names[c];
    return true;
}

bool SystemModel::RoomUnitChannelNames(int r, QStringList &names) const
{
    auto lock = ModelLock();
    const RoomUnitRecord *rec = nullptr;
    const int r1 = static_cast<int>(roomUnits_.size());
    if (r >= 0 && r < r1)
        rec = roomUnits_[r].get();
    else if (r >= r1 && r < r1 + static_cast<int>(unassignedRoomUnits_.size()))
        rec = unassignedRoomUnits_[r - r1].get();
    if (!rec)
        return false;
    names.clear();
    for (const auto &name : rec->channelNames)
        names.push_back(name);
    return true;
}

bool SystemModel::SetRoomUnitChannelNames(int r, const QStringList &names)
{
    auto lock = ModelLock();
    if (r < 0 || r >= static_cast<int>(roomUnits_.size()))
        return false;
    auto &target = roomUnits_[r]->channelNames;
    for (int c = 0; c < static_cast<int>(target.size()) && c < names.size(); ++c)
        target[c] = names[c];
    return true;
}

void SystemModel::SetCopySource(int deviceIndex)
{
    auto lock = ModelLock();
    // The index is kept as 16 bits and is resolved again through entryAt on each paste, so the
    // source follows whatever record sits at that index at that moment.
    copySource_ = static_cast<std::uint16_t>(deviceIndex);
}

std::uint16_t SystemModel::CopySource() const
{
    auto lock = ModelLock();
    return copySource_;
}

bool SystemModel::PasteDevice(int destination)
{
    auto lock = ModelLock();
    const Entry from = entryAt(copySource_);
    const Entry to = entryAt(destination);
    // Only records of the same kind copy into each other, assigned or unassigned. Pasting a record
    // onto itself succeeds without changing anything.
    if (from.power && to.power) {
        if (from.power != to.power)
            to.power->CopyFrom(*from.power);
    } else if (from.room && to.room) {
        if (from.room != to.room)
            to.room->CopyFrom(*from.room);
    } else {
        return false;
    }
    invalidateIndex();
    return true;
}

bool SystemModel::DeleteDevice(int i)
{
    auto lock = ModelLock();
    const int s1 = static_cast<int>(powerModules_.size());
    const int n = static_cast<int>(serialTable_.size());
    const int s2 = static_cast<int>(unassignedPowerModules_.size());
    // A found record is removed together with its serial entry, which keeps the power and room
    // ranges aligned with the table. Other serials cannot be deleted, and unassigned records have
    // no serial entry to remove.
    switch (entryAt(i).kind) {
    case Entry::Kind::FoundPower:
        powerModules_.erase(powerModules_.begin() + i);
        serialTable_.erase(serialTable_.begin() + i);
        break;
    case Entry::Kind::FoundRoom:
        roomUnits_.erase(roomUnits_.begin() + (i - s1));
        serialTable_.erase(serialTable_.begin() + i);
        break;
    case Entry::Kind::UnassignedPower:
        unassignedPowerModules_.erase(unassignedPowerModules_.begin() + (i - n));
        break;
    case Entry::Kind::UnassignedRoom:
        unassignedRoomUnits_.erase(unassignedRoomUnits_.begin() + (i - n - s2));
        break;
    default:
        return false;
    }
    // Every device index above the removed one moves down by one, so the cache must be rebuilt.
    invalidateIndex();
    return true;
}

bool SystemModel::CopyPowerModuleOut(PowerModuleRecord &out, int i) const
{
    auto lock = ModelLock();
    // Through entryAt this also accepts an unassigned power module at its device index past the
    // serial table.
    const Entry e = entryAt(i);
    if (!e.power)
        return false;
    out.CopyFrom(*e.power);
    return true;
}

bool SystemModel::CopyRoomUnitOut(RoomUnitRecord &out, int roomIndex) const
{
    auto lock = ModelLock();
    // Unlike CopyPowerModuleOut, this takes a room index, 0 for the first room unit, and reaches
    // only assigned units.
    if (roomIndex < 0 || roomIndex >= static_cast<int>(roomUnits_.size()))
        return false;
    out.CopyFrom(*roomUnits_[roomIndex]);
    return true;
}

void SystemModel::ReplaceDeviceTable(std::vector<std::uint16_t> serials)
{
    auto kindRank = [](std::uint16_t s) { return static_cast<int>(KindOfSerial(s)); };
    // Ascending, then grouped by kind: serial numbers below 256 or above 32767 must not
    // come before the power modules, or device indexes would not name their records.
    std::sort(serials.begin(), serials.end());
    std::stable_sort(serials.begin(), serials.end(),
                     [&](std::uint16_t a, std::uint16_t b) { return kindRank(a) < kindRank(b); });
    std::vector<std::unique_ptr<PowerModuleRecord>> power;
    std::vector<std::unique_ptr<RoomUnitRecord>> rooms;
    // Each record starts in its default state, so no address, name or history carries over from
    // the old table. Serials of other kinds get no record.
    for (std::uint16_t s : serials) {
        if (KindOfSerial(s) == DeviceKind::PowerModule)
            power.push_back(std::make_unique<PowerModuleRecord>());
        else if (KindOfSerial(s) == DeviceKind::RoomUnit)
            rooms.push_back(std::make_unique<RoomUnitRecord>());
    }
    // The records are built before the lock is taken, so the lock is held only for the swap.
    auto lock = ModelLock();
    serialTable_ = std::move(serials);
    powerModules_ = std::move(power);
    roomUnits_ = std::move(rooms);
    unassignedPowerModules_.clear();
    unassignedRoomUnits_.clear();
    invalidateIndex();
}

// ---- channel lookup -------------------------------------------------------------

void SystemModel::rebuildIndex() const
{
    // Every address number starts unused. Only words that are exactly a module base and not 0
    // enter the cache. Example: two modules both at number 5, at device indexes 1 and 3, leave 5
    // mapped to 1.
    indexByBase_.fill(-1);
    const int s1 = static_cast<int>(powerModules_.size());
    const int r1 = static_cast<int>(roomUnits_.size());
    // Walk from the highest index down so the lowest device index wins.
    for (int i = s1 + r1 - 1; i >= 0; --i) {
        const std::uint16_t word = i < s1 ? powerModules_[i]->virtualAddress : roomUnits_[i - s1]->virtualAddress;
        if (ModuleBaseOf(word) == word && word != 0)
            indexByBase_[AddressNumberOf(word)] = i;
    }
    indexValid_ = true;
}

int SystemModel::deviceIndexOfBase(std::uint16_t base) const
{
    // The cache is built lazily on the first lookup after it was invalidated, inside a const
    // method, while the calling public method holds the model lock.
    if (!indexValid_)
        rebuildIndex();
    // A base that no record holds gives -1.
    return indexByBase_[AddressNumberOf(base)];
}

SystemModel::Lookup SystemModel::lookup(std::uint16_t address) const
{
    Lookup r;
    // Addresses from kFirstSetValueAddress on index the set-value table directly. For example,
    // kFirstSetValueAddress + 2 with 2 set values is WValueBeyond.
    if (address >= kFirstSetValueAddress) {
        r.index = address - kFirstSetValueAddress;
        r.kind = r.index < static_cast<int>(setValues_.size()) ? Lookup::Kind::WValue : Lookup::Kind::WValueBeyond;
        return r;
    }
    r.channel = ChannelNumberOf(address);
    const std::uint16_t base = ModuleBaseOf(address);
    // A base of 0, or one that no record holds, leaves r with its default kind, which the callers
    // treat as not found.
    if (base == 0)
        return r;
    const int i = deviceIndexOfBase(base);
    if (i < 0)
        return r;
    const int s1 = static_cast<int>(powerModules_.size());
    // Device indexes below s1 are power modules; the remaining indexes become room-unit indexes.
    if (i < s1) {
        r.kind = Lookup::Kind::PowerModule;
        r.index = i;
    } else {
        r.kind = Lookup::Kind::RoomUnit;
        r.index = i - s1;
    }
    return r;
}

double SystemModel::ChannelValue(std::uint16_t address, int position, bool &found) const
{
    auto lock = ModelLock();
    found = false;
    // For set-value addresses, a missing entry or a bad position gives 0 with found false; device
    // addresses give kNoChannelValue instead.
    if (address >= kFirstSetValueAddress) {
        const Lookup l = lookup(address);
        if (l.kind != Lookup::Kind::WValue || position < 0 || position >= kPositions)
            return 0;
        found = true;
        return setValues_[l.index].value.HistoryValue(position);
    }
    // The position is checked before the lookup, so a bad position reports not found even for an
    // existing device.
    if (position < 0 || position >= kPositions)
        return kNoChannelValue;
    const Lookup l = lookup(address);
    switch (l.kind) {
    case Lookup::Kind::PowerModule:
        found = true;
        return powerModules_[l.index]->Value(l.channel, position);
    case Lookup::Kind::RoomUnit:
        found = true;
        return roomUnits_[l.index]->Value(l.channel, position);
    case Lookup::Kind::Other:
        found = true;
        return kNoChannelValue;
    default:
        return kNoChannelValue;
    }
}

bool SystemModel::CopyChannelHistory(std::uint16_t address, double *out, bool &found) const
{
    auto lock = ModelLock();
    found = false;
    const Lookup l = lookup(address);
    switch (l.kind) {
    case Lookup::Kind::WValue:
        // A set value always copies and reports true; for devices, the record decides the result
        // by channel.
        setValues_[l.index].value.CopyHistory(out);
        found = true;
        return true;
    case Lookup::Kind::PowerModule:
        found = true;
        return powerModules_[l.index]->CopyHistory(l.channel, out);
    case Lookup::Kind::RoomUnit:
        found = true;
        return roomUnits_[l.index]->CopyHistory(l.channel, out);
    default:
        return false;
    }
}

int SystemModel::ChannelSampleCount(std::uint16_t address) const
{
    auto lock = ModelLock();
    const Lookup l = lookup(address);
    switch (l.kind) {
    case Lookup::Kind::WValue:
        return setValues_[l.index].value.SampleCount();
    case Lookup::Kind::PowerModule:
        return powerModules_[l.index]->SampleCount();
    case Lookup::Kind::RoomUnit:
        return roomUnits_[l.index]->SampleCount();
    default:
        return 0;
    }
}

bool SystemModel::SetChannelValue(std::uint16_t address, double value)
{
    auto lock = ModelLock();
    const Lookup l = lookup(address);
    switch (l.kind) {
    case Lookup::Kind::WValue:
        // The value is taken at once, yet the result stays false, as callers expect.
        setValues_[l.index].value.Write(value);
        return false;
    case Lookup::Kind::PowerModule:
        return powerModules_[l.index]->WriteChannel(l.channel, value);
    case Lookup::Kind::RoomUnit:
        return roomUnits_[l.index]->WriteChannel(l.channel, value);
    default:
        return false;
    }
}

QString SystemModel::ChannelName(std::uint16_t address, bool &found) const
{
    auto lock = ModelLock();
    found = false;
    const Lookup l = lookup(address);
    switch (l.kind) {
    case Lookup::Kind::WValue:
        found = true;
        return setValues_[l.index].value.name;
    case Lookup::Kind::PowerModule:
        found = true;
        return powerModules_[l.index]->ChannelName(l.channel);
    case Lookup::Kind::RoomUnit:
        found = true;
        return roomUnits_[l.index]->ChannelName(l.channel);
    default:
        return {};
    }
}

std::uint32_t SystemModel::FailureCount(std::uint16_t address, bool &found) const
{
    auto lock = ModelLock();
    found = false;
    const Lookup l = lookup(address);
    switch (l.kind) {
    case Lookup::Kind::PowerModule:
        found = true;
        return powerModules_[l.index]->failureCount;
    case Lookup::Kind::RoomUnit:
        found = true;
        return roomUnits_[l.index]->failureCount;
    default:
        // Addresses that name no device report 999 with found false; set values have no failure
        // count.
        return 999;
    }
}

bool SystemModel::ClearHistory(std::uint16_t address)
{
    auto lock = ModelLock();
    const Lookup l = lookup(address);
    switch (l.kind) {
    case Lookup::Kind::WValue:
        setValues_[l.index].value.ClearHistory();
        return true;
    case Lookup::Kind::PowerModule:
        powerModules_[l.index]->ClearHistory();
        return true;
    case Lookup::Kind::RoomUnit:
        roomUnits_[l.index]->ClearHistory();
        return true;
    default:
        return false;
    }
}

void SystemModel::ClearAllHistory()
{
    auto lock = ModelLock();
    // Record by record rather than by address: a module without an address yet, or one
    // sharing its address with another, must lose its history too.
    for (auto &r : powerModules_)
        r->ClearHistory();
    for (auto &r : roomUnits_)
        r->ClearHistory();
    for (auto &w : setValues_)
        w.value.ClearHistory();
}

// ---- modes ----------------------------------------------------------------------

void SystemModel::SetDayMode()
{
    auto lock = ModelLock();
    dayNightMode_ = DayNight::Day;
    // Room units and set values all receive the day mode word; power modules are left untouched.
    for (auto &r : roomUnits_)
        r->mode = ModeWord(DayNight::Day);
    for (auto &w : setValues_)
        w.value.SetMode(ModeWord(DayNight::Day));
}

void SystemModel::SetNightMode()
{
    auto lock = ModelLock();
    // The same as SetDayMode with the night word, and it also updates the global mode that
    // UpdateSetValueModes uses for uncontrolled set values.
    dayNightMode_ = DayNight::Night;
    for (auto &r : roomUnits_)
        r->mode = ModeWord(DayNight::Night);
    for (auto &w : setValues_)
        w.value.SetMode(ModeWord(DayNight::Night));
}

bool SystemModel::SetChannelMode(std::uint16_t address, std::int32_t mode)
{
    auto lock = ModelLock();
    const Lookup l = lookup(address);
    switch (l.kind) {
    case Lookup::Kind::WValue:
        setValues_[l.index].value.SetMode(mode);
        return true;
    case Lookup::Kind::RoomUnit:
        roomUnits_[l.index]->mode = mode;
        return true;
    case Lookup::Kind::PowerModule:
    // Power modules and other kinds accept the call without any effect, so false comes only from
    // an unresolved address.
    case Lookup::Kind::Other:
        return true;
    default:
        return false;
    }
}

DayNight SystemModel::DayNightMode() const
{
    auto lock = ModelLock();
    return dayNightMode_;
}

void SystemModel::UpdateSetValueModes()
{
    auto lock = ModelLock();
    for (auto &w : setValues_) {
        // A set value with a control channel follows that channel's newest value instead of the
        // global mode. With invert false, a non-zero value gives 2 (night) and zero gives 1 (day);
        // invert true swaps the two. found is ignored, so an unresolved channel counts by whatever
        // ChannelValue returns for it.
        if (w.controlChannel != 0) {
            bool found = false;
            const bool active = ChannelValue(w.controlChannel, 0, found) != 0;
            w.value.SetMode(active == w.invert ? 1 : 2);
        } else {
            w.value.SetMode(ModeWord(dayNightMode_));
        }
    }
}

// ---- set values -----------------------------------------------------------------

std::uint16_t SystemModel::SetValueCount() const
{
    auto lock = ModelLock();
    return static_cast<std::uint16_t>(setValues_.size());
}

void SystemModel::AddSetValue()
{
    auto lock = ModelLock();
    setValues_.emplace_back();
}

bool SystemModel::DeleteSetValue(int index)
{
    auto lock = ModelLock();
    if (index < 0 || index >= static_cast<int>(setValues_.size()))
        return false;
    // Later set values move down one index, so the address of each one, counted from
    // kFirstSetValueAddress, moves down as well.
    setValues_.erase(setValues_.begin() + index);
    return true;
}

void SystemModel::ResetSetValues()
{
    auto lock = ModelLock();
    // One default set value is always left, the same state as after construction.
    setValues_.clear();
    setValues_.emplace_back();
}

bool SystemModel::WriteSetValue(int index, const QString &name, double day, double night)
{
    auto lock = ModelLock();
    if (index < 0 || index >= static_cast<int>(setValues_.size()))
        return false;
    setValues_[index].value.SetName(name);
    setValues_[index].value.SetValues(day, night);
    return true;
}

bool SystemModel::ReadSetValue(int index, QString &name, double &day, double &night) const
{
    auto lock = ModelLock();
    if (index < 0 || index >= static_cast<int>(setValues_.size()))
        return false;
    setValues_[index].value.Read(name, day, night);
    return true;
}

bool SystemModel::WriteSetValueControl(int index, std::uint16_t channel, bool invert)
{
    auto lock = ModelLock();
    if (index < 0 || index >= static_cast<int>(setValues_.size()))
        return false;
    setValues_[index].controlChannel = channel;
    setValues_[index].invert = invert;
    return true;
}

bool SystemModel::ReadSetValueControl(int index, std::uint16_t &channel, bool &invert) const
{
    auto lock = ModelLock();
    if (index < 0 || index >= static_cast<int>(setValues_.size()))
        return false;
    channel = setValues_[index].controlChannel;
    invert = setValues_[index].invert;
    return true;
}

void SystemModel::ReplaceSetValues(std::vector<SetValueEntry> entries)
{
    auto lock = ModelLock();
    // The table is taken as given, even when it is empty.
    setValues_ = std::move(entries);
}

std::vector<SystemModel::SetValueEntry> SystemModel::CopySetValues() const
{
    auto lock = ModelLock();
    return setValues_;
}

// ---- safety values --------------------------------------------------------------

bool SystemModel::SetSafetyValues(int p, const std::int16_t words[6])
{
    auto lock = ModelLock();
    // Only assigned power modules take safety values; any other index changes nothing and still
    // returns true.
    if (p >= 0 && p < static_cast<int>(powerModules_.size()))
        powerModules_[p]->SetSafety(words);
    return true;
}

bool SystemModel::SafetyValues(int p, std::int16_t out[6]) const
{
    auto lock = ModelLock();
    const int s1 = static_cast<int>(powerModules_.size());
    if (p >= 0 && p < s1) {
        powerModules_[p]->CopySafety(out);
        return true;
    }
    // Reading also reaches unassigned power modules, numbered on from s1 as in
    // PowerModuleChannelNames.
    if (p >= s1 && p < s1 + static_cast<int>(unassignedPowerModules_.size())) {
        unassignedPowerModules_[p - s1]->CopySafety(out);
        return true;
    }
    return false;
}

// ---- record access --------------------------------------------------------------

const PowerModuleRecord *SystemModel::PowerModuleAt(int p) const
{
    // These accessors take no lock. A returned pointer stays valid until its record is deleted or
    // its table is replaced, because each record sits behind its own unique_ptr.
    return p >= 0 && p < static_cast<int>(powerModules_.size()) ? powerModules_[p].get() : nullptr;
}

const RoomUnitRecord *SystemModel::RoomUnitAt(int r) const
{
    return r >= 0 && r < static_cast<int>(roomUnits_.size()) ? roomUnits_[r].get() : nullptr;
}

PowerModuleRecord *SystemModel::PowerModuleAt(int p)
{
    return p >= 0 && p < static_cast<int>(powerModules_.size()) ? powerModules_[p].get() : nullptr;
}

RoomUnitRecord *SystemModel::RoomUnitAt(int r)
{
    return r >= 0 && r < static_cast<int>(roomUnits_.size()) ? roomUnits_[r].get() : nullptr;
}

const SetValue *SystemModel::SetValueAt(int index) const
{
    return index >= 0 && index < static_cast<int>(setValues_.size()) ? &setValues_[index].value : nullptr;
}

} // namespace zelvanor
