/*
 * Builds the run-time core from the settings file under the program folder and runs it: the
 * constructor wires the cycle thread's signals, the log's observers and three timers to status
 * setters, and each setter emits only when its part of status_ really changes. StartUp runs once.
 * It reads the [Options] flags, loads the default files with the system table first and tries the
 * port. With AutoLoad and AutoStart it broadcasts and then waits on the event loop before Start.
 * While running, each sample tick may switch to the month's log file and then asks the cycle
 * thread for a cycle. The log-file operations close the open log before changing its path and
 * reopen it only while running_ is set. ShutDown, once, stops and ends the thread.
 */
#include "supervisor/Supervisor.h"

#include "system/MeasuredLog.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace zelvanor {

// At QtInfoMsg, info, warning and critical messages of this category are shown by default; tryPort
// uses it when the port does not open.
Q_LOGGING_CATEGORY(lcSupervisor, "zelvanor.supervisor", QtInfoMsg)

namespace {

// The settings section that holds the start-up flags and the default file paths read in this file.
const QString kOptions = QStringLiteral("Options");

} // namespace

// The resolver keeps a reference to settings, so settings must outlive the environment; the
// Supervisor passes its settings_ member, which is declared and built before system_.
LinkEnvironment SupervisorLinkEnvironment(const SettingsFile &settings, const BusPacing &pacing)
{
    LinkEnvironment e = LinkEnvironment::Default();
    e.pacing = pacing;
    e.resolvePort = [&settings](const QString &name) {
        PortConfig config = PortConfigFromSettings(settings, name);
        // For a device path that IsPseudoTerminalPath accepts, the transmitter switch becomes
        // None, whatever the settings file names.
        if (IsPseudoTerminalPath(config.devicePath))
            config.transmitterSwitch = TransmitterSwitch::None;
        return config;
    };
    return e;
}

// Members are built in declaration order: settings_ needs options_.programDir, system_ needs
// settings_ through the port resolver, and loops_ and comThread_ need system_.
Supervisor::Supervisor(SupervisorOptions options, QObject *parent)
    : QObject(parent), options_(std::move(options)), settings_(SettingsFile::PathIn(options_.programDir)),
      system_(SupervisorLinkEnvironment(settings_, options_.pacing)), loops_(system_), comThread_(system_)
{
    service_ = std::make_unique<ServiceSession>(system_);
    schedule_ = std::make_unique<TemperatureSchedule>(system_, options_.clock);
    // While the schedule stores set temperatures it may stop the sample timer. The first callback
    // gives it running_; hold and release touch the timer only while the system runs.
    schedule_->SetSampleTimerControl([this] { return running_; }, [this] { HoldSampleTimer(); },
                                     [this] { ReleaseSampleTimer(); });
    connect(schedule_.get(), &TemperatureSchedule::modeShown, this, &Supervisor::dayNightShown);
    faultReport_ = std::make_unique<FaultMonitor>(MailSettings(settings_.Path()).Read());
    faultReport_->SetClock(options_.clock);
    access_ = std::make_unique<AccessControl>(settings_);
    publisher_ = std::make_unique<MqttPublisher>(ReadMqttSettings(settings_.Path()));

    // hooks() reads publisher_->Enabled() at this moment, so publisher_ must already be made, as
    // it is above.
    comThread_.SetHooks(hooks());
    connect(&comThread_, &CycleThread::stepReached, this, &Supervisor::setCycleStep);
    connect(&comThread_, &CycleThread::uptimeChanged, this, [this](quint32 n) {
        // Copy, change one field and pass it back: setCounters emits only when the whole set
        // differs from status_.counters.
        CycleCounters counters = status_.counters;
        counters.uptime = n;
        setCounters(counters);
    });
    connect(&comThread_, &CycleThread::connectsChanged, this, [this](quint32 n) {
        CycleCounters counters = status_.counters;
        counters.connects = n;
        // Counted before the cycle's end is told.
        counters.shortAnswers = comThread_.ShortAnswerCount();
        setCounters(counters);
    });
    connect(&comThread_, &CycleThread::valuesRefreshed, this, &Supervisor::valuesRefreshed);
    connect(&comThread_, &CycleThread::cycleFinished, this, [this] {
        // The cycle has given the port back: a port chosen meanwhile can be tried now.
        if (portTryPending_) {
            // Cleared before tryPort, so one cycle end tries the chosen port only once.
            portTryPending_ = false;
            tryPort();
        }
    });
    connect(&comThread_, &CycleThread::failureCountsChanged, this, &Supervisor::failureCountsChanged);

    system_.SetLogClock(options_.clock);
    // The observer may run on another thread; the queued call puts the warning on this object's
    // thread.
    system_.SetLogErrorObserver([this](const QString &message) {
        // Called on the thread that wrote; the operator hears of it on ours.
        QMetaObject::invokeMethod(
            this, [this, message] { emit warning(message); }, Qt::QueuedConnection);
    });
    system_.SetLogFileChangeObserver([this](const QString &path, const QString &message) {
        QMetaObject::invokeMethod(
            this,
            [this, path, message] {
                // The path goes to status_ first, so a slot of information() already finds the new
                // log file in Status().
                setLogFile(path);
                emit information(message);
            },
            Qt::QueuedConnection);
    });

    // The periods are whole milliseconds in an int, e.g. 60000 for the default sample period.
    sampleTimer_.setInterval(static_cast<int>(options_.samplePeriod.count()));
    connect(&sampleTimer_, &QTimer::timeout, this, &Supervisor::SampleTick);
    faultTimer_.setInterval(static_cast<int>(options_.faultCheckPeriod.count()));
    connect(&faultTimer_, &QTimer::timeout, this, [this] { faultReport_->Check(system_); });
    scheduleTimer_.setInterval(static_cast<int>(options_.schedulePeriod.count()));
    connect(&scheduleTimer_, &QTimer::timeout, this, [this] { schedule_->Tick(); });

    // Taken from options_.clock, so a test clock also sets the start time.
    status_.started = options_.clock();
}

Supervisor::~Supervisor()
{
    ShutDown();
}

// The shutDown_ guard makes a second call do nothing. Stop runs only when running or waiting, so a
// system the operator already stopped keeps that Stop's wasRunning_.
void Supervisor::ShutDown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    // A stopped system stays as it is: what WasRunning() tells is from the operator's Stop.
    if (running_ || WaitingForModules())
        Stop();
    // The thread is ended after Stop, so it is no longer due a cycle when it goes.
    comThread_.Terminate();
    publisher_->Stop();
}

// The hooks are what the cycle calls: the regulation pass, the log check and record, and, with
// MQTT enabled, a snapshot offered to the publisher.
CycleHooks Supervisor::hooks()
{
    CycleHooks h;
    h.runLoops = [this] { loops_.RunLoops(); };
    // logEnable_ is read through its atomic, so the hook sees the value StartUp or SetFlags stored
    // last, even from another thread.
    h.logEnabled = [this] { return logEnable_.load(); };
    h.appendLogRecord = [this] { system_.AppendLogRecord(); };
    // The cycle only copies the values; the publisher's thread does the rest.
    if (publisher_->Enabled())
        h.publishValues = [this] { publisher_->OfferSnapshot(TakeBuildingSnapshot(system_, loops_)); };
    return h;
}

// Each of these setters compares first: a report equal to the stored part emits nothing.
void Supervisor::setPort(const PortStatus &port)
{
    if (status_.port == port)
        return;
    status_.port = port;
    emit portChanged(status_.port);
}

void Supervisor::setCounters(const CycleCounters &counters)
{
    if (status_.counters == counters)
        return;
    status_.counters = counters;
    emit countersChanged(status_.counters);
}

void Supervisor::setRunState(RunState state)
{
    if (status_.runState == state)
        return;
    status_.runState = state;
    emit runStateChanged(state);
}

void Supervisor::setCycleStep(CycleStep step)
{
    if (status_.cycleStep == step)
        return;
    status_.cycleStep = step;
    emit cycleStepChanged(step);
}

void Supervisor::setLogFile(const QString &path)
{
    if (status_.logFile == path)
        return;
    status_.logFile = path;
    emit logFileChanged(path);
}

void Supervisor::reportFile(const FileResult &result)
{
    // Successes are silent; only a failed result's message reaches the operator.
    if (!result.ok)
        emit warning(result.message);
}

// Sets only the values in memory: logFileIncrement_ counts from the next SampleTick, and
// logEnable_ from the log hook's next call.
void Supervisor::SetFlags(bool autoLoad, bool autoStart, bool logEnable, bool logFileIncrement)
{
    autoLoad_ = autoLoad;
    autoStart_ = autoStart;
    logEnable_ = logEnable;
    logFileIncrement_ = logFileIncrement;
}

// An empty path key skips that file. Only the system table's failure is kept, in tableFailure_, so
// that StartUp can refuse AutoStart.
void Supervisor::loadDefaults()
{
    auto path = [this](const char *key) { return settings_.ReadString(kOptions, QLatin1String(key), QString()); };
    // The system table first: the other files refer to its modules.
    if (const QString table = path("SystemConfigFile"); !table.isEmpty()) {
        const FileResult loaded = system_.LoadTable(table);
        reportFile(loaded);
        if (!loaded)
            tableFailure_ = loaded.message;
    }
    if (const QString values = path("WValuesConfigFile"); !values.isEmpty())
        reportFile(system_.LoadSetValues(values));
    if (const QString loops = path("RegLoopsConfigFile"); !loops.isEmpty())
        reportFile(loops_.LoadLoops(loops));
    if (const QString temperatures = path("TemperatureSettingsFile"); !temperatures.isEmpty()) {
        // The table follows the room units just loaded; a file for another count only
        // brings its schedule, as the operator would see in the window.
        schedule_->ReloadTable();
        // The table is rebuilt from the room units before the file is read, and today's switch
        // times are computed from what the file left.
        FileResult read;
        schedule_->ReadTemperatureFile(temperatures, &read);
        reportFile(read);
        schedule_->ComputeTodaysTimes();
    }
    if (const QString faults = path("FaultReportSettingsFile"); !faults.isEmpty())
        reportFile(faultReport_->ReadSettingsFile(faults));
}

void Supervisor::showPort()
{
    // The index comes from [Options] COM, so the port shown is the one kept there.
    system_.SelectPort(settings_.ReadComIndex());
    tryPort();
}

void Supervisor::tryPort()
{
    // The session lasts only for this function: the port is opened to learn whether it opens and
    // at what baud rate.
    SystemModel::PortSession session(system_);
    PortStatus port;
    port.checked = true;
    port.name = system_.PortName();
    port.opening = system_.LastPortOpenResult();
    // The baud rate is set only when the port opened; otherwise PortStatus keeps its default and
    // the reason goes to the log.
    if (session.IsOpen())
        port.baudRate = system_.BaudRate();
    else
        qCWarning(lcSupervisor).noquote() << "port" << port.name << "did not open:" << port.opening.message;
    setPort(port);
}

void Supervisor::StartUp()
{
    // A second call does nothing, so the timers, the publisher and the AutoStart wait are set up
    // once.
    if (startedUp_)
        return;
    startedUp_ = true;
    settingsCheck_ = settings_.Check();
    if (settingsCheck_.state != SettingsFileCheck::State::Readable)
        emit warning(settingsCheck_.message);
    autoLoad_ = settings_.ReadFlag(kOptions, QStringLiteral("AutoLoad"));
    autoStart_ = settings_.ReadFlag(kOptions, QStringLiteral("AutoStart"));
    logEnable_ = settings_.ReadFlag(kOptions, QStringLiteral("LogEnable"));
    logFileIncrement_ = settings_.ReadFlag(kOptions, QStringLiteral("LogFileIncrement"));
    if (autoLoad_)
        loadDefaults();
    showPort();
    displaySettingsFile_ = settings_.ReadString(kOptions, QStringLiteral("DisplaySettingsFile"), QString());
    faultTimer_.start();
    scheduleTimer_.start();
    startPublisher();
    // Without AutoLoad the display settings are not loaded and AutoStart is ignored even when its
    // flag is set.
    if (!autoLoad_)
        return;
    if (!displaySettingsFile_.isEmpty())
        reportFile(LoadDisplaySettings());
    if (!autoStart_)
        return;
    // A system table that failed at load time blocks AutoStart; the warning carries the load's own
    // message.
    if (!tableFailure_.isEmpty()) {
        emit warning(QStringLiteral("AutoStart: the system was not started because its system table did not load.\n") +
                     tableFailure_);
        return;
    }
    {
        // The broadcast owns the port only for itself; the first cycle opens it anew.
        SystemModel::PortSession port(system_);
        if (port.IsOpen())
            system_.RunApplicationAll();
    }
    // The wait runs on the event loop: after autoStartWait (10000 ms by default) finishAutoStart
    // runs, unless Stop has left WaitingForModules.
    setRunState(RunState::WaitingForModules);
    emit waitingForModules(options_.autoStartWait);
    QTimer::singleShot(options_.autoStartWait, this, &Supervisor::finishAutoStart);
}

void Supervisor::startPublisher()
{
    // Disabled: nothing at all. A refusal: one warning and no start. Notes: a warning, and the
    // publisher still starts.
    const MqttSettings &mqtt = publisher_->Settings();
    if (!mqtt.enabled)
        return;
    if (!mqtt.refusal.isEmpty()) {
        emit warning(QStringLiteral("MQTT: nothing is published: ") + mqtt.refusal);
        return;
    }
    if (!mqtt.notes.isEmpty())
        emit warning(QStringLiteral("MQTT: ") + mqtt.notes);
    publisher_->Start();
}

void Supervisor::finishAutoStart()
{
    // Stop during the wait cancelled it.
    if (status_.runState != RunState::WaitingForModules)
        return;
    // The wait is over: Start runs as if pressed now.
    status_.runState = RunState::Loading;
    Start();
}

Supervisor::StartResult Supervisor::Start()
{
    if (running_)
        return StartResult::AlreadyRunning;
    if (WaitingForModules())
        return StartResult::Pending;
    // With no log file selected and no monthly switch, no file could take the records: Start
    // refuses and the run state stays as it was.
    if (!logFileSelected_ && !logFileIncrement_) {
        emit warning(QStringLiteral("Set log file or select 'Log File Auto Increment'"));
        return StartResult::NoLogFile;
    }
    setRunState(RunState::Loading);
    // A failure reaches the operator through the log's observer.
    if (!system_.LogFilePath().isEmpty())
        system_.OpenLog(system_.LogFilePath());
    // running_ is set before SampleTick, so a monthly switch in that first tick opens the month's
    // file at once. The cycle is asked for before the thread starts.
    running_ = true;
    sampleTimer_.start();
    SampleTick();
    comThread_.Start();
    setRunState(RunState::Running);
    emit runningChanged(true);
    return StartResult::Started;
}

void Supervisor::Stop()
{
    // Recorded before anything changes, so WasRunning() tells whether this Stop ended a running
    // system.
    wasRunning_ = running_;
    if (WaitingForModules())
        setRunState(RunState::Stopped);
    // A Stop while waiting for the modules ends here: running_ was never set, so there is no log
    // to close.
    if (!running_)
        return;
    running_ = false;
    sampleTimer_.stop();
    // Saving is shown while the log closes, then Stopped.
    setRunState(RunState::Saving);
    closeLog();
    setRunState(RunState::Stopped);
    emit runningChanged(false);
}

void Supervisor::HoldSampleTimer()
{
    if (running_)
        sampleTimer_.stop();
}

void Supervisor::ReleaseSampleTimer()
{
    if (running_)
        sampleTimer_.start();
}

QString Supervisor::MonthlyLogFile(const QDate &date) const
{
    // The month is not zero-padded: month 3 gives ZelvanorLog_<year>_3.zv4, not _03.
    return QDir(options_.programDir)
        .filePath(QStringLiteral("LogData/ZelvanorLog_%1_%2.zv4").arg(date.year()).arg(date.month()));
}

void Supervisor::reportSwitchProblem(const QString &message)
{
    if (message == switchProblem_)
        return;
    switchProblem_ = message;
    emit warning(message);
}

void Supervisor::monthlySwitch()
{
    const QDate today = options_.clock().date();
    // One number per month: December of year Y gives Y*12+12 and January of Y+1 gives Y*12+13, so
    // each change of month is seen. lastLogMonth_ stays the same on failure, so the next tick
    // tries again.
    const int month = today.year() * 12 + today.month();
    if (month == lastLogMonth_)
        return;
    const QString name = MonthlyLogFile(today);
    // A missing LogData folder is made; when that fails the cycles still run.
    if (const FileResult dir = EnsureDirectoryFor(name); !dir.ok) {
        reportSwitchProblem(dir.message);
        return;
    }
    // The month's file is made only where there is none: an existing one is continued, or
    // left as it is when it cannot be read and appended.
    if (const FileResult created = MeasuredLog::CreateEmpty(name, ExistingFile::Keep); created.ok) {
        // A fresh file: the open log is closed first, then the new one gets its header and is
        // opened when running_ is set.
        lastLogMonth_ = month;
        switchProblem_.clear();
        if (running_)
            closeLog();
        continueInNewLogFile(name);
    } else if (!QFileInfo::exists(name)) {
        reportSwitchProblem(created.message);
        return;
    } else if (const FileResult usable = MeasuredLog::CheckUsable(name); !usable.ok) {
        reportSwitchProblem(usable.message);
        return;
    } else {
        // The month's file already exists and can be read and appended, so the records go on in
        // it.
        lastLogMonth_ = month;
        switchProblem_.clear();
        useLogFile(name);
    }
    if (const auto stored = SetDefaultFile(DefaultFile::Log, name); !stored.ok)
        emit warning(stored.message);
    // Reached on either branch that took the file. The path becomes the default log file, and a
    // failure to store it is told but does not undo the switch.
    logFileSelected_ = true;
}

void Supervisor::SampleTick()
{
    if (logFileIncrement_)
        monthlySwitch();
    // Every tick asks for a cycle, whether or not the log file changed.
    comThread_.SetCycleDue();
    emit redrawGraphs();
}

void Supervisor::closeLog()
{
    // A system started without a log file yet has nothing to close; a failure reaches the
    // operator through the log's observer.
    if (system_.IsLogOpen())
        system_.CloseLog();
}

FileResult Supervisor::SelectLogFile(const QString &path)
{
    // An unusable file is refused before anything is closed, so the present log keeps going.
    if (FileResult usable = MeasuredLog::CheckUsable(path); !usable.ok) {
        emit warning(usable.message);
        return usable;
    }
    return useLogFile(path);
}

FileResult Supervisor::useLogFile(const QString &path)
{
    // The open log is closed before the path changes, so records written so far stay in the old
    // file; while stopped, the file is opened by the next Start.
    if (running_)
        closeLog();
    system_.SetLogFilePath(path);
    setLogFile(system_.LogFilePath());
    logFileSelected_ = true;
    if (running_)
        return system_.OpenLog(path);
    return FileResult::Success();
}

FileResult Supervisor::StartNewLogFile(const QString &path)
{
    if (running_)
        closeLog();
    // CreateLogFile makes the file at the path empty; a failure is returned before the path or the
    // status change.
    if (FileResult created = system_.CreateLogFile(path); !created.ok)
        return created;
    return continueInNewLogFile(path);
}

FileResult Supervisor::continueInNewLogFile(const QString &path)
{
    system_.SetLogFilePath(path);
    setLogFile(path);
    logFileSelected_ = true;
    // The header is written whether or not the system runs; only a running system opens the file
    // for records.
    if (FileResult header = system_.WriteLogHeader(); !header.ok)
        return header;
    if (running_)
        return system_.OpenLog(path);
    return FileResult::Success();
}

Supervisor::ChosenLogFile Supervisor::ChooseLogFile(const QString &path, LogFileChoice choice)
{
    ChosenLogFile chosen;
    // ok only says whether the file was taken; each failure was already told through warning().
    chosen.taken = (choice == LogFileChoice::New ? StartNewLogFile(path) : SelectLogFile(path)).ok;
    if (!chosen.taken)
        return chosen;
    // Kept where the options window keeps it, for the next start-up.
    if (const SettingsResult stored = SetDefaultFile(DefaultFile::Log, path); !stored.ok)
        chosen.message = stored.message;
    return chosen;
}

// ---- display bindings -----------------------------------------------------------------------

SettingsResult Supervisor::SetDefaultDisplaySettingsFile(const QString &path)
{
    return SetDefaultFile(DefaultFile::DisplaySettings, path);
}

FileResult Supervisor::LoadDisplaySettings()
{
    // Reads into display_ from the path set by StartUp or SetDisplaySettingsFile.
    return zelvanor::LoadDisplaySettings(displaySettingsFile_, display_);
}

FileResult Supervisor::SaveDisplaySettings()
{
    return zelvanor::SaveDisplaySettings(displaySettingsFile_, display_);
}

// ---- the model as the front ends read it ----------------------------------------------------

ChannelReading Supervisor::ReadChannel(std::uint16_t address, int position) const
{
    // Qualified, because inside the class the member of the same name would hide the free
    // function.
    return zelvanor::ReadChannel(system_, address, position);
}

std::vector<ChannelReading> Supervisor::CurrentValues(const std::vector<std::uint16_t> &addresses) const
{
    return ReadChannels(system_, addresses);
}

ChannelOwner Supervisor::OwnerOfChannel(std::uint16_t address) const
{
    return zelvanor::OwnerOfChannel(system_, address);
}

ChannelCatalogue Supervisor::Channels() const
{
    return CatalogueChannels(system_);
}

void Supervisor::CopyHistories(const std::vector<std::uint16_t> &addresses, HistorySnapshot &snapshot) const
{
    zelvanor::CopyHistories(system_, addresses, snapshot);
}

void Supervisor::ClearHistory()
{
    // Empties every channel's history through the model.
    system_.ClearAllHistory();
}

// ---- window placement -----------------------------------------------------------------------

QString Supervisor::DefaultSystemTable() const
{
    // The same key that DefaultFile::SystemTable stands for, read here directly.
    return settings_.ReadString(kOptions, QStringLiteral("SystemConfigFile"), QString());
}

SettingsResult Supervisor::SetDefaultSystemTable(const QString &path)
{
    return settings_.WriteString(kOptions, QStringLiteral("SystemConfigFile"), path);
}

WindowPlacement Supervisor::SavedWindowPlacement(const QString &window) const
{
    // Stored under the window's name, so each window gets back its own placement.
    return settings_.ReadWindowPlacement(window);
}

SettingsResult Supervisor::SaveWindowPlacement(const QString &window, const WindowPlacement &placement)
{
    return settings_.WriteWindowPlacement(window, placement);
}

} // namespace zelvanor
