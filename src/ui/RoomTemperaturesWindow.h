// RoomTemperaturesWindow: the window "Zelvanor Tabulka žádaných hodnot v bytových
// jednotkách" over the supervisor's temperature schedule: the room units' day and night set
// temperatures with their power-save channels, the weekly schedule with its day/night
// buttons and the mode it shows, and the room temperatures file. The schedule ticks in the
// supervisor whether the window is shown or not. GUI thread only.
#pragma once

#include "system/DayNight.h"
#include "ui/OperatorDialogs.h"

#include <QMainWindow>

#include <array>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zelvanor {

class ChannelPicker;
class Supervisor;

class RoomTemperaturesWindow : public QMainWindow {
    Q_OBJECT
public:
    enum Column { kName = 0, kDay = 1, kNight = 2, kPowerSave = 3, kInvert = 4 };
    static constexpr int kScheduleEdits = 14;

    explicit RoomTemperaturesWindow(Supervisor &supervisor, QWidget *parent = nullptr);

    void SetDialogs(OperatorDialogs dialogs) { dialogs_ = std::move(dialogs); }
    // The supervisor's start-up read the default room temperatures file (AutoLoad); this shows it.
    void AutoLoadTemperatures() { ShowSchedule(); }
    QString DefaultTemperaturesFile() const { return defaultFile_; }

    // Reloads the table from the room units (as at every activation) and shows it.
    void ReloadTable();
    // Shows the table and the schedule as the core holds them.
    void ShowSchedule();

    // Commands.
    void OpenTemperatures();
    bool SaveTemperaturesAs();
    void SetAsDefault();
    void StoreSetTemperatures();
    void DeletePowerSaveChannel();
    void StartDayMode();
    void StartNightMode();
    void CellDoubleClicked(int row, int column);

    QTableWidget *Table() const { return table_; }
    ChannelPicker *Picker() const { return picker_; }
    QLabel *ModeLabel() const { return modeLabel_; }
    QCheckBox *AutomaticBox() const { return automatic_; }
    QLineEdit *ScheduleEdit(int index) const { return scheduleEdits_[index]; }
    QAction *MenuAction(const QString &name) const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    QWidget *buildScheduleGroup();
    void showTable();
    void showMode(DayNight mode);
    void cellEdited(int row, int column);
    void reportFailure(const QString &message);

    Supervisor &supervisor_;
    OperatorDialogs dialogs_;
    QString defaultFile_;
    QString lastSaved_;
    QTableWidget *table_ = nullptr;
    ChannelPicker *picker_ = nullptr;
    QCheckBox *automatic_ = nullptr;
    QLabel *modeLabel_ = nullptr;
    std::array<QLineEdit *, kScheduleEdits> scheduleEdits_{};
};

} // namespace zelvanor
