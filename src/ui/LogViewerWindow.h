// LogViewerWindow: the logged-data interpreter: three graphs of a measured-data log file by
// day or week, the steps between days and weeks, the channel picker of the file's header,
// and the export of what it shows as CSV. A thin view over LogView, which reads the file; it
// never writes the log and does not touch the system model. GUI thread only.
#pragma once

#include "system/LogView.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <array>
#include <functional>

class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace zelvanor {

class LogGraphPanel;
class Supervisor;

class LogViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kGraphs = LogView::kGraphs;
    static constexpr int kLines = LogView::kLines;

    // Operator boxes and file dialogs; tests put their own in place. filter is given as
    // "description|pattern|description|pattern...".
    using MessageFunction = std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString &text,
                                                                      QMessageBox::StandardButtons buttons)>;
    enum class FileDialogKind { Open, Save };
    using FileDialogFunction =
        std::function<QString(FileDialogKind kind, const QString &filter, const QString &defaultSuffix)>;

    explicit LogViewerWindow(Supervisor &supervisor, QWidget *parent = nullptr);
    ~LogViewerWindow() override;

    void SetMessageFunction(MessageFunction function);
    void SetFileDialogFunction(FileDialogFunction function);

    // Handlers.
    void FormActivate();
    void FormDeactivate();
    void Load1Click();
    // Loads the file as "Načíst" does once the dialog gave it.
    void LoadFile(const QString &path);
    void ExportCsv1Click();
    enum class ExportRange { CurrentView, WholeFile };
    // The enabled lines of the records in view (or of the whole file) into a CSV file.
    bool ExportCsv(const QString &path, ExportRange range);
    void SelectClick(int graph, int line);
    void ChannelsDblClick();
    void EnabledClick(int graph, int line, bool enabled);
    void SeriesClick(int graph, int line, int index);
    void WidthClick(int width);
    void DayRadioButtonClick();
    void WeekRadioButtonClick();
    void StepClick(LogView::Step step);
    // "Refresh" and the timer: the records appended since are taken up and drawn.
    void RefreshButtonClick();
    void RefreshTimerTimer();
    void AutoRefreshCheckBoxClick();
    void Redraw();

    // The view and the controls, for tests.
    const LogView &View() const { return view_; }
    LogView &View() { return view_; }
    LogGraphPanel *Graph(int graph) const { return graphs_[graph]; }
    QTableWidget *Picker() const { return picker_; }
    QLabel *DataFileLabel() const { return dataFileLabel_; }
    QLabel *SkippedLabel() const { return skippedLabel_; }
    QCheckBox *AutoRefreshCheckBox() const { return autoRefresh_; }
    const QTimer &RefreshTimer() const { return refreshTimer_; }
    QAction *MenuAction(const QString &name) const;
    int LineWidth() const { return lineWidth_; }

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildSettingsPanel(QWidget *central);
    void fillChannelPicker();
    void showFileState();
    void syncEnabledMarks();
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

    Supervisor &supervisor_;
    LogView view_;
    MessageFunction message_;
    FileDialogFunction fileDialog_;
    std::array<LogGraphPanel *, kGraphs> graphs_{};
    QTableWidget *picker_ = nullptr;
    LogView::Line *target_ = nullptr; // the line whose channel row the picker writes
    QRadioButton *dayButton_ = nullptr;
    QRadioButton *weekButton_ = nullptr;
    QLabel *dataFileLabel_ = nullptr;
    QLabel *skippedLabel_ = nullptr;
    QCheckBox *autoRefresh_ = nullptr;
    QActionGroup *widthGroup_ = nullptr;
    QTimer refreshTimer_;
    int lineWidth_ = 2;
    bool placed_ = false;
};

} // namespace zelvanor
