// SystemModel's serial port, the module commands and the cycle's bus steps. Every exchange
// runs under the bus lock and outside the model lock.
#include "system/SystemModel.h"

#include "bus/BusLogging.h"

#include <algorithm>
#include <vector>

namespace zelvanor {

namespace {

constexpr std::uint16_t kSubRead = 0;
constexpr std::uint16_t kSubStatus = 1;
constexpr std::uint16_t kSubSwitches = 5;
constexpr std::uint16_t kSubDisplays = 6;
constexpr std::uint16_t kSubServo = 12;
constexpr std::uint16_t kSubIoValue = 14;
constexpr std::uint16_t kSubIoMode = 15;
constexpr std::uint16_t kSubOutputs = 19;
constexpr std::uint16_t kSubSafetyWrite = 23;
constexpr std::uint16_t kSubSafetyRead = 24;
constexpr std::uint16_t kSubServiceMode = 29;
constexpr std::uint16_t kSubVersions = 30;

constexpr std::uint16_t kCmdStartApplication = 1;
constexpr std::uint16_t kCmdMatch = 5;
constexpr std::uint16_t kCmdResetMatching = 6;
constexpr std::uint16_t kStartKey = 0x5A5A;
constexpr std::uint16_t kServiceKey = 0x5AA5;

constexpr int kAnswerCapacity = 64;

} // namespace

// ---- serial port ----------------------------------------------------------------

void SystemModel::SelectPort(int portIndex)
{
    SelectPortName(QStringLiteral("COM%1").arg(std::clamp(portIndex, 0, 8) + 1));
}

void SystemModel::SelectPortName(const QString &name)
{
    std::lock_guard state(portStateMutex_);
    portState_.selected = name;
}

void SystemModel::publishPortState()
{
    std::lock_guard state(portStateMutex_);
    portState_.open = link_->IsOpen();
    portState_.baudRate = link_->BaudRate();
    portState_.lastOpen = link_->LastOpenResult();
}

bool SystemModel::OpenPort()
{
    auto bus = BusLock();
    QString selected;
    {
        std::lock_guard state(portStateMutex_);
        selected = portState_.selected;
    }
    // A port chosen meanwhile takes effect here, by the thread that is about to own it.
    if (!link_->IsOpen() && link_->PortName() != selected)
        link_ = std::make_unique<BusLink>(selected, 9600, 1, linkEnvironment_);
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

SystemModel::PortSession::PortSession(SystemModel &system) : system_(system), bus_(system.BusLock())
{
    opened_ = system_.OpenPort();
}

SystemModel::PortSession::~PortSession()
{
    if (opened_)
        system_.ClosePort();
}

// ---- module commands --------------------------------------------------------------

bool SystemModel::commandTarget(int deviceIndex, std::uint16_t &serial, std::uint16_t &base) const
{
    auto lock = ModelLock();
    if (deviceIndex < 0 || deviceIndex >= static_cast<int>(serialTable_.size()))
        return false;
    serial = serialTable_[deviceIndex];
    base = DeviceAddress(deviceIndex);
    return true;
}

void SystemModel::sendBootLoader(std::initializer_list<std::uint16_t> words)
{
    link().SendFrame(kBootLoaderAddress, words.begin(), static_cast<int>(words.size()));
}

bool SystemModel::ScanBus(const ScanObserver &observer, const std::atomic<bool> *cancel)
{
    auto bus = BusLock();
    std::vector<std::uint16_t> found;
    ScanProgress progress;
    const auto wait = Pacing().matchWait;
    // One matching query; true when some module answered it.
    bool cancelled = false;
    auto query = [&](std::uint16_t bits, std::uint16_t pattern) {
        if (cancel && cancel->load()) {
            cancelled = true;
            return false;
        }
        sendBootLoader({0, 0, kCmdMatch, bits, pattern});
        link().Pause(wait);
        const bool answered = link().PollByte();
        ++progress.queries;
        if (observer)
            observer(progress);
        return answered;
    };
    sendBootLoader({0, 0, kCmdResetMatching});
    for (;;) {
        std::uint16_t prefix = 0;
        bool hit = false;
        std::uint16_t serial = 0;
        for (int j = 1; j <= 16 && !hit; ++j) {
            const auto m = static_cast<std::uint16_t>(1U << (16 - j));
            link().Purge();
            if (j == 16) {
                if (query(16, prefix)) {
                    hit = true;
                    serial = prefix;
                    break;
                }
                link().Purge();
            }
            if (query(static_cast<std::uint16_t>(j), static_cast<std::uint16_t>(prefix | m))) {
                prefix = static_cast<std::uint16_t>(prefix | m);
                if (j == 16) {
                    hit = true;
                    serial = prefix;
                }
            }
        }
        if (cancelled) {
            qCInfo(lcBus) << "bus scan cancelled after" << progress.queries << "queries; device table kept";
            return false;
        }
        if (!hit)
            break;
        // A module that does not fall silent once matched would keep the scan going for
        // ever; its number is already listed, so the scan ends here.
        if (std::find(found.begin(), found.end(), serial) != found.end()) {
            qCWarning(lcBus) << "bus scan: module" << serial << "answered again after its full match; scan ended";
            break;
        }
        found.push_back(serial);
        qCInfo(lcBus) << "bus scan found serial number" << serial;
        progress.found = static_cast<int>(found.size());
        if (observer)
            observer(progress);
        if (serial == 0)
            break;
    }
    ReplaceDeviceTable(std::move(found));
    return true;
}

int SystemModel::CheckStatus(int deviceIndex)
{
    std::uint16_t serial = 0, base = 0;
    if (!commandTarget(deviceIndex, serial, base))
        return 0;
    auto bus = BusLock();
    link().Purge();
    link().SendRequest(static_cast<std::uint16_t>(base + kSubStatus), 0);
    link().Pause(Pacing().answerWait);
    if (link().PollByte())
        return 2;
    sendBootLoader({0, 0, kCmdResetMatching});
    sendBootLoader({0, 0, kCmdMatch, 16, serial});
    link().Pause(Pacing().matchWait);
    return link().PollByte() ? 1 : 0;
}

bool SystemModel::RunApplication(int deviceIndex)
{
    std::uint16_t serial = 0, base = 0;
    if (!commandTarget(deviceIndex, serial, base))
        return false;
    auto bus = BusLock();
    sendBootLoader({0, serial, kCmdStartApplication, kStartKey});
    return true;
}

bool SystemModel::RunApplicationAll()
{
    auto bus = BusLock();
    sendBootLoader({0, 0, kCmdStartApplication, kStartKey});
    return true;
}

bool SystemModel::EnterServiceMode(int deviceIndex)
{
    std::uint16_t serial = 0, base = 0;
    if (!commandTarget(deviceIndex, serial, base))
        return false;
    auto bus = BusLock();
    link().SendRequest(static_cast<std::uint16_t>(base + kSubServiceMode), kServiceKey);
    return true;
}

bool SystemModel::EnterServiceModeAll()
{
    auto bus = BusLock();
    link().SendRequest(kServiceModeAddress, kServiceKey);
    return true;
}

bool SystemModel::ReadSoftwareVersion(int deviceIndex, QString &bootLoader, QString &application)
{
    std::uint16_t serial = 0, base = 0;
    if (!commandTarget(deviceIndex, serial, base))
        return false;
    auto bus = BusLock();
    link().Purge();
    link().SendRequest(static_cast<std::uint16_t>(base + kSubVersions), 0);
    link().Pause(Pacing().answerWait);
    std::int16_t w[kAnswerCapacity] = {};
    int count = 0;
    if (!link().ReceiveFrame(w, kAnswerCapacity, count))
        return false;
    bootLoader = QStringLiteral("%1.%2").arg(w[0]).arg(w[1]);
    application = QStringLiteral("%1.%2.%3").arg(w[2]).arg(w[3]).arg(w[4]);
    return true;
}

bool SystemModel::SendSafetyValues(int powerIndex)
{
    std::int16_t safety[6] = {};
    std::uint16_t base = 0;
    {
        auto lock = ModelLock();
        if (powerIndex < 0 || powerIndex >= static_cast<int>(powerModules_.size()))
            return false;
        powerModules_[powerIndex]->CopySafety(safety);
        base = powerModules_[powerIndex]->virtualAddress;
    }
    std::uint16_t words[6];
    for (int i = 0; i < 6; ++i)
        words[i] = static_cast<std::uint16_t>(safety[i]);
    auto bus = BusLock();
    link().SendFrame(static_cast<std::uint16_t>(base + kSubSafetyWrite), words, 6);
    link().Pause(Pacing().answerWait);
    link().SendRequest(static_cast<std::uint16_t>(base + kSubSafetyRead), 0);
    link().Pause(Pacing().answerWait);
    std::int16_t answer[kAnswerCapacity] = {};
    int count = 0;
    if (!link().ReceiveFrame(answer, kAnswerCapacity, count))
        return false;
    return std::equal(safety, safety + 6, answer + 1);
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
    link().Purge();
    link().SendRequest(static_cast<std::uint16_t>(base + kSubSafetyRead), 0);
    link().Pause(Pacing().answerWait);
    std::int16_t answer[kAnswerCapacity] = {};
    int count = 0;
    if (!link().ReceiveFrame(answer, kAnswerCapacity, count))
        return false;
    SetSafetyValues(powerIndex, answer + 1);
    return true;
}

// ---- the cycle's bus steps ----------------------------------------------------------

bool SystemModel::WriteDevices()
{
    auto bus = BusLock();
    if (DeviceCount() == 0)
        return false;
    static constexpr std::uint16_t kPowerSubs[PowerModuleRecord::kOutputWords] = {kSubSwitches, kSubServo, kSubIoValue,
                                                                                  kSubIoMode, kSubOutputs};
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
        for (int f = 0; f < PowerModuleRecord::kOutputWords; ++f)
            link().SendRequest(static_cast<std::uint16_t>(base + kPowerSubs[f]), words[f]);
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
        link().SendFrame(static_cast<std::uint16_t>(base + kSubDisplays), words, RoomUnitRecord::kOutputWords);
    }
    return true;
}

namespace {

// One module's read step: the request outside the model lock, then the history's move
// and the decode as one step under it. An intact answer with fewer words than the kind
// sends is a failed read like silence: nothing of it is stored. False when the record is
// gone.
template <typename Record, typename RecordAt, typename Decode>
bool readModule(SystemModel &system, BusLink &link, ReadSummary &summary, RecordAt recordAt, Decode decode)
{
    std::uint16_t base = 0;
    {
        auto lock = system.ModelLock();
        const Record *r = recordAt();
        if (!r)
            return false;
        base = r->virtualAddress;
    }
    link.Purge();
    link.SendRequest(static_cast<std::uint16_t>(base + kSubRead), 0);
    link.Pause(system.Pacing().answerWait);
    std::int16_t answer[31] = {};
    int count = 0;
    const bool received = link.ReceiveFrame(answer, 31, count);
    const bool whole = received && count >= Record::kAnswerWords;
    auto lock = system.ModelLock();
    Record *r = recordAt();
    if (!r)
        return false;
    r->MoveOn();
    if (whole) {
        decode(*r, answer, count);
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
    return readModule<PowerModuleRecord>(
        *this, link(), lastRead_, [&] { return PowerModuleAt(i); },
        [](PowerModuleRecord &r, const std::int16_t *w, int) { r.Decode(w); });
}

bool SystemModel::readRoomUnit(int k)
{
    return readModule<RoomUnitRecord>(
        *this, link(), lastRead_, [&] { return RoomUnitAt(k); },
        [](RoomUnitRecord &r, const std::int16_t *w, int count) { r.Decode(w, count); });
}

bool SystemModel::ReadDevices()
{
    auto bus = BusLock();
    {
        auto lock = ModelLock();
        lastRead_ = {};
    }
    if (DeviceCount() == 0)
        return false;
    for (int i = 0; readPowerModule(i); ++i) {
    }
    for (int k = 0; readRoomUnit(k); ++k) {
    }
    auto lock = ModelLock();
    for (auto &w : setValues_)
        w.value.Sample();
    return true;
}

ReadSummary SystemModel::LastReadSummary() const
{
    auto lock = ModelLock();
    return lastRead_;
}

} // namespace zelvanor
