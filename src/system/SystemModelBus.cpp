// SystemModel's serial port, the module commands and the cycle's bus steps. Every exchange
// runs under the bus lock and outside the model lock.
#include "system/SystemModel.h"

#include "bus/BusLogging.h"

#include <algorithm>
#include <vector>

namespace zelvanor {

namespace {

} // namespace

// ---- serial port ----------------------------------------------------------------

void SystemModel::SelectPort(int portIndex)
{
    // Clamps the index before naming the port: -3 gives "COM1", 4 gives "COM5" and 12 gives
    // "COM9".
    SelectPortName(QStringLiteral("COM%1").arg(std::clamp(portIndex, 0, 8) + 1));
}

// Only records the name under the port-state lock and never takes the bus lock, so it does not
// wait for a running cycle; OpenPort rebuilds the link from this name.
void SystemModel::SelectPortName(const QString &name)
{
    std::lock_guard state(portStateMutex_);
    portState_.selected = name;
}

// Copies the link's open flag, baud rate and last opening result into portState_, so windows can
// read them without the bus lock. Callers hold the bus lock because link_ is guarded by it;
// OpenPort and ClosePort call this after every attempt.
void SystemModel::publishPortState()
{
    std::lock_guard state(portStateMutex_);
    portState_.open = link_->IsOpen();
    portState_.baudRate = link_->BaudRate();
    portState_.lastOpen = link_->LastOpenResult();
}

bool SystemModel::OpenPort()
{
    // The recursive bus lock lets a PortSession, which already holds it, open the port through
    // here.
    auto bus = BusLock();
    QString selected;
    {
        std::lock_guard state(portStateMutex_);
        selected = portState_.selected;
    }
    // A port chosen meanwhile takes effect here, by the thread that is about to own it.
    if (!link_->IsOpen() && link_->PortName() != selected)
        link_ = std::make_unique<BusLink>(selected, 9600, 1, linkEnvironment_);
    // The result is published whether or not the opening succeeds, so LastPortOpenResult also
    // reports a failure.
    const bool opened = link_->Open();
    publishPortState();
    return opened;
}

bool SystemModel::ClosePort()
{
    auto bus = BusLock();
    const bool closed = link_->Close();
    publishPortState();
    return closed;
}

// Reads the published copy, which changes only when an OpenPort or ClosePort call has finished.
bool SystemModel::IsPortOpen() const
{
    std::lock_guard state(portStateMutex_);
    return portState_.open;
}

std::int32_t SystemModel::BaudRate() const
{
    std::lock_guard state(portStateMutex_);
    return portState_.baudRate;
}

// Returns the name chosen last, which can differ from the open link's port until the next opening.
QString SystemModel::PortName() const
{
    std::lock_guard state(portStateMutex_);
    return portState_.selected;
}

PortOpenResult SystemModel::LastPortOpenResult() const
{
    std::lock_guard state(portStateMutex_);
    return portState_.lastOpen;
}

// bus_ is constructed before the body runs, so OpenPort runs under the session's bus lock.
SystemModel::PortSession::PortSession(SystemModel &system) : system_(system), bus_(system.BusLock())
{
    opened_ = system_.OpenPort();
}

// The port is closed only if this session opened it. bus_ is destroyed after this body, so the
// port is closed before the bus lock is released.
SystemModel::PortSession::~PortSession()
{
    if (opened_)
        system_.ClosePort();
}

// ---- module commands --------------------------------------------------------------

bool SystemModel::commandTarget(int deviceIndex, std::uint16_t &serial, std::uint16_t &base) const
{
    // Serial and address word are read in one hold of the model lock, so both come from the same
    // table state. The recursive lock lets DeviceAddress lock again.
    auto lock = ModelLock();
    if (deviceIndex < 0 || deviceIndex >= static_cast<int>(serialTable_.size()))
        return false;
    serial = serialTable_[deviceIndex];
    base = DeviceAddress(deviceIndex);
    return true;
}

bool SystemModel::ScanBus(const ScanObserver &observer)
{
    auto bus = BusLock();
    ReplaceDeviceTable({});
    ReplaceDeviceTable(commands().ScanBus(observer));
    return true;
}

int SystemModel::CheckStatus(int deviceIndex)
{
    std::uint16_t serial = 0, base = 0;
    // An index outside the table gives NotResponding, which is 0, without touching the bus.
    if (!commandTarget(deviceIndex, serial, base))
        return static_cast<int>(ModuleStatus::NotResponding);
    // The model lock is already released here, which keeps the lock order bus, then model.
    auto bus = BusLock();
    return static_cast<int>(commands().CheckStatus(base, serial));
}

bool SystemModel::RunApplication(int deviceIndex)
{
    std::uint16_t serial = 0, base = 0;
    if (!commandTarget(deviceIndex, serial, base))
        return false;
    auto bus = BusLock();
    // The module is addressed by its serial number, not its address word. True only means the
    // index named a device.
    commands().StartApplication(serial);
    return true;
}

bool SystemModel::RunApplicationAll()
{
    auto bus = BusLock();
    // kEveryModule sends the start to every module in one command.
    commands().StartApplication(kEveryModule);
    return true;
}

bool SystemModel::EnterServiceMode(int deviceIndex)
{
    std::uint16_t serial = 0, base = 0;
    if (!commandTarget(deviceIndex, serial, base))
        return false;
    auto bus = BusLock();
    // Unlike RunApplication, this is addressed by the module's address word.
    commands().EnterServiceMode(base);
    return true;
}

bool SystemModel::EnterServiceModeAll()
{
    auto bus = BusLock();
    commands().EnterServiceModeAll();
    return true;
}

bool SystemModel::ReadSoftwareVersion(int deviceIndex, QString &bootLoader, QString &application)
{
    std::uint16_t serial = 0, base = 0;
    if (!commandTarget(deviceIndex, serial, base))
        return false;
    auto bus = BusLock();
    const std::optional<ModuleVersions> v = commands().ReadVersions(base);
    if (!v)
        return false;
    // For example, boot-loader parts {2, 1} give "2.1" and application parts {1, 4, 0} give
    // "1.4.0".
    bootLoader = QStringLiteral("%1.%2").arg(v->bootLoader[0]).arg(v->bootLoader[1]);
    application = QStringLiteral("%1.%2.%3").arg(v->application[0]).arg(v->application[1]).arg(v->application[2]);
    return true;
}

bool SystemModel::SendSafetyValues(int powerIndex)
{
    SafetyValueSet safety{};
    std::uint16_t base = 0;
    {
        auto lock = ModelLock();
        if (powerIndex < 0 || powerIndex >= static_cast<int>(powerModules_.size()))
            return false;
        powerModules_[powerIndex]->CopySafety(safety.data());
        base = powerModules_[powerIndex]->virtualAddress;
    }
    // The bus lock is taken only after the model lock's scope has ended, so the lock order bus,
    // then model, holds.
    auto bus = BusLock();
    return commands().WriteSafetyValues(base, safety);
}

bool SystemModel::FetchSafetyValues(int powerIndex)
{
    std::uint16_t base = 0;
    {
        auto lock = ModelLock();
        if (powerIndex < 0 || powerIndex >= static_cast<int>(powerModules_.size()))
            return false;
        base = powerModules_[powerIndex]->virtualAddress;
    }
    auto bus = BusLock();
    const std::optional<SafetyValueSet> values = commands().ReadSafetyValues(base);
    if (!values)
        return false;
    // SetSafetyValues takes the model lock itself while the bus lock is still held, which is the
    // allowed order.
    SetSafetyValues(powerIndex, values->data());
    return true;
}

// ---- the cycle's bus steps ----------------------------------------------------------

bool SystemModel::WriteDevices()
{
    // The bus lock is held for the whole pass so that no other exchange interleaves. With no
    // devices, nothing is sent and the result is false.
    auto bus = BusLock();
    if (DeviceCount() == 0)
        return false;
    // The loop walks record indices until PowerModuleAt returns null. Each record is encoded under
    // a short model-lock hold and sent outside it, so readers of the model never wait on the bus.
    for (int i = 0;; ++i) {
        std::uint16_t words[PowerModuleRecord::kOutputWords];
        std::uint16_t base = 0;
        {
            auto lock = ModelLock();
            const PowerModuleRecord *r = PowerModuleAt(i);
            if (!r)
                break;
            r->EncodeOutputs(words);
            base = r->virtualAddress;
        }
        commands().WritePowerModuleOutputs(base, words);
    }
    for (int k = 0;; ++k) {
        std::uint16_t words[RoomUnitRecord::kOutputWords];
        std::uint16_t base = 0;
        {
            auto lock = ModelLock();
            const RoomUnitRecord *r = RoomUnitAt(k);
            if (!r)
                break;
            r->EncodeOutputs(words);
            base = r->virtualAddress;
        }
        commands().WriteRoomUnitOutputs(base, words);
    }
    return true;
}

namespace {

// One module's read step: the request outside the model lock, then the history's move
// and the decode as one step under it. An intact answer with fewer words than the kind
// sends is a failed read like silence: nothing of it is stored. False when the record is
// gone.
template <typename Record, typename RecordAt, typename Decode>
bool readModule(SystemModel &system, ModuleCommands commands, ReadSummary &summary, RecordAt recordAt, Decode decode)
{
    std::uint16_t base = 0;
    {
        auto lock = system.ModelLock();
        const Record *r = recordAt();
        if (!r)
            return false;
        base = r->virtualAddress;
    }
    // The exchange runs with no model lock held.
    const ModuleAnswer answer = commands.ReadModule(base);
    const bool received = answer.received;
    const int count = answer.count;
    // With the 12 words of a power module: an answer of 9 words is received but not whole, so it
    // counts as failed and is recorded as short. Silence counts only as failed.
    const bool whole = received && count >= Record::kAnswerWords;
    auto lock = system.ModelLock();
    // The record is looked up again because the table may have changed during the exchange. If it
    // is gone, false ends the caller's loop.
    Record *r = recordAt();
    if (!r)
        return false;
    // The history moves on for every read, failed or whole, so it advances one position per cycle.
    r->MoveOn();
    if (whole) {
        decode(*r, answer.words.data(), count);
        r->failureCount = 0;
        ++summary.answered;
    } else {
        ++r->failureCount;
        ++summary.failed;
    }
    if (received && !whole) {
        summary.shortAnswers.push_back({base, count, Record::kAnswerWords});
        qCDebug(lcBus) << "module at address word" << base << "answered" << count << "words of the"
                       << Record::kAnswerWords << "a read answer has; counted as a failed read";
    }
    return true;
}

} // namespace

bool SystemModel::readPowerModule(int i)
{
    // lastRead_ is changed only inside readModule's model-lock hold. The power-module decoder
    // ignores the word count, while the room-unit decoder takes it.
    return readModule<PowerModuleRecord>(
        *this, commands(), lastRead_, [&] { return PowerModuleAt(i); },
        [](PowerModuleRecord &r, const std::int16_t *w, int) { r.Decode(w); });
}

bool SystemModel::readRoomUnit(int k)
{
    return readModule<RoomUnitRecord>(
        *this, commands(), lastRead_, [&] { return RoomUnitAt(k); },
        [](RoomUnitRecord &r, const std::int16_t *w, int count) { r.Decode(w, count); });
}

bool SystemModel::ReadDevices()
{
    auto bus = BusLock();
    {
        // The summary is cleared first, so a pass without devices leaves it empty.
        auto lock = ModelLock();
        lastRead_ = {};
    }
    if (DeviceCount() == 0)
        return false;
    // Each loop stops at the first index for which readModule returns false.
    for (int i = 0; readPowerModule(i); ++i) {
    }
    for (int k = 0; readRoomUnit(k); ++k) {
    }
    // All set values are sampled in one model-lock hold, after every module of the pass has been
    // read.
    auto lock = ModelLock();
    for (auto &w : setValues_)
        w.value.Sample();
    return true;
}

ReadSummary SystemModel::LastReadSummary() const
{
    // Returns a copy taken under the lock, so the caller can use it while later cycles overwrite
    // lastRead_.
    auto lock = ModelLock();
    return lastRead_;
}

} // namespace zelvanor
