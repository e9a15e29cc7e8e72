/*
 * Shows and edits the supervisor's table of room-unit set temperatures and the weekly day/night
 * schedule. showTable rebuilds the rows from RoomTemperatureRows. Typed day and night values go to
 * the supervisor and are stored to the units at once, and the invert column is forced to upper
 * case. The power-save channel is chosen in a ChannelPicker opened by a double click. The fourteen
 * time edits map to schedule index 2*day + half, with day first. Every show or activation reloads
 * the table from the modules, and the mode label follows the supervisor's dayNightShown signal.
 */
#include "ui/RoomTemperaturesWindow.h"

#include "supervisor/Supervisor.h"
#include "ui/ChannelPicker.h"
#include "ui/LiveEditDelegate.h"
#include "ui/OperatorTexts.h"
#include "ui/WindowGeometry.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zelvanor {

namespace {

const QString kCaption = QStringLiteral("Zelvanor Tabulka žádaných hodnot v bytových jednotkách");
const QString kSection = QStringLiteral("TemperatureForm");
const QString kFilter =
    QStringLiteral("Zelvanor set temperatures files (*.zv6)|*.zv6|Text files (*.txt)|*.txt|All files (*.*)|*.*");
// kDays names the edits' objects and kDayCaptions titles their boxes; both start on Monday, so day
// d owns schedule indexes 2d and 2d+1.
const char *const kDays[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char *const kDayCaptions[7] = {"Pondělí", "Úterý", "Středa", "Čtvrtek", "Pátek", "Sobota", "Neděle"};
// Hours with an optional first digit, then minutes: "HH:MM", blanks where nothing is typed.
const QString kTimeMask = QStringLiteral("09:99;_");

} // namespace

RoomTemperaturesWindow::RoomTemperaturesWindow(Supervisor &supervisor, QWidget *parent)
    : QMainWindow(parent, Qt::Window), supervisor_(supervisor)
{
    setObjectName(QStringLiteral("TemperatureForm"));
    setWindowTitle(kCaption);
    dialogs_ = OperatorDialogs::ForWindow(this, supervisor_.ProgramDir());

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    // Starts with one row; showTable sets the real count.
    table_ = new QTableWidget(1, 5, central);
    table_->setObjectName(QStringLiteral("TemperatureStringGrid"));
    table_->setHorizontalHeaderLabels({QStringLiteral("kanál"), QStringLiteral("Den [°C]"), QStringLiteral("Noc [°C]"),
                                       QStringLiteral("Kanál řídící úsporný režim"), QStringLiteral("Inv (Y/N)")});
    // Example: if the header needs 60 pixels for "Inv (Y/N)", that column gets 60 instead of 49.
    const int widths[5] = {241, 60, 60, 243, 49};
    for (int c = 0; c < 5; ++c)
        // Never narrower than the header's caption, so that it reads whole.
        table_->setColumnWidth(c, std::max(widths[c], table_->horizontalHeader()->sectionSizeHint(c)));
    table_->verticalHeader()->setDefaultSectionSize(20);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    // Row heights of 20 and single selection are set just before; the delegate edits the cells.
    table_->setItemDelegate(new LiveEditDelegate(table_));
    // The right-click menu consists only of the actions added to the table, here the single
    // "Delete power save channel".
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    table_->setMinimumSize(690, 160);
    column->addWidget(table_, 1);
    column->addWidget(buildScheduleGroup());
    setCentralWidget(central);

    auto *popup = new QAction(QStringLiteral("Delete power save channel"), table_);
    popup->setObjectName(QStringLiteral("DeletePowerSaveChannel"));
    table_->addAction(popup);
    connect(popup, &QAction::triggered, this, &RoomTemperaturesWindow::DeletePowerSaveChannel);

    // The picker is a hidden child of the table until CellDoubleClicked places it over the
    // power-save column and opens it.
    picker_ = new ChannelPicker(supervisor_, table_);
    picker_->hide();
    buildMenus();

    connect(table_, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem *item) { cellEdited(item->row(), item->column()); });
    connect(table_, &QTableWidget::cellDoubleClicked, this, &RoomTemperaturesWindow::CellDoubleClicked);
    // The mode label follows every day/night change the supervisor announces, whether it comes
    // from this window or from the schedule.
    connect(&supervisor_, &Supervisor::dayNightShown, this, &RoomTemperaturesWindow::showMode);

    defaultFile_ = supervisor_.DefaultFilePath(DefaultFile::Temperatures);
    ApplyPlacement(*this, supervisor_.SavedWindowPlacement(kSection), QSize(1040, 480));
    // Fills the label at once instead of waiting for the first signal.
    showMode(supervisor_.ShownDayNight());
    // Also fills the table and the time edits, so the window is complete before its first show.
    ShowSchedule();
}

QWidget *RoomTemperaturesWindow::buildScheduleGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Nastavení režimů"));
    group->setObjectName(QStringLiteral("ModeSettingsGroupBox"));
    auto *row = new QHBoxLayout(group);

    auto *controls = new QVBoxLayout;
    automatic_ = new QCheckBox(QStringLiteral("Automaticky"), group);
    automatic_->setObjectName(QStringLiteral("AutomaticCheckBox"));
    // Set before toggled is connected, so this first state is not sent back through
    // SetScheduleAutomatic.
    automatic_->setChecked(supervisor_.ScheduleAutomatic());
    auto *day = new QPushButton(QStringLiteral("Denní režim start"), group);
    day->setObjectName(QStringLiteral("StartDayModeButton"));
    auto *night = new QPushButton(QStringLiteral("Noční režim start"), group);
    night->setObjectName(QStringLiteral("StartNightModeButton"));
    auto *active = new QGroupBox(QStringLiteral("Aktivní režim"), group);
    auto *activeLayout = new QVBoxLayout(active);
    modeLabel_ = new QLabel(active);
    modeLabel_->setObjectName(QStringLiteral("ModeLabel"));
    QFont big = modeLabel_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 2);
    modeLabel_->setFont(big);
    modeLabel_->setAlignment(Qt::AlignCenter);
    activeLayout->addWidget(modeLabel_);
    controls->addWidget(automatic_);
    controls->addWidget(day);
    controls->addWidget(night);
    controls->addWidget(active);
    row->addLayout(controls);
    // toggled also fires on changes made in code, which is why ShowSchedule blocks this box while
    // setting it.
    connect(automatic_, &QCheckBox::toggled, this, [this](bool on) { supervisor_.SetScheduleAutomatic(on); });
    connect(day, &QPushButton::clicked, this, &RoomTemperaturesWindow::StartDayMode);
    connect(night, &QPushButton::clicked, this, &RoomTemperaturesWindow::StartNightMode);

    for (int d = 0; d < 7; ++d) {
        auto *box = new QGroupBox(QString::fromUtf8(kDayCaptions[d]), group);
        auto *grid = new QVBoxLayout(box);
        for (int half = 0; half < 2; ++half) {
            // Example: Wednesday (d = 2), night half (1) gives index 5.
            const int index = 2 * d + half;
            grid->addWidget(
                new QLabel(half == 0 ? QStringLiteral("Denní režim od:") : QStringLiteral("Noční režim od:"), box));
            auto *edit = new QLineEdit(box);
            // Names such as "WednesdayNightModeStartEdit".
            edit->setObjectName(
                QStringLiteral("%1%2ModeStartEdit")
                    .arg(QLatin1String(kDays[d]), half == 0 ? QStringLiteral("Day") : QStringLiteral("Night")));
            edit->setInputMask(kTimeMask);
            edit->setMaxLength(5);
            // The width of "00:000" plus 12 pixels leaves a little room beyond the five characters
            // the edit holds.
            edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00:000")) + 12);
            grid->addWidget(edit);
            // textEdited fires only for the operator's typing, so ShowSchedule's setText on these
            // edits is not sent back to the supervisor.
            scheduleEdits_[index] = edit;
            // A changed time of today counts from the next tick.
            connect(edit, &QLineEdit::textEdited, this,
                    [this, index, edit] { supervisor_.SetScheduleText(index, edit->text()); });
        }
        row->addWidget(box);
    }
    return group;
}

void RoomTemperaturesWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("Soubor"));
    // Each item is added to the "Soubor" menu with an object name that MenuAction can find.
    auto item = [file](const char *name, const QString &caption, const char *shortcut) {
        QAction *action = file->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(QKeySequence(QLatin1String(shortcut)));
        return action;
    };
    connect(item("OpenTemperatures", QStringLiteral("Načíst"), "Ctrl+L"), &QAction::triggered, this,
            &RoomTemperaturesWindow::OpenTemperatures);
    connect(item("SaveTemperatures", QStringLiteral("Uložit"), "Ctrl+S"), &QAction::triggered, this,
            [this] { SaveTemperaturesAs(); });
    connect(item("SetAsDefault", QStringLiteral("Nastavit jako výchozí"), "Ctrl+D"), &QAction::triggered, this,
            &RoomTemperaturesWindow::SetAsDefault);
    connect(item("ReloadTable", QStringLiteral("Načíst hodnoty z modulů"), "Ctrl+N"), &QAction::triggered, this,
            &RoomTemperaturesWindow::ReloadTable);
    connect(item("StoreSetTemperatures", QStringLiteral("Uložit hodnoty do modulů"), "Ctrl+U"), &QAction::triggered,
            this, &RoomTemperaturesWindow::StoreSetTemperatures);
    connect(item("ExitWindow", QStringLiteral("&Exit"), "Ctrl+E"), &QAction::triggered, this, &QWidget::close);
}

QAction *RoomTemperaturesWindow::MenuAction(const QString &name) const
{
    return findChild<QAction *>(name);
}

// ---- table and schedule ------------------------------------------------------------------------

void RoomTemperaturesWindow::showTable()
{
    // A snapshot taken once for this pass; every cell is written from it.
    const std::vector<RoomTemperatureRow> rows = supervisor_.RoomTemperatureRows();
    // Without the block, every setText would reach cellEdited and store the temperatures to the
    // units again.
    const QSignalBlocker hold(table_);
    // No room unit: the header and one empty row, nothing to edit.
    table_->setRowCount(rows.empty() ? 1 : static_cast<int>(rows.size()));
    for (int r = 0; r < table_->rowCount(); ++r) {
        // Only rows within the snapshot are real; the placeholder row keeps empty texts.
        const bool real = r < static_cast<int>(rows.size());
        QString texts[5];
        if (real) {
            const RoomTemperatureRow &row = rows[static_cast<std::size_t>(r)];
            texts[kName] = row.name;
            texts[kDay] = row.dayText;
            texts[kNight] = row.nightText;
            texts[kPowerSave] = row.powerSaveChannelName;
            // The invert flag is shown as "Y" or "N", the same letters cellEdited accepts back.
            texts[kInvert] = row.powerSaveInvert ? QStringLiteral("Y") : QStringLiteral("N");
        }
        for (int c = 0; c < 5; ++c) {
            // Kept, not replaced: a cell being typed in stays open.
            QTableWidgetItem *item = table_->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                table_->setItem(r, c, item);
            }
            item->setText(texts[c]);
            // Names are the room units' own and a channel is chosen in the picker.
            const bool editable = real && (c == kDay || c == kNight || c == kInvert);
            // The flags are set on every pass, because a reused cell may change between a
            // placeholder row and a real one.
            item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
        }
    }
}

void RoomTemperaturesWindow::ShowSchedule()
{
    showTable();
    for (int i = 0; i < kScheduleEdits; ++i)
        scheduleEdits_[i]->setText(supervisor_.ScheduleText(i));
    // Keeps toggled from calling SetScheduleAutomatic with the value just read from the
    // supervisor.
    const QSignalBlocker hold(automatic_);
    automatic_->setChecked(supervisor_.ScheduleAutomatic());
}

void RoomTemperaturesWindow::ReloadTable()
{
    supervisor_.ReloadRoomTemperatures();
    // The picker is refilled together with the table, so its channel list matches the reloaded
    // modules.
    picker_->Fill();
    showTable();
}

void RoomTemperaturesWindow::showMode(DayNight mode)
{
    modeLabel_->setText(DayNightText(mode));
    // Day is shown in red, night in blue.
    modeLabel_->setStyleSheet(mode == DayNight::Day ? QStringLiteral("color: red;") : QStringLiteral("color: blue;"));
}

void RoomTemperaturesWindow::cellEdited(int row, int column)
{
    QTableWidgetItem *item = table_->item(row, column);
    // The placeholder row of an empty table, and any row past the current data, is ignored.
    if (!item || row >= static_cast<int>(supervisor_.RoomTemperatureRows().size()))
        return;
    if (column == kInvert) {
        // Example: "y" becomes "Y" and sets invert; "x" becomes "X" and clears it, because only
        // "Y" counts.
        const QString upper = item->text().toUpper();
        if (upper != item->text()) {
            // The case fix is written under a block, so it does not re-enter this method.
            const QSignalBlocker hold(table_);
            item->setText(upper);
        }
        supervisor_.SetPowerSaveInvert(row, upper == QLatin1String("Y"));
        return;
    }
    // Name and channel cells cannot be edited here, so their changes are ignored.
    if (column != kDay && column != kNight)
        return;
    supervisor_.SetRoomTemperatureText(row, column == kDay ? DayNight::Day : DayNight::Night, item->text());
    // Typed set temperatures reach the room units' records at once.
    supervisor_.StoreSetTemperatures();
}

void RoomTemperaturesWindow::CellDoubleClicked(int row, int column)
{
    // Only real rows of the power-save column open the picker.
    if (column != kPowerSave || row < 0 || row >= static_cast<int>(supervisor_.RoomTemperatureRows().size()))
        return;
    // The picker sits at the column's left edge, is as tall as the table, and is 40 pixels wider
    // than ChannelPicker::kWidth.
    picker_->setGeometry(table_->columnViewportPosition(kPowerSave), 0, ChannelPicker::kWidth + 40, table_->height());
    picker_->Open([this, row](std::uint16_t channel) {
        // When the supervisor refuses the channel, the cell is left as it was.
        if (!supervisor_.SetPowerSaveChannel(row, channel))
            return;
        const QSignalBlocker hold(table_);
        table_->item(row, kPowerSave)
            ->setText(supervisor_.RoomTemperatureRows()[static_cast<std::size_t>(row)].powerSaveChannelName);
    });
}

// ---- commands ---------------------------------------------------------------------------------

void RoomTemperaturesWindow::DeletePowerSaveChannel()
{
    const int row = table_->currentRow();
    // Passes channel 0 and clears the name only when the supervisor accepts; with no current row,
    // currentRow is -1.
    if (!supervisor_.SetPowerSaveChannel(row, 0))
        return;
    const QSignalBlocker hold(table_);
    table_->item(row, kPowerSave)->setText({});
}

void RoomTemperaturesWindow::StoreSetTemperatures()
{
    supervisor_.StoreSetTemperatures();
}

void RoomTemperaturesWindow::StartDayMode()
{
    supervisor_.SwitchDayNight(DayNight::Day);
}

void RoomTemperaturesWindow::StartNightMode()
{
    supervisor_.SwitchDayNight(DayNight::Night);
}

void RoomTemperaturesWindow::OpenTemperatures()
{
    const QString path = dialogs_.file(FileDialogKind::Open, kFilter, QStringLiteral("zv6"));
    if (path.isEmpty())
        return;
    // A file for another number of room units brings only its schedule, silently.
    if (const FileResult read = supervisor_.LoadRoomTemperatures(path); !read.ok)
        reportFailure(read.message);
    defaultFile_ = path;
    // Redraws the table and the time edits from the supervisor, whether or not the load succeeded.
    ShowSchedule();
}

bool RoomTemperaturesWindow::SaveTemperaturesAs()
{
    const QString path = dialogs_.file(FileDialogKind::Save, kFilter, QStringLiteral("zv6"));
    if (path.isEmpty())
        return false;
    if (const FileResult written = supervisor_.SaveRoomTemperatures(path); !written.ok) {
        reportFailure(written.message);
        return false;
    }
    // Set only after a successful write, so SetAsDefault stores the path that was written.
    lastSaved_ = path;
    return true;
}

void RoomTemperaturesWindow::SetAsDefault()
{
    // A cancelled or failed save stops here, and nothing becomes the default.
    if (!SaveTemperaturesAs())
        return;
    if (const SettingsResult stored = supervisor_.SetDefaultFile(DefaultFile::Temperatures, lastSaved_); !stored.ok) {
        reportFailure(stored.message);
        return;
    }
    // The window's default changes only after the supervisor has stored it.
    defaultFile_ = lastSaved_;
}

void RoomTemperaturesWindow::reportFailure(const QString &message)
{
    dialogs_.message(QMessageBox::Critical, message, QMessageBox::Ok);
}

// ---- activation and closing ----------------------------------------------------------------

void RoomTemperaturesWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Every show pulls fresh values from the modules and refills the picker.
    ReloadTable();
}

void RoomTemperaturesWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Only on gaining activation, so values changed while another window was active are read
    // again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        ReloadTable();
}

void RoomTemperaturesWindow::closeEvent(QCloseEvent *event)
{
    // A failed placement save is reported, but the window still closes.
    if (const SettingsResult written = supervisor_.SaveWindowPlacement(kSection, PlacementOf(*this)); !written.ok)
        reportFailure(written.message);
    event->accept();
}

} // namespace zelvanor
