// MainWindow: the main window: the menus, the status bar, the five history graphs and the
// thirteen current values, as a view over the supervisor, which runs the system whatever
// the window does. GUI thread only; the supervisor's signals arrive on it.
#pragma once

#include "common/FileResult.h"
#include "publish/MqttStatus.h"
#include "supervisor/ChannelViews.h"
#include "system/DisplaySettings.h"
#include "ui/OperatorDialogs.h"

#include <QDateTime>
#include <QMainWindow>
#include <QMessageBox>

#include <array>
#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace zelvanor {

class ChannelPicker;
class FaultReportWindow;
class GraphPanel;
class LogViewerWindow;
class OptionsWindow;
class PasswordWindow;
class RegulationWindow;
class RoomTemperaturesWindow;
class ServiceWindow;
class SetValuesWindow;
class Supervisor;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kSlots = DisplaySettings::kSlots;
    static constexpr int kGraphs = DisplaySettings::kGraphs;
    // The status bar's panels, left to right.
    enum class StatusPanel { Port, BaudRate, LogFile, Uptime, Connects, Started, RunState, CycleStep };
    static constexpr int kPanels = 8;

    // How the window asks the operator. Tests put their own in place so that no box waits
    // for a click.
    // The other windows the main window opens ask the operator the same way.
    using MessageFunction = zelvanor::MessageFunction;
    using FileDialogKind = zelvanor::FileDialogKind;
    using FileDialogFunction = zelvanor::FileDialogFunction;

    explicit MainWindow(Supervisor &supervisor, QWidget *parent = nullptr);
    ~MainWindow() override;

    void SetMessageFunction(MessageFunction function);
    void SetFileDialogFunction(FileDialogFunction function);
    // Where "now" comes from for the time of a graph point.
    void SetClock(std::function<QDateTime()> clock);

    // The start-up steps; runs once, at the first showing of the window.
    void FormActivate();

    // Menu handlers.
    void Loadsettings1Click();
    void Savesettings1Click();
    void Useasdefault1Click();
    void Start1Click();
    void Stop1Click();
    void DeleteData1Click();
    void Exit1Click();
    // "Servis" -> "Náhled" (view mode) or "Editace": Stop, then the service window.
    void ServisModeClick(bool viewMode);
    void Newlogfile1Click();
    void Loadlogfile1Click();
    void Interpretloggeddata1Click();
    void WidthClick(int width);
    // Double click on the field of slot 0..12.
    void ValueDblClick(int slot);
    // "Select" of line 0..4 of graph 0..4.
    void SelectClick(int graph, int line);

    // Operations other windows use.
    FileResult SelectLogFile(const QString &path);
    FileResult StartNewLogFile(const QString &path);
    void SetDisplaySettingsPath(const QString &path);
    QString DisplaySettingsPath() const;
    FileResult LoadDisplaySettings();
    FileResult SaveDisplaySettings();
    void RefreshCurrentValues();
    void ShowSlotValues();
    void FillChannelPicker();
    void RedrawGraphs();
    void SetLineWidth(int width);
    // Time and date of the sample at a history position into graph 0..4, taking the
    // sample as position minutes old.
    void ShowPointTime(int position, int graph);
    // The four edit items stay disabled while locked (the password window unlocks them).
    void SetAccessLocked(bool locked);
    bool AccessLocked() const { return accessLocked_; }

    // The controls, for the windows that work with this one and for tests.
    QLabel *PanelLabel(StatusPanel panel) const { return panels_[static_cast<int>(panel)]; }
    QLabel *MqttPanel() const { return mqttPanel_; } // null unless [MQTT] Enabled
    QLabel *ValueLabel(int slot) const { return valueLabels_[slot]; }
    QLineEdit *ValueField(int slot) const { return valueFields_[slot]; }
    ChannelPicker *Picker() const { return picker_; }
    ServiceWindow *Service() const { return serviceWindow_; }
    GraphPanel *Graph(int graph) const { return graphs_[graph]; }
    QGroupBox *HistoryGroup() const { return historyGroup_; }
    OptionsWindow *Options() const { return options_; }
    PasswordWindow *PasswordEntry() const { return password_; }
    FaultReportWindow *FaultReport() const { return faultReport_; }
    LogViewerWindow *LogViewer() const { return logViewer_; }
    RegulationWindow *Regulation() const { return regulation_; }
    SetValuesWindow *SetValues() const { return setValues_; }
    RoomTemperaturesWindow *RoomTemperatures() const { return temperatures_; }
    // A menu item by its name ("Start1", "Width3", "ServisModeEdit", ...).
    QAction *MenuAction(const QString &name) const;
    int LineWidth() const { return lineWidth_; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildStatusBar();
    void buildHistoryGroup(QWidget *central);
    void buildValuesGroup(QWidget *central);
    void connectSupervisor();
    QAction *addItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut = {});
    void markUnavailable(QAction *action, const QString &window);
    void openWindow(QWidget *window);
    OperatorDialogs dialogs() const { return {message_, fileDialog_}; }
    void showPanel(StatusPanel panel, const QString &text);
    void showPort();
    void showCounters();
    void showLogFile();
    void showMqtt(const MqttStatus &status);
    void onPointClicked(int graph, int line, int position);
    void reportFailure(const FileResult &result);
    QString askFile(FileDialogKind kind, const QString &filter, const QString &suffix);
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

    Supervisor &supervisor_;
    MessageFunction message_;
    FileDialogFunction fileDialog_;
    std::function<QDateTime()> clock_;
    bool firstActivation_ = true;
    bool accessLocked_ = true;
    int lineWidth_ = 2;

    std::array<QLabel *, kPanels> panels_{};
    QLabel *mqttPanel_ = nullptr; // only while [MQTT] Enabled is set
    std::array<QLabel *, kSlots> valueLabels_{};
    std::array<QLineEdit *, kSlots> valueFields_{};
    std::array<GraphPanel *, kGraphs> graphs_{};
    QGroupBox *historyGroup_ = nullptr;
    QGroupBox *valuesGroup_ = nullptr;
    ChannelPicker *picker_ = nullptr;
    OptionsWindow *options_ = nullptr;
    PasswordWindow *password_ = nullptr;
    FaultReportWindow *faultReport_ = nullptr;
    ServiceWindow *serviceWindow_ = nullptr;
    LogViewerWindow *logViewer_ = nullptr;
    RegulationWindow *regulation_ = nullptr;
    SetValuesWindow *setValues_ = nullptr;
    RoomTemperaturesWindow *temperatures_ = nullptr;
    QActionGroup *widthGroup_ = nullptr;
    std::array<QAction *, 4> lockedItems_{};
    // The histories of all 25 lines as the last redraw copied them.
    HistorySnapshot snapshot_;
};

} // namespace zelvanor
