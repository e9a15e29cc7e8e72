// SystemModel: everything the program knows about the bus: device table, module records,
// set values, the serial link, the day/night mode. Every value of the system is named by
// a channel address and read or written through this object.
//
// Threads: any thread may call any operation. Two locks keep them apart:
//  - the model lock (recursive) guards the table, the records, their histories and the
//    set values; every operation takes it for as short as one step, and a caller that
//    needs several steps to be seen as one (a regulation pass, a log record) holds it
//    through ModelLock();
//  - the bus lock (recursive) gives the serial link to one user at a time.
// Bus exchanges never happen under the model lock. Lock order: bus, then model.
//
// Who owns the serial port: the thread that opened it, and only while it holds the bus
// lock. It opens, uses and closes the port before it lets the lock go (PortSession does
// all three), so the port is never left open between two users: the cycle thread owns it
// from its first step to its last; the start-up broadcast and the service work own it
// for their own exchanges, and only while no cycle can start. The link refuses calls from
// any other thread. Choosing a port never waits for a cycle: the choice takes effect at
// the next opening. The port's name, baud rate and last opening result are kept apart
// from the link so that a window can show them while a cycle runs.
#pragma once

#include "bus/BusLink.h"
#include "bus/ModuleCommands.h"
#include "bus/ModuleProtocol.h"
#include "system/DayNight.h"
#include "system/PowerModuleRecord.h"
#include "system/RoomUnitRecord.h"
#include "system/SetValue.h"

#include "common/FileResult.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zelvanor {

class MeasuredLog;

// Progress of a firmware transfer, step by step; the front ends word it. A transfer is
// Started, then either Done at once (a module of neither kind), or FileOpenFailed and Done,
// or one Sending per block and Done.
struct ProgrammingProgress {
    enum class Step { Started, FileOpenFailed, Sending, Done };
    Step step = Step::Started;
    std::uint16_t serial = 0;
    int block = 0;    // Sending: the block going out now, 0..blocks-1
    int blocks = 0;   // Sending: the blocks of the whole image
    QString file{};   // FileOpenFailed: the image file
    QString reason{}; // FileOpenFailed: what the system said
};
using ProgrammingObserver = std::function<void(const ProgrammingProgress &)>;

// An intact answer to a read request that carried fewer words than its kind sends.
struct ShortAnswer {
    std::uint16_t moduleBase = 0;
    int words = 0;  // words received
    int needed = 0; // words of a whole read answer: 12 power module, 7 room unit
};

// What the last read step saw, module by module.
struct ReadSummary {
    std::uint32_t answered = 0; // whole answers, decoded
    std::uint32_t failed = 0;   // no answer, a bad frame or a short answer
    std::vector<ShortAnswer> shortAnswers;
};

inline constexpr std::uint16_t kFirstSetValueAddress = 64100;
inline constexpr double kNoChannelValue = 999;

class SystemModel {
public:
    using ModelLockGuard = std::unique_lock<std::recursive_mutex>;
    using BusLockGuard = std::unique_lock<std::recursive_mutex>;

    explicit SystemModel(LinkEnvironment linkEnvironment = LinkEnvironment::Default());
    ~SystemModel();
    SystemModel(const SystemModel &) = delete;
    SystemModel &operator=(const SystemModel &) = delete;

    // Holds the model lock for several operations that must be seen as one.
    ModelLockGuard ModelLock() const { return ModelLockGuard(modelMutex_); }

    // ---- device table -------------------------------------------------------------
    std::uint16_t DeviceCount() const;          // N
    std::uint16_t PowerModuleCount() const;     // S1
    std::uint16_t RoomUnitCount() const;        // R1
    std::uint16_t UnassignedPowerCount() const; // S2
    std::uint16_t UnassignedRoomCount() const;  // R2
    std::uint16_t SerialNumber(int i) const;
    void SerialTable(std::vector<std::uint16_t> &out, int &count) const;
    std::uint16_t DeviceAddress(int i) const;
    QString DeviceName(int i) const;
    void AddressTable(std::vector<int> &numbers, QStringList &names) const;
    bool AssignAddresses(const QStringList &addressTexts, const QStringList &nameTexts, int &badIndex);
    // One found power module or room unit takes address number 1..2000 and a name; the
    // other entries stay as they are (a technician's command line assigns one at a time).
    bool AssignAddress(int deviceIndex, int number, const QString &name);
    bool PowerModuleChannelNames(int powerIndex, QStringList &names) const;
    bool SetPowerModuleChannelNames(int powerIndex, const QStringList &names);
    bool RoomUnitChannelNames(int roomIndex, QStringList &names) const;
    bool SetRoomUnitChannelNames(int roomIndex, const QStringList &names);
    void SetCopySource(int deviceIndex);
    std::uint16_t CopySource() const;
    bool PasteDevice(int destination);
    bool DeleteDevice(int i);
    bool CopyPowerModuleOut(PowerModuleRecord &out, int i) const;
    bool CopyRoomUnitOut(RoomUnitRecord &out, int roomIndex) const;
    // Replaces the device table by these serial numbers with fresh records (address
    // word 0xFFFF, default names, cleared history), ordered power modules, room units,
    // others, as a scan leaves it. The unassigned lists are emptied.
    void ReplaceDeviceTable(std::vector<std::uint16_t> serials);

    // ---- channels -----------------------------------------------------------------
    double ChannelValue(std::uint16_t address, int position, bool &found) const;
    bool CopyChannelHistory(std::uint16_t address, double *out, bool &found) const;
    // How many of the newest positions of the channel's history were sampled by a cycle
    // since the history was last cleared (0..kHistoryLength); the older positions hold
    // the clear's fill. 0 for an address without a history.
    int ChannelSampleCount(std::uint16_t address) const;
    bool SetChannelValue(std::uint16_t address, double value);
    QString ChannelName(std::uint16_t address, bool &found) const;
    std::uint32_t FailureCount(std::uint16_t address, bool &found) const;
    bool ClearHistory(std::uint16_t address);
    void ClearAllHistory();

    // ---- modes --------------------------------------------------------------------
    void SetDayMode();
    void SetNightMode();
    bool SetChannelMode(std::uint16_t address, std::int32_t mode);
    DayNight DayNightMode() const;
    void UpdateSetValueModes();

    // ---- set values ---------------------------------------------------------------
    std::uint16_t SetValueCount() const;
    void AddSetValue();
    bool DeleteSetValue(int index);
    void ResetSetValues();
    bool WriteSetValue(int index, const QString &name, double day, double night);
    bool ReadSetValue(int index, QString &name, double &day, double &night) const;
    bool WriteSetValueControl(int index, std::uint16_t channel, bool invert);
    bool ReadSetValueControl(int index, std::uint16_t &channel, bool &invert) const;
    // Replaces the whole table (a loaded file); counts may be 0.
    struct SetValueEntry {
        SetValue value;
        std::uint16_t controlChannel = 0;
        bool invert = false;
    };
    void ReplaceSetValues(std::vector<SetValueEntry> entries);
    std::vector<SetValueEntry> CopySetValues() const;

    // ---- safety values ------------------------------------------------------------
    bool SetSafetyValues(int powerIndex, const std::int16_t words[6]);
    bool SafetyValues(int powerIndex, std::int16_t out[6]) const;

    // ---- serial port --------------------------------------------------------------
    void SelectPort(int portIndex);           // 0..8 → "COM1".."COM9"
    void SelectPortName(const QString &name); // "COMn" or a device path; used from the next opening
    bool OpenPort();
    bool ClosePort();
    bool IsPortOpen() const;
    std::int32_t BaudRate() const; // of the open port; 0 while closed
    QString PortName() const;
    PortOpenResult LastPortOpenResult() const;

    // The bus lock and the open port for one run of exchanges: the port is closed and the
    // lock given back when the session ends. Waits while another thread holds the bus.
    class PortSession {
    public:
        explicit PortSession(SystemModel &system);
        ~PortSession();
        PortSession(const PortSession &) = delete;
        PortSession &operator=(const PortSession &) = delete;
        bool IsOpen() const { return opened_; }

    private:
        SystemModel &system_;
        BusLockGuard bus_;
        bool opened_ = false;
    };
    const BusPacing &Pacing() const { return linkEnvironment_.pacing; }
    // Every frame of every link of this model; any thread (the tap has its own lock).
    BusTrafficTap &Traffic() const { return *linkEnvironment_.traffic; }

    // ---- module commands (the caller opens and closes the port) ---------------------
    // A scan takes about 4 s per module; the observer, when given, hears of every query.
    // The device table is replaced when the scan has ended; a scan stopped through cancel
    // (checked before every query) returns false and leaves the model as it was.
    bool ScanBus(const ScanObserver &observer = {}, const std::atomic<bool> *cancel = nullptr);
    // A ModuleStatus as its number: 0 not responding, 1 boot loader, 2 application.
    int CheckStatus(int deviceIndex);
    bool RunApplication(int deviceIndex);
    bool RunApplicationAll();
    bool EnterServiceMode(int deviceIndex);
    bool EnterServiceModeAll();
    bool ReadSoftwareVersion(int deviceIndex, QString &bootLoader, QString &application);
    bool SendSafetyValues(int powerIndex);
    bool FetchSafetyValues(int powerIndex);

    // ---- firmware programming (the caller opens and closes the port) -----------------
    // Image bytes a module of the kind takes: what lies beyond is never sent.
    static qint64 ProgrammingImageCapacity(DeviceKind kind);
    bool ProgramDevice(int deviceIndex, const QString &powerModuleImage, const QString &roomUnitImage,
                       const ProgrammingObserver &observer = {});

    // ---- system table file ----------------------------------------------------------
    FileResult SaveTable(const QString &path) const;
    FileResult LoadTable(const QString &path);
    FileResult LoadChannelNames(const QString &path);

    // ---- set values file -------------------------------------------------------------
    FileResult SaveSetValues(const QString &path) const;
    FileResult LoadSetValues(const QString &path);

    // ---- measured-data log -------------------------------------------------------------
    FileResult CreateLogFile(const QString &path);
    FileResult WriteLogHeader();
    void SetLogFilePath(const QString &path);
    QString LogFilePath() const;
    FileResult OpenLog(const QString &path);
    FileResult AppendLogRecord();
    FileResult CloseLog();
    bool IsLogOpen() const;
    // Told of every failed log write and of every tail cut off a log at open (the windows
    // show it, the headless program logs it); called on the thread that wrote.
    void SetLogErrorObserver(std::function<void(const QString &)> observer);
    // Told when records move to another file because the model's shape no longer matches
    // the header of the open log: the new path and a message naming both files. Called on
    // the thread that appended, outside the model lock.
    void SetLogFileChangeObserver(std::function<void(const QString &path, const QString &message)> observer);
    // Where a record takes its date and time; the local clock when none is set.
    void SetLogClock(std::function<QDateTime()> clock);
    // Called by AppendLogRecord when the record is made and about to be written, outside the
    // model lock, on the appending thread. Tests hold a write there.
    void SetLogWriteHook(std::function<void()> hook);

    // ---- the cycle's bus steps ------------------------------------------------------
    bool WriteDevices();
    bool ReadDevices();
    // What the last ReadDevices saw; empty before the first and after one without devices.
    ReadSummary LastReadSummary() const;
    // True while the communication thread runs a cycle.
    bool CycleBusy() const { return cycleBusy_.load(std::memory_order_acquire); }
    void SetCycleBusy(bool busy) { cycleBusy_.store(busy, std::memory_order_release); }

    // Holds the serial link for a sequence of exchanges (a cycle, a service command).
    BusLockGuard BusLock() const { return BusLockGuard(busMutex_); }

    // ---- direct record access under the model lock (the caller holds ModelLock()) ----
    const PowerModuleRecord *PowerModuleAt(int powerIndex) const;
    const RoomUnitRecord *RoomUnitAt(int roomIndex) const;
    const SetValue *SetValueAt(int index) const;
    PowerModuleRecord *PowerModuleAt(int powerIndex);
    RoomUnitRecord *RoomUnitAt(int roomIndex);

private:
    struct Lookup {
        enum class Kind { None, WValue, WValueBeyond, PowerModule, RoomUnit, Other } kind = Kind::None;
        int index = -1;  // set value, power-module or room-unit record
        int channel = 0; // channel number 0..31 of a module channel
    };
    Lookup lookup(std::uint16_t address) const;
    // What a device index names: a record of one of the four lists, or a found device
    // of neither kind, or nothing.
    struct Entry {
        enum class Kind { None, FoundPower, FoundRoom, FoundOther, UnassignedPower, UnassignedRoom } kind = Kind::None;
        PowerModuleRecord *power = nullptr;
        RoomUnitRecord *room = nullptr;
    };
    Entry entryAt(int i) const;
    int deviceIndexOfBase(std::uint16_t base) const;
    void rebuildIndex() const;
    void invalidateIndex() { indexValid_ = false; }
    // Serial number of a found device, or nothing for an unassigned entry or no entry.
    bool commandTarget(int deviceIndex, std::uint16_t &serial, std::uint16_t &base) const;
    BusLink &link() { return *link_; }
    ModuleCommands commands() { return ModuleCommands(*link_); }
    bool readPowerModule(int i);
    bool readRoomUnit(int k);
    // The log's header for the present model, encoded for writing; under the model lock.
    QByteArray encodedLogHeader() const;
    // Moves log_ to the first file of its series that has the model's shape or is new;
    // under the model lock. notices collects reports of tails cut on the way.
    FileResult moveLogToShape(const QDateTime &now, QString &message, QStringList &notices);

    mutable std::recursive_mutex modelMutex_;
    mutable std::recursive_mutex busMutex_;
    std::atomic<bool> cycleBusy_{false};

    // Guarded by the model lock.
    std::vector<std::uint16_t> serialTable_;
    std::vector<std::unique_ptr<PowerModuleRecord>> powerModules_;
    std::vector<std::unique_ptr<RoomUnitRecord>> roomUnits_;
    std::vector<std::unique_ptr<PowerModuleRecord>> unassignedPowerModules_;
    std::vector<std::unique_ptr<RoomUnitRecord>> unassignedRoomUnits_;
    std::uint16_t copySource_ = 0xFFFF;
    std::vector<SetValueEntry> setValues_;
    DayNight dayNightMode_ = DayNight::Day;
    ReadSummary lastRead_;
    // Address number of a module base → lowest found device index with that address word, -1 none.
    mutable std::array<std::int32_t, kHighestAddressNumber + 1> indexByBase_{};
    mutable bool indexValid_ = false;

    // The measured-data log; guarded by the model lock. A record is written and synced
    // outside it, under the log lock, which Open and Close also take (before the model lock):
    // a reader of the model never waits on the disk, and the file never changes under a write.
    QString logPath_;
    std::shared_ptr<MeasuredLog> log_;
    std::function<void(const QString &)> logErrorObserver_;
    std::function<void(const QString &, const QString &)> logFileChangeObserver_;
    std::function<QDateTime()> logClock_;
    std::function<void()> logWriteHook_;
    mutable std::mutex logMutex_;
    QString lastAppendFailure_; // guarded by the log lock: the failure told last, until a record is saved again

    // Guarded by the bus lock.
    LinkEnvironment linkEnvironment_;
    std::unique_ptr<BusLink> link_;

    // What the windows may read of the port at any time.
    struct PortState {
        QString selected;          // the port chosen last
        std::int32_t baudRate = 0; // while open
        bool open = false;
        PortOpenResult lastOpen;
    };
    void publishPortState();
    mutable std::mutex portStateMutex_;
    PortState portState_;
};

} // namespace zelvanor
