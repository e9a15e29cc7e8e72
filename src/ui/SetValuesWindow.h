// SetValuesWindow: the window "Zelvanor Konstanty a propojovací proměnné" over the system
// model's set-value table: the grid of names, day and night values, control channels and
// invert flags, the control-channel picker, and the set values file. Marks the values a
// regulation loop has written since the grid was last refreshed. GUI thread only.
#pragma once

#include "ui/OperatorDialogs.h"

#include <QMainWindow>

#include <utility>
#include <vector>

class QAction;
class QMenu;
class QPushButton;
class QTableWidget;

namespace zelvanor {

class ChannelPicker;
class Supervisor;

class SetValuesWindow : public QMainWindow {
    Q_OBJECT
public:
    enum Column { kName = 0, kDay = 1, kNight = 2, kControl = 3, kInvert = 4 };

    explicit SetValuesWindow(Supervisor &supervisor, QWidget *parent = nullptr);

    void SetDialogs(OperatorDialogs dialogs) { dialogs_ = std::move(dialogs); }
    // The supervisor's start-up loaded the default set values file (AutoLoad); this shows it.
    void AutoLoadSetValues() { Refresh(); }
    void SetDefaultSetValuesFile(const QString &path) { defaultFile_ = path; }
    QString DefaultSetValuesFile() const { return defaultFile_; }

    // The grid and the picker's list from the model, as at every activation.
    void Refresh();
    // After every cycle: marks the cells whose value a loop changed since the refresh.
    void MarkLoopWrites();
    static bool IsMarkedAsWritten(const QTableWidget *grid, int row, int column);

    // Commands.
    void AddSetValue();
    void DeleteSetValue();
    void ClearControlChannel();
    void NewSetValues();
    void OpenSetValues();
    SaveOutcome SaveSetValues();
    void SetAsDefault();
    // The double click on a cell: column 3 opens the control-channel picker.
    void CellDoubleClicked(int row, int column);

    QTableWidget *Grid() const { return grid_; }
    ChannelPicker *Picker() const { return picker_; }
    QAction *MenuAction(const QString &name) const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void cellEdited(int row, int column);
    void setCell(int row, int column, const QString &text, bool editable = true);
    void reportFailure(const QString &message);

    Supervisor &supervisor_;
    OperatorDialogs dialogs_;
    QString defaultFile_;
    QString lastSaved_;
    QTableWidget *grid_ = nullptr;
    ChannelPicker *picker_ = nullptr;
    // Day and night of every row as the grid shows them.
    std::vector<std::pair<double, double>> shown_;
};

} // namespace zelvanor
