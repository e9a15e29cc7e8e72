#include "supervisor/Supervisor.h"

#include "system/MeasuredLog.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace zelvanor {

Q_LOGGING_CATEGORY(lcSupervisor, "zelvanor.supervisor", QtInfoMsg)

namespace {

const QString kOptions = QStringLiteral("Options");

QString startedText(const QDateTime &t)
{
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(t.date().day())
        .arg(t.date().month())
        .arg(t.date().year())
        .arg(t.time().hour())
        .arg(t.time().minute(), 2, 10, QLatin1Char('0'));
}

} // namespace

LinkEnvironment SupervisorLinkEnvironment(const SettingsFile &settings, const BusPacing &pacing)
{
    LinkEnvironment e = LinkEnvironment::Default();
    e.pacing = pacing;
    e.resolvePort = [&settings](const QString &name) {
        PortConfig config = PortConfigFromSettings(settings, name);
        if (IsPseudoTerminalPath(config.devicePath))
            config.transmitterSwitch = TransmitterSwitch::None;
        return config;
    };
    return e;
}

Supervisor::Supervisor(SupervisorOptions options, QObject *parent)
    : QObject(parent), options_(std::move(options)), settings_(SettingsFile::PathIn(options_.programDir)),
      system_(SupervisorLinkEnvironment(settings_, options_.pacing)), loops_(system_), comThread_(system_)
{
    schedule_ = std::make_unique<TemperatureSchedule>(system_, options_.clock);
    schedule_->SetSampleTimerControl([this] { return running_; }, [this] { HoldSampleTimer(); },
                                     [this] { ReleaseSampleTimer(); });
    faultReport_ = std::make_unique<FaultMonitor>(MailSettings(settings_.Path()).Read());
    faultReport_->SetClock(options_.clock);
    publisher_ = std::make_unique<MqttPublisher>(ReadMqttSettings(settings_.Path()));

    comThread_.SetHooks(hooks());
    connect(&comThread_, &CycleThread::statusLetter, this,
            [this](QChar letter) { setPanel(kPanelCycleStep, QString(letter)); });
    connect(&comThread_, &CycleThread::uptimeChanged, this,
            [this](quint32 n) { setPanel(kPanelUptime, QStringLiteral("Uptime: %1").arg(n)); });
    connect(&comThread_, &CycleThread::connectsChanged, this,
            [this](quint32 n) { setPanel(kPanelConnects, QStringLiteral("Succes connect: %1").arg(n)); });
    connect(&comThread_, &CycleThread::valuesRefreshed, this, &Supervisor::valuesRefreshed);
    connect(&comThread_, &CycleThread::failureCountsChanged, this, &Supervisor::failureCountsChanged);

    system_.SetLogClock(options_.clock);
    system_.SetLogErrorObserver([this](const QString &message) {
        // Called on the thread that wrote; the operator hears of it on ours.
        QMetaObject::invokeMethod(
            this, [this, message] { emit warning(message); }, Qt::QueuedConnection);
    });
    system_.SetLogFileChangeObserver([this](const QString &path, const QString &message) {
        QMetaObject::invokeMethod(
            this,
            [this, path, message] {
                setPanel(kPanelLogFile, QStringLiteral("Log file: ") + path);
                emit information(message);
            },
            Qt::QueuedConnection);
    });

    sampleTimer_.setInterval(static_cast<int>(options_.samplePeriod.count()));
    connect(&sampleTimer_, &QTimer::timeout, this, &Supervisor::SampleTick);
    faultTimer_.setInterval(static_cast<int>(options_.faultCheckPeriod.count()));
    connect(&faultTimer_, &QTimer::timeout, this, [this] { faultReport_->Check(system_); });
    scheduleTimer_.setInterval(static_cast<int>(options_.schedulePeriod.count()));
    connect(&scheduleTimer_, &QTimer::timeout, this, [this] { schedule_->Tick(); });

    setPanel(kPanelLogFile, QStringLiteral("No log file selected"));
    setPanel(kPanelStarted, QStringLiteral("Started: ") + startedText(options_.clock()));
}

Supervisor::~Supervisor()
{
    Stop();
    comThread_.Terminate();
    publisher_->Stop();
}

CycleHooks Supervisor::hooks()
{
    CycleHooks h;
    h.runLoops = [this] { loops_.RunLoops(); };
    h.logEnabled = [this] { return logEnable_.load(); };
    h.appendLogRecord = [this] { system_.AppendLogRecord(); };
    // The cycle only copies the values; the publisher's thread does the rest.
    if (publisher_->Enabled())
        h.publishValues = [this] { publisher_->OfferSnapshot(TakeBuildingSnapshot(system_, loops_)); };
    return h;
}

void Supervisor::setPanel(int panel, const QString &text)
{
    if (panels_[panel] == text)
        return;
    panels_[panel] = text;
    emit statusPanelChanged(panel, text);
}

void Supervisor::reportFile(const FileResult &result)
{
    if (!result.ok)
        emit warning(result.message);
}

void Supervisor::SetFlags(bool autoLoad, bool autoStart, bool logEnable, bool logFileIncrement)
{
    autoLoad_ = autoLoad;
    autoStart_ = autoStart;
    logEnable_ = logEnable;
    logFileIncrement_ = logFileIncrement;
}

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
    system_.SelectPort(settings_.ReadComIndex());
    SystemModel::PortSession port(system_);
    if (port.IsOpen()) {
        setPanel(kPanelPort, system_.PortName());
        setPanel(kPanelBaud, QStringLiteral("%1 baud/s").arg(system_.BaudRate()));
        portError_.clear();
    } else {
        portError_ = QStringLiteral("%1: %2").arg(system_.PortName(), system_.LastPortOpenResult().message);
        setPanel(kPanelBaud, QStringLiteral("Error"));
        qCWarning(lcSupervisor).noquote()
            << "port" << system_.PortName() << "did not open:" << system_.LastPortOpenResult().message;
    }
}

void Supervisor::StartUp()
{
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
    const QString displayPath = settings_.ReadString(kOptions, QStringLiteral("DisplaySettingsFile"), QString());
    faultTimer_.start();
    scheduleTimer_.start();
    startPublisher();
    if (!autoLoad_)
        return;
    if (!displayPath.isEmpty())
        reportFile(LoadDisplaySettings(displayPath, display_));
    if (!autoStart_)
        return;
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
    startPending_ = true;
    setPanel(kPanelRunState, QStringLiteral("Loading"));
    emit waitingForModules(options_.autoStartWait);
    QTimer::singleShot(options_.autoStartWait, this, &Supervisor::finishAutoStart);
}

void Supervisor::startPublisher()
{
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
    if (!startPending_)
        return;
    startPending_ = false;
    Start();
}

Supervisor::StartResult Supervisor::Start()
{
    if (running_)
        return StartResult::AlreadyRunning;
    if (startPending_)
        return StartResult::Pending;
    if (!logFileSelected_ && !logFileIncrement_) {
        emit warning(QStringLiteral("Set log file or select 'Log File Auto Increment'"));
        return StartResult::NoLogFile;
    }
    setPanel(kPanelRunState, QStringLiteral("Loading"));
    // A failure reaches the operator through the log's observer.
    if (!system_.LogFilePath().isEmpty())
        system_.OpenLog(system_.LogFilePath());
    running_ = true;
    sampleTimer_.start();
    SampleTick();
    comThread_.Start();
    setPanel(kPanelRunState, QStringLiteral("Running"));
    emit runningChanged(true);
    return StartResult::Started;
}

void Supervisor::Stop()
{
    wasRunning_ = running_;
    if (startPending_) {
        startPending_ = false;
        setPanel(kPanelRunState, QStringLiteral("Stopped"));
    }
    if (!running_)
        return;
    running_ = false;
    sampleTimer_.stop();
    setPanel(kPanelRunState, QStringLiteral("Saving"));
    closeLog();
    setPanel(kPanelRunState, QStringLiteral("Stopped"));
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
        lastLogMonth_ = month;
        switchProblem_.clear();
        useLogFile(name);
    }
    if (const auto stored = settings_.WriteString(kOptions, QStringLiteral("LogFile"), name); !stored.ok)
        emit warning(stored.message);
    logFileSelected_ = true;
}

void Supervisor::SampleTick()
{
    if (logFileIncrement_)
        monthlySwitch();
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
    if (FileResult usable = MeasuredLog::CheckUsable(path); !usable.ok) {
        emit warning(usable.message);
        return usable;
    }
    return useLogFile(path);
}

FileResult Supervisor::useLogFile(const QString &path)
{
    if (running_)
        closeLog();
    system_.SetLogFilePath(path);
    setPanel(kPanelLogFile, QStringLiteral("Log file: ") + system_.LogFilePath());
    logFileSelected_ = true;
    if (running_)
        return system_.OpenLog(path);
    return FileResult::Success();
}

FileResult Supervisor::StartNewLogFile(const QString &path)
{
    if (running_)
        closeLog();
    if (FileResult created = system_.CreateLogFile(path); !created.ok)
        return created;
    return continueInNewLogFile(path);
}

FileResult Supervisor::continueInNewLogFile(const QString &path)
{
    system_.SetLogFilePath(path);
    setPanel(kPanelLogFile, QStringLiteral("Log file: ") + path);
    logFileSelected_ = true;
    if (FileResult header = system_.WriteLogHeader(); !header.ok)
        return header;
    if (running_)
        return system_.OpenLog(path);
    return FileResult::Success();
}

} // namespace zelvanor
