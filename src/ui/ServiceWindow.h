// ServiceWindow: the technician's tool, "Zelvanor SYSTEM SERVICE": the device table and the
// channel names, the system table file, the bus operations on one module or all, firmware
// programming and the safety values. A view over the system model; its bus work runs on
// the service session's worker, so the window stays responsive and shows what the bus is
// doing. GUI thread only.
#pragma once

#include "supervisor/ServiceSession.h"

#include <QDialog>
#include <QMessageBox>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace zelvanor {

class BusMonitorPanel;
class SafetyPanel;
class Supervisor;
class SystemModel;

class ServiceWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHeaderRows = 2;
    static constexpr int kNameRows = 22;

    using MessageFunction = std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString &text,
                                                                      QMessageBox::StandardButtons buttons)>;
    enum class FileDialogKind { OpenTable, SaveTable, OpenImage };
    // The chosen path, or an empty text when the dialog was cancelled.
    using FileDialogFunction = std::function<QString(FileDialogKind kind)>;

    explicit ServiceWindow(Supervisor &supervisor, QWidget *parent = nullptr);
    ~ServiceWindow() override;

    void SetMessageFunction(MessageFunction function);
    void SetFileDialogFunction(FileDialogFunction function);

    // Activation: view or edit mode, the headers; the session takes the port. Shows the
    // window modally and returns at once; finished() tells when it has closed.
    void Open(bool viewMode);
    bool ViewMode() const { return viewMode_; }
    // True while a bus operation runs.
    bool Busy() const { return busy_; }
    // False until the session has taken the port (opened or not).
    bool PortTaken() const { return portTaken_; }

    // Operations of the window that the rest of the program calls.
    void SetDefaultTablePath(const QString &path);
    QString DefaultTablePath() const { return defaultTablePath_; }
    void ShowFailureCounts();

    // The table.
    void RefreshTables();
    void ClearTables();
    void LoadTableFile(const QString &path);
    bool ApplyTableEdits();
    bool SaveTableAs();
    void SelectRow(int row);
    int SelectedIndex() const;

    // Menu handlers, by the names the menu items carry.
    void Loadall1Click();
    void LoadChannels1Click();
    void Save1Click();
    void Useasdefault1Click();
    void Exit1Click();
    void Delete1Click();
    void Copy1Click();
    void Paste1Click();
    void Checkstatus1Click();
    void Checkstatus2Click();
    void GetSWversion1Click();
    void GetSWversion2Click();
    void Runapplication1Click();
    void Runapplication2Click();
    void Enterservismode1Click();
    void Enterservismode2Click();
    void Programselected1Click();
    void Programall1Click();
    void ScanbusClick();
    void SetSafetyValues1Click();
    void SetSafetyValues2Click();
    void GetSafetyValues1Click();
    void GetSafetyValues2Click();
    void ServoSwBrowseButtonClick();
    void OvlSwBrowseButtonClick();
    // Stops a scan or a status sweep.
    void CancelClick();

    // The controls, for tests.
    QTableWidget *AddressGrid() const { return addressGrid_; }
    QTableWidget *NamesGrid() const { return namesGrid_; }
    QLabel *DeviceLabel() const { return deviceLabel_; }
    QProgressBar *ProgressBar() const { return progressBar_; }
    QPushButton *CancelButton() const { return cancelButton_; }
    SafetyPanel *Safety() const { return safety_; }
    BusMonitorPanel *Monitor() const { return monitor_; }
    QLineEdit *PowerModuleImageEdit() const { return servoEdit_; }
    QLineEdit *RoomUnitImageEdit() const { return ovlEdit_; }
    QAction *MenuAction(const QString &name) const;
    QString CellText(int row, int column) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

private:
    void buildMenus(QMenuBar *bar);
    void buildGrids();
    void buildStatusAndPaths(QWidget *parent);
    QAction *addItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut = {});
    void writeHeaders();
    void applyMode();
    void setCell(int row, int column, const QString &text);
    QString serialText(int deviceIndex) const;
    void addressGridEdited(int row, int column);
    void namesGridEdited(int row, int column);
    void currentCellChanged();
    void storeSafetyControls();
    void showSafetyOf(int powerIndex);
    void syncWithModel();
    void endSession();
    void savePlacement();
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

    // Bus work: job runs on the worker, then done on this thread. The window is busy from
    // the start to the end of done; cancellable jobs show the cancel button.
    enum class Interrupt { Cancellable, EndsWithWindow, NotInterruptible };
    void runOnBus(ServiceSession::Job job, std::function<void()> done, Interrupt interrupt = Interrupt::EndsWithWindow);
    // Runs f on this thread, queued from the worker.
    void post(std::function<void()> f);
    void setBusy(bool busy, Interrupt interrupt = Interrupt::EndsWithWindow);
    // A found device selected, else the "Select device" box and false.
    bool checkSelectedDevice(int &index);
    void showStatus(int row, int status, bool withBox);
    void showSafetyResult(int powerIndex, bool ok);
    // The status of every found device, shown row by row as it comes; on the worker.
    void sweepStatus(ServiceSession::Context &bus, bool &cancelled);
    void sendSafetyOfNext(int powerIndex);
    // Refuses an image that cannot be read or that is larger than the module kind takes.
    bool checkImage(DeviceKind kind, const QString &path);
    void programmingProgress(const ProgrammingProgress &progress);

    Supervisor &supervisor_;
    SystemModel &system_;
    ServiceSession &session_;
    MessageFunction message_;
    FileDialogFunction fileDialog_;
    bool viewMode_ = true;
    bool busy_ = false;
    bool portTaken_ = false;
    bool uninterruptible_ = false; // a programming runs: the window waits for its end
    bool filling_ = false;         // the grids are being written by the window itself
    int lastRefusedIndex_ = -1;    // the device index ApplyTableEdits refused last
    QString lastSavedPath_;
    QString defaultTablePath_;
    QString powerModuleImage_;
    QString roomUnitImage_;

    QTableWidget *addressGrid_ = nullptr;
    QTableWidget *namesGrid_ = nullptr;
    QLabel *deviceLabel_ = nullptr;
    QProgressBar *progressBar_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QGroupBox *pathsGroup_ = nullptr;
    QLineEdit *servoEdit_ = nullptr;
    QLineEdit *ovlEdit_ = nullptr;
    SafetyPanel *safety_ = nullptr;
    BusMonitorPanel *monitor_ = nullptr;
    QMenuBar *menuBar_ = nullptr;
    QMenu *popup_ = nullptr;
};

} // namespace zelvanor
