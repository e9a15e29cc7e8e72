// Supervisor: the run-time core that both front ends share. It owns the system model,
// the loop table, the weekly schedule, the fault monitor and the communication thread,
// and carries the run control: start-up loading, Start, Stop, the sample tick with the
// monthly log switch. The windows and the headless program only watch its signals and
// call it. Lives on the thread that runs its event loop (the GUI or the headless main
// thread); the communication thread reports to it through queued signals.
#pragma once

#include "bus/SerialPortList.h"
#include "fault/FaultMonitor.h"
#include "fault/MailSettings.h"
#include "publish/MqttPublisher.h"
#include "regulation/LoopTable.h"
#include "schedule/TemperatureSchedule.h"
#include "settings/SettingsFile.h"
#include "supervisor/AccessControl.h"
#include "supervisor/ChannelViews.h"
#include "supervisor/DefaultFile.h"
#include "supervisor/RoomTemperatureRow.h"
#include "supervisor/ServiceSession.h"
#include "supervisor/SetValueRow.h"
#include "supervisor/SupervisorStatus.h"
#include "system/CycleThread.h"
#include "system/DayNight.h"
#include "system/DisplaySettings.h"
#include "system/SystemModel.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace zelvanor {

namespace test {
class SupervisorProbe;
}

struct SupervisorOptions {
    QString programDir;                             // Zelvanor.ini and LogData live here
    std::chrono::milliseconds samplePeriod{60000};  // the sample timer
    std::chrono::milliseconds autoStartWait{10000}; // after the start-application broadcast
    std::chrono::milliseconds faultCheckPeriod{60000};
    std::chrono::milliseconds schedulePeriod{15000};
    BusPacing pacing; // the protocol's pauses
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};

class Supervisor : public QObject {
    Q_OBJECT
public:
    // Pending: the modules are still being given their time to start (AutoStart); the
    // system starts when that wait is over.
    enum class StartResult { Started, AlreadyRunning, NoLogFile, Pending };

    explicit Supervisor(SupervisorOptions options, QObject *parent = nullptr);
    ~Supervisor() override;

    // Zelvanor.ini and LogData live here.
    const QString &ProgramDir() const { return options_.programDir; }

    // The display bindings (current-value slots, graph lines) the windows edit and both
    // front ends show. Main thread only.
    DisplaySettings &Display() { return display_; }
    const DisplaySettings &Display() const { return display_; }
    // Where "Load settings", "Save settings" and the start-up read and write the display
    // bindings; StartUp takes it from the settings file.
    const QString &DisplaySettingsFile() const { return displaySettingsFile_; }
    void SetDisplaySettingsFile(const QString &path) { displaySettingsFile_ = path; }
    // Takes the file and keeps it in the settings file as the one StartUp loads.
    SettingsResult SetDefaultDisplaySettingsFile(const QString &path);
    // Load and save the display bindings at DisplaySettingsFile(); a failure is the result's
    // message and is not told through warning().
    FileResult LoadDisplaySettings();
    FileResult SaveDisplaySettings();

    // The model as the front ends read it; each call takes the model lock for one view.
    ChannelReading ReadChannel(std::uint16_t address, int position = 0) const;
    // The newest values of the channels, from one view of the model.
    std::vector<ChannelReading> CurrentValues(const std::vector<std::uint16_t> &addresses) const;
    ChannelOwner OwnerOfChannel(std::uint16_t address) const;
    ChannelCatalogue Channels() const;
    // The histories of the channels (0: none) from one hold of the model lock.
    void CopyHistories(const std::vector<std::uint16_t> &addresses, HistorySnapshot &snapshot) const;
    // Clears the history of every channel.
    void ClearHistory();

    // The service tool: its hold on the bus and the device table it edits. Main thread.
    ServiceSession &Service() { return *service_; }
    // True while the communication thread runs a cycle (the service window waits for it).
    bool CycleInProgress() const { return system_.CycleBusy(); }
    // The system table StartUp loads, and the service tool's choice of another one, kept
    // in the settings file.
    QString DefaultSystemTable() const;
    SettingsResult SetDefaultSystemTable(const QString &path);

    // Where a window was and how big, kept in the settings file under the window's name.
    WindowPlacement SavedWindowPlacement(const QString &window) const;
    SettingsResult SaveWindowPlacement(const QString &window, const WindowPlacement &placement);

    // The regulation loops. Each call takes the model lock, so that an edit reaches a loop
    // between two regulation passes, never in the middle of one.
    int LoopCount() const;
    QStringList LoopNames() const;
    // A copy of the loop at index, with what its last step computed; a default loop for an
    // index outside the table.
    Regulator Loop(int index) const;
    // False for an index outside the table. edit must not take the bus lock.
    bool EditLoop(int index, const std::function<void(Regulator &)> &edit);
    // The table becomes one default loop.
    void NewLoops();
    // Appends a default loop; returns its index.
    int AddLoop();
    // Refuses the last loop and an index outside the table.
    bool DeleteLoop(int index);
    // A file that is not good as a whole leaves the table as it was.
    FileResult LoadLoops(const QString &path);
    FileResult SaveLoops(const QString &path) const;

    // The set values and linking variables, from one view of the model.
    std::vector<SetValueRow> SetValueRows() const;
    // False for a row outside the table.
    bool WriteSetValue(int row, const QString &name, double day, double night);
    bool WriteSetValueControl(int row, std::uint16_t channel, bool invert);
    // Keeps the row's control channel.
    bool WriteSetValueInvert(int row, bool invert);
    void AddSetValue();
    // Refuses the last set value and a row outside the table.
    bool DeleteSetValue(int row);
    // The table becomes one default set value.
    void NewSetValues();
    FileResult LoadSetValues(const QString &path);
    FileResult SaveSetValues(const QString &path) const;

    // The room temperature table and the weekly day/night schedule.
    std::vector<RoomTemperatureRow> RoomTemperatureRows() const;
    // Rebuilds the table from the found room units' newest set temperatures.
    void ReloadRoomTemperatures();
    // The typed text of a row's day or night set temperature; false for a row outside the
    // table. StoreSetTemperatures hands it to the room unit.
    bool SetRoomTemperatureText(int row, DayNight which, const QString &text);
    bool SetPowerSaveChannel(int row, std::uint16_t channel);
    bool SetPowerSaveInvert(int row, bool invert);
    // Every row's day and night set temperature into its room unit, after any running cycle.
    void StoreSetTemperatures();
    // index 2 * day + 0 is the day-mode start, 2 * day + 1 the night-mode start of day
    // 0 = Monday .. 6 = Sunday, "HH:MM". A changed time of today counts from the next tick.
    QString ScheduleText(int index) const;
    bool SetScheduleText(int index, const QString &text);
    bool ScheduleAutomatic() const;
    void SetScheduleAutomatic(bool automatic);
    // The operator's switch of every room unit and set value to day or night now.
    void SwitchDayNight(DayNight mode);
    // The mode as the last schedule tick or switch found it.
    DayNight ShownDayNight() const;
    // A file for another number of room units brings only its schedule; a file that cannot
    // be read or is too short changes nothing and says why.
    FileResult LoadRoomTemperatures(const QString &path);
    FileResult SaveRoomTemperatures(const QString &path) const;

    // Stops the system and ends the communication thread for good: the program is ending.
    // The one place that ends the thread; calling it again does nothing.
    void ShutDown();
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
    bool WaitingForModules() const { return status_.runState == RunState::WaitingForModules; }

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
    // The operator's choice of a log file (an existing one, or a new one made empty): taken as
    // above and, once taken, kept in the settings file as the log file. A failure to keep it
    // is the result's message; a file that was not taken was told through warning().
    enum class LogFileChoice { Existing, New };
    struct ChosenLogFile {
        bool taken = false;
        QString message; // why the choice could not be kept in the settings file
    };
    ChosenLogFile ChooseLogFile(const QString &path, LogFileChoice choice);
    bool LogFileSelected() const { return logFileSelected_; }
    // The monthly log file of a date: LogData/ZelvanorLog_<year>_<month>.zv4.
    QString MonthlyLogFile(const QDate &date) const;

    // The [Options] flags; the options window sets them again when it closes.
    bool AutoLoad() const { return autoLoad_; }
    bool AutoStart() const { return autoStart_; }
    bool LogEnable() const { return logEnable_.load(); }
    bool LogFileIncrement() const { return logFileIncrement_; }
    void SetFlags(bool autoLoad, bool autoStart, bool logEnable, bool logFileIncrement);

    // The port, the counters, the run state, the cycle step, the log file and the start time;
    // each part's signal below tells of its changes.
    const SupervisorStatus &Status() const { return status_; }

    // Keeps the sample timer from requesting a cycle (set temperatures being stored).
    void HoldSampleTimer();
    void ReleaseSampleTimer();

    // ---- access, and the settings the options and fault report windows keep ----------------
    // (SupervisorSettings.cpp)
    AccessControl &Access() { return *access_; }

    // The default files: the one writer of their path keys. Setting one tells defaultFileChanged.
    QString DefaultFilePath(DefaultFile file) const;
    SettingsResult SetDefaultFile(DefaultFile file, const QString &path);
    // The operator chose the file in the options window: its owner takes it first (the log
    // file is selected, a refusal told through warning() and the result; the display settings
    // file is taken as DisplaySettingsFile()), then it becomes the default.
    FileResult ChooseDefaultFile(DefaultFile file, const QString &path);

    // The four start-up flags, kept in the settings file and taken by the run control.
    struct StartupFlags {
        bool autoLoad = false;
        bool autoStart = false;
        bool logEnable = false;
        bool logFileIncrement = false;
    };
    StartupFlags Flags() const { return {autoLoad_, autoStart_, logEnable_.load(), logFileIncrement_}; }
    SettingsResult StoreFlags(const StartupFlags &flags);

    // The serial port: [Options] COM, 0 = "COM1" .. 8 = "COM9".
    int ComIndex() const { return settings_.ReadComIndex(); }
    // Selects the port, tries it and keeps the choice. While the system runs, the cycle in
    // progress keeps its port: the new one is used, and tried, from the next cycle on.
    SettingsResult ChoosePort(int index);
    bool PortTryPending() const { return portTryPending_; }
    // The device a port name maps to ([Ports] COMn) and how the transmitter is switched
    // ([Ports] TransmitterSwitch); a change is used from the port's next opening.
    QString PortDevice(int index) const;
    SettingsResult MapPort(int index, const QString &devicePath);
    TransmitterSwitch PortTransmitterSwitch() const;
    SettingsResult SetPortTransmitterSwitch(TransmitterSwitch choice);
    std::vector<SerialPortEntry> SystemSerialPorts() const { return ListSerialPorts(); }

    // The fault monitor as the fault report window shows it (its state, last mail, timeouts
    // and signals); it is changed only through the operations below.
    const FaultMonitor &FaultReport() const { return *faultReport_; }
    // The settings of the window's two groups, all applied at once.
    struct FaultReportSettings {
        QString host;
        QString destination;
        QString subject;
        QString sampleLimitText; // not a whole number: the limit is 10
        bool timeoutReport = false;
        bool check = true;
    };
    FaultReportSettings CurrentFaultReportSettings() const;
    void SetFaultReportSettings(const FaultReportSettings &settings);
    // The test mail leaves on the monitor's own thread; its outcome comes with mailFinished.
    void SendTestMail();
    void ResetFault();
    // The fault report settings file (.zv7): read into the monitor (a short file is refused
    // whole), or written with the module counts of the system.
    FileResult ReadFaultReportSettings(const QString &path);
    FileResult SaveFaultReportSettings(const QString &path) const;
    // The mail account: server defaults in the settings file, the login in the secrets file.
    // A stored account is what the fault monitor sends with from then on.
    MailAccount MailAccountSettings() const;
    // keepPassword: the stored password stays (the window never reads it back).
    SettingsResult StoreMailAccount(MailAccount account, bool keepPassword);

signals:
    // A default file's path key changed (from any window, or the monthly log switch).
    void defaultFileChanged(zelvanor::DefaultFile file, const QString &path);
    void portChanged(const zelvanor::PortStatus &port);
    void countersChanged(const zelvanor::CycleCounters &counters);
    void runStateChanged(zelvanor::RunState state);
    void cycleStepChanged(zelvanor::CycleStep step);
    // The log file the records go to; empty for none.
    void logFileChanged(const QString &path);
    // A message for the operator: a warning box in the windows, a log line headless.
    void warning(const QString &text);
    void information(const QString &text);
    void redrawGraphs();
    void valuesRefreshed();
    void failureCountsChanged();
    void runningChanged(bool running);
    // The modules were told to start their applications; Start follows after this time.
    void waitingForModules(std::chrono::milliseconds wait);
    // The schedule looked at the day/night mode again (each tick and switch), changed or not.
    void dayNightShown(zelvanor::DayNight mode);

private:
    // Tests set up the model and count cycles through it; no front end can.
    friend class test::SupervisorProbe;

    void setPort(const PortStatus &port);
    void setCounters(const CycleCounters &counters);
    void setRunState(RunState state);
    void setCycleStep(CycleStep step);
    void setLogFile(const QString &path);
    void loadDefaults();
    void showPort();
    void tryPort();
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
    std::unique_ptr<ServiceSession> service_; // ends before the model
    LoopTable loops_;
    std::unique_ptr<TemperatureSchedule> schedule_;
    std::unique_ptr<FaultMonitor> faultReport_;
    std::unique_ptr<AccessControl> access_;
    CycleThread comThread_;
    std::unique_ptr<MqttPublisher> publisher_; // after the model and the loops it reads
    DisplaySettings display_;
    QString displaySettingsFile_;
    QTimer sampleTimer_;
    QTimer faultTimer_;
    QTimer scheduleTimer_;
    SupervisorStatus status_;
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
    bool shutDown_ = false;
    bool portTryPending_ = false; // a port chosen while running is tried after the cycle
    QString tableFailure_;        // why the default system table did not load
    SettingsFileCheck settingsCheck_;
};

// Port configuration of an operator's port name from the settings file.
LinkEnvironment SupervisorLinkEnvironment(const SettingsFile &settings, const BusPacing &pacing);

} // namespace zelvanor
