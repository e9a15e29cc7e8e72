// Supervisor: the run-time core that both front ends share. It owns the system model,
// the loop table, the weekly schedule, the fault monitor and the communication thread,
// and carries the run control: start-up loading, Start, Stop, the sample tick with the
// monthly log switch. The windows and the headless program only watch its signals and
// call it. Lives on the thread that runs its event loop (the GUI or the headless main
// thread); the communication thread reports to it through queued signals.
#pragma once

#include "fault/FaultMonitor.h"
#include "fault/MailSettings.h"
#include "publish/MqttPublisher.h"
#include "regulation/LoopTable.h"
#include "schedule/TemperatureSchedule.h"
#include "settings/SettingsFile.h"
#include "system/CycleThread.h"
#include "system/DisplaySettings.h"
#include "system/SystemModel.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace zelvanor {

struct SupervisorOptions {
    QString programDir;                             // Zelvanor.ini and LogData live here
    std::chrono::milliseconds samplePeriod{60000};  // the sample timer
    std::chrono::milliseconds autoStartWait{10000}; // after the start-application broadcast
    std::chrono::milliseconds faultCheckPeriod{60000};
    std::chrono::milliseconds schedulePeriod{15000};
    BusPacing pacing; // the protocol's pauses
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};

// The texts of the eight status panels, numbered as the main window shows them.
enum StatusPanel {
    kPanelPort = 0,
    kPanelBaud = 1,
    kPanelLogFile = 2,
    kPanelUptime = 3,
    kPanelConnects = 4,
    kPanelStarted = 5,
    kPanelRunState = 6,
    kPanelCycleStep = 7,
};

class Supervisor : public QObject {
    Q_OBJECT
public:
    // Pending: the modules are still being given their time to start (AutoStart); the
    // system starts when that wait is over.
    enum class StartResult { Started, AlreadyRunning, NoLogFile, Pending };

    explicit Supervisor(SupervisorOptions options, QObject *parent = nullptr);
    ~Supervisor() override;

    SystemModel &System() { return system_; }
    LoopTable &Loops() { return loops_; }
    TemperatureSchedule &Schedule() { return *schedule_; }
    FaultMonitor &FaultReport() { return *faultReport_; }
    CycleThread &ComThread() { return comThread_; }
    SettingsFile &Settings() { return settings_; }
    const QString &ProgramDir() const { return options_.programDir; }
    DisplaySettings &Display() { return display_; }
    // The building's values over MQTT ([MQTT] in the settings file); started by StartUp.
    MqttPublisher &Publisher() { return *publisher_; }

    // The start-up steps of the first activation: default files per AutoLoad (system
    // table first), the port, the display settings, and per AutoStart the broadcast,
    // the wait and Start (the wait runs on the event loop; nothing blocks). AutoStart
    // does not start a system whose system table did not load.
    void StartUp();
    // The settings file as StartUp found it.
    const SettingsFileCheck &SettingsFileState() const { return settingsCheck_; }
    // True from the start-application broadcast until the system starts or Stop.
    bool WaitingForModules() const { return startPending_; }

    StartResult Start();
    void Stop();
    bool Running() const { return running_; }
    bool WasRunning() const { return wasRunning_; }
    void SampleTick();
    // The log-file operations report every failure through warning(); the result only says
    // whether the file was taken. A file that cannot be read and appended is refused and the
    // present log stays; StartNewLogFile replaces a file at the path (the operator's choice).
    FileResult SelectLogFile(const QString &path);
    FileResult StartNewLogFile(const QString &path);
    bool LogFileSelected() const { return logFileSelected_; }
    // The monthly log file of a date: LogData/ZelvanorLog_<year>_<month>.zv4.
    QString MonthlyLogFile(const QDate &date) const;

    // The [Options] flags; the options window sets them again when it closes.
    bool AutoLoad() const { return autoLoad_; }
    bool AutoStart() const { return autoStart_; }
    bool LogEnable() const { return logEnable_.load(); }
    bool LogFileIncrement() const { return logFileIncrement_; }
    void SetFlags(bool autoLoad, bool autoStart, bool logEnable, bool logFileIncrement);

    QString PanelText(int panel) const { return panels_[panel]; }
    // Why the port did not open at start-up; empty when it did.
    QString PortError() const { return portError_; }

    // Keeps the sample timer from requesting a cycle (set temperatures being stored).
    void HoldSampleTimer();
    void ReleaseSampleTimer();

signals:
    void statusPanelChanged(int panel, const QString &text);
    // A message for the operator: a warning box in the windows, a log line headless.
    void warning(const QString &text);
    void information(const QString &text);
    void redrawGraphs();
    void valuesRefreshed();
    void failureCountsChanged();
    void runningChanged(bool running);
    // The modules were told to start their applications; Start follows after this time.
    void waitingForModules(std::chrono::milliseconds wait);

private:
    void setPanel(int panel, const QString &text);
    void loadDefaults();
    void showPort();
    void finishAutoStart();
    void startPublisher();
    void reportFile(const FileResult &result);
    void closeLog();
    void monthlySwitch();
    // A problem of the monthly switch, told once until the switch succeeds or the problem
    // changes (the next tick tries again).
    void reportSwitchProblem(const QString &message);
    // The steps of SelectLogFile once the file is known to be usable.
    FileResult useLogFile(const QString &path);
    // The steps of StartNewLogFile once the empty file is there.
    FileResult continueInNewLogFile(const QString &path);
    CycleHooks hooks();

    SupervisorOptions options_;
    SettingsFile settings_;
    SystemModel system_;
    LoopTable loops_;
    std::unique_ptr<TemperatureSchedule> schedule_;
    std::unique_ptr<FaultMonitor> faultReport_;
    CycleThread comThread_;
    std::unique_ptr<MqttPublisher> publisher_; // after the model and the loops it reads
    DisplaySettings display_;
    QTimer sampleTimer_;
    QTimer faultTimer_;
    QTimer scheduleTimer_;
    QString panels_[8];
    QString portError_;
    bool running_ = false;
    bool wasRunning_ = false;
    bool logFileSelected_ = false;
    int lastLogMonth_ = -1; // year * 12 + month of the file the monthly switch chose last
    QString switchProblem_; // the problem of the monthly switch told last
    bool autoLoad_ = false;
    bool autoStart_ = false;
    std::atomic<bool> logEnable_{false};
    bool logFileIncrement_ = false;
    bool startedUp_ = false;
    bool startPending_ = false; // a Start waits for the modules' start-up time
    QString tableFailure_;      // why the default system table did not load
    SettingsFileCheck settingsCheck_;
};

// Port configuration of an operator's port name from the settings file.
LinkEnvironment SupervisorLinkEnvironment(const SettingsFile &settings, const BusPacing &pacing);

} // namespace zelvanor
