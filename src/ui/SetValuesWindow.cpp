/*
 * Shows the supervisor's set-value table in an editable five-column grid and writes each operator
 * edit straight back through the Supervisor, which owns the data. Refresh rebuilds every row from
 * SetValueRows and stores the day and night it showed in shown_. MarkLoopWrites runs on each
 * valuesRefreshed signal, compares the model with shown_ and colours the cells that changed
 * without rewriting their text; the next show or activation calls Refresh again. Grid writes made
 * by the code itself run under a QSignalBlocker, because itemChanged is wired to cellEdited and
 * would otherwise send them back to the Supervisor. Control channels are set only through the
 * hidden ChannelPicker that a double click opens.
 */
#include "ui/SetValuesWindow.h"

#include "common/NumberText.h"
#include "supervisor/Supervisor.h"
#include "ui/ChannelPicker.h"
#include "ui/LiveEditDelegate.h"
#include "ui/WindowGeometry.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zelvanor {

namespace {

const QString kCaption = QStringLiteral("Zelvanor Konstanty a propojovací proměnné");
// Settings section under which closeEvent stores this window's placement and from which the
// constructor restores it.
const QString kSection = QStringLiteral("WValueForm");
// Filter for both the open and the save dialog, passed together with the default extension zv3.
const QString kFilter = QStringLiteral("W Values file ( *.zv3 )|*.zv3|Text file ( *.txt)|*.txt|All files ( *.* )|*.*");
// Background of day and night cells flagged by MarkLoopWrites; Refresh resets it.
const QColor kWrittenColour(255, 221, 150);

// Formats a value for a cell or a tooltip; cellEdited parses typed text back with RealOr.
QString text(double v)
{
    return FormatReal(v, DefaultDecimalSeparator());
}

} // namespace

SetValuesWindow::SetValuesWindow(Supervisor &supervisor, QWidget *parent)
    : QMainWindow(parent, Qt::Window), supervisor_(supervisor)
{
    setObjectName(QStringLiteral("WValueForm"));
    setWindowTitle(kCaption);
    dialogs_ = OperatorDialogs::ForWindow(this, supervisor_.ProgramDir());

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    grid_ = new QTableWidget(0, 5, central);
    grid_->setObjectName(QStringLiteral("WValueStringGrid"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Název"), QStringLiteral("Den"), QStringLiteral("Noc"),
                                      QStringLiteral("Kanál řízení spotřeby - řízení módu Den/Noc"),
                                      QStringLiteral("Inv (Y/N)")});
    const int widths[5] = {250, 56, 54, 250, 52};
    for (int c = 0; c < 5; ++c)
        // Never narrower than the header's caption, so that it reads whole.
        grid_->setColumnWidth(c, std::max(widths[c], grid_->horizontalHeader()->sectionSizeHint(c)));
    grid_->verticalHeader()->setDefaultSectionSize(20);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any key press starts editing the current cell; setCell keeps the control column read-only,
    // so a double click there only opens the picker.
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    grid_->setItemDelegate(new LiveEditDelegate(grid_));
    // With ActionsContextMenu the right-click menu lists the actions added to the grid, here only
    // the clear action below.
    grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
    grid_->setMinimumWidth(700);
    column->addWidget(grid_, 1);
    auto *buttons = new QHBoxLayout;
    column->addLayout(buttons);
    setCentralWidget(central);

    auto *popup = new QAction(QStringLiteral("Smazat kanál řídící mód"), grid_);
    popup->setObjectName(QStringLiteral("ClearControlChannelPopup"));
    grid_->addAction(popup);
    connect(popup, &QAction::triggered, this, &SetValuesWindow::ClearControlChannel);

    const std::pair<const char *, QString> captions[4] = {{"AddButton", QStringLiteral("Přidat")},
                                                          {"DeleteButton", QStringLiteral("Smazat")},
                                                          {"Button1", QStringLiteral("Smazat kanál řídící mód")},
                                                          {"ExitButton", QStringLiteral("&Exit")}};
    QPushButton *made[4] = {};
    for (int i = 0; i < 4; ++i) {
        made[i] = new QPushButton(captions[i].second, central);
        made[i]->setObjectName(QLatin1String(captions[i].first));
        buttons->addWidget(made[i]);
    }
    buttons->addStretch(1);
    // Wired by index, so the order of captions decides which button runs which command.
    connect(made[0], &QPushButton::clicked, this, &SetValuesWindow::AddSetValue);
    connect(made[1], &QPushButton::clicked, this, &SetValuesWindow::DeleteSetValue);
    connect(made[2], &QPushButton::clicked, this, &SetValuesWindow::ClearControlChannel);
    connect(made[3], &QPushButton::clicked, this, &QWidget::close);

    // A child of the grid, hidden until CellDoubleClicked places and opens it.
    picker_ = new ChannelPicker(supervisor_, grid_);
    picker_->hide();
    buildMenus();

    connect(grid_, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem *item) { cellEdited(item->row(), item->column()); });
    connect(grid_, &QTableWidget::cellDoubleClicked, this, &SetValuesWindow::CellDoubleClicked);
    connect(&supervisor_, &Supervisor::valuesRefreshed, this, &SetValuesWindow::MarkLoopWrites);

    defaultFile_ = supervisor_.DefaultFilePath(DefaultFile::SetValues);
    // A stored size smaller than the window's minimum size hint falls back to 760 x 420.
    ApplyPlacement(*this, supervisor_.SavedWindowPlacement(kSection), QSize(760, 420));
    Refresh();
}

void SetValuesWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("Soubor"));
    auto item = [file](const char *name, const QString &caption, const char *shortcut) {
        QAction *action = file->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(QKeySequence(QLatin1String(shortcut)));
        return action;
    };
    connect(item("NewSetValues", QStringLiteral("Nový"), "Ctrl+N"), &QAction::triggered, this,
            &SetValuesWindow::NewSetValues);
    connect(item("OpenSetValues", QStringLiteral("Otevřít"), "Ctrl+L"), &QAction::triggered, this,
            &SetValuesWindow::OpenSetValues);
    // A lambda, so that the SaveOutcome returned by SaveSetValues is discarded here.
    connect(item("SaveSetValues", QStringLiteral("Uložit"), "Ctrl+S"), &QAction::triggered, this,
            [this] { SaveSetValues(); });
    connect(item("SetAsDefault", QStringLiteral("Nastavit jako výchozí"), "Ctrl+D"), &QAction::triggered, this,
            &SetValuesWindow::SetAsDefault);
    file->addSeparator();
    connect(item("ExitWindow", QStringLiteral("&Exit"), "Ctrl+E"), &QAction::triggered, this, &QWidget::close);
}

QAction *SetValuesWindow::MenuAction(const QString &name) const
{
    // Looks up a File menu action by the object name set in buildMenus, such as "SaveSetValues";
    // an unknown name gives null.
    return findChild<QAction *>(name);
}

// ---- the grid -----------------------------------------------------------------------------------

void SetValuesWindow::setCell(int row, int column, const QString &text, bool editable)
{
    // An existing item is reused, so its background, tooltip and data survive; Refresh resets them
    // itself.
    QTableWidgetItem *item = grid_->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid_->setItem(row, column, item);
    }
    item->setText(text);
    // Only the editable flag changes; the item's other flags are kept.
    item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
}

void SetValuesWindow::Refresh()
{
    // Rebuilding would emit itemChanged for every cell and so write each row back through
    // cellEdited.
    const QSignalBlocker hold(grid_);
    const std::vector<SetValueRow> rows = supervisor_.SetValueRows();
    grid_->setRowCount(static_cast<int>(rows.size()));
    shown_.assign(rows.size(), {});
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const SetValueRow &e = rows[static_cast<std::size_t>(row)];
        setCell(row, kName, e.name);
        setCell(row, kDay, text(e.day));
        setCell(row, kNight, text(e.night));
        // The channel is chosen in the picker, not typed.
        setCell(row, kControl, e.controlChannelName, false);
        setCell(row, kInvert, e.invert ? QStringLiteral("Y") : QStringLiteral("N"));
        // Clears any loop-write mark, since the cell now shows the model's current value.
        for (int c : {kDay, kNight}) {
            grid_->item(row, c)->setBackground({});
            grid_->item(row, c)->setToolTip({});
            grid_->item(row, c)->setData(Qt::UserRole, false);
        }
        // The baseline that MarkLoopWrites compares against until the next Refresh.
        shown_[static_cast<std::size_t>(row)] = {e.day, e.night};
    }
    picker_->Fill();
}

bool SetValuesWindow::IsMarkedAsWritten(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item && item->data(Qt::UserRole).toBool();
}

void SetValuesWindow::MarkLoopWrites()
{
    const std::vector<SetValueRow> rows = supervisor_.SetValueRows();
    const QSignalBlocker hold(grid_);
    // Bounded by shown_, the grid and the model, because the model's row count may have changed
    // since the last Refresh.
    for (int row = 0; row < static_cast<int>(shown_.size()) && row < grid_->rowCount(); ++row) {
        if (row >= static_cast<int>(rows.size()))
            break;
        const double day = rows[static_cast<std::size_t>(row)].day;
        const double night = rows[static_cast<std::size_t>(row)].night;
        const auto [shownDay, shownNight] = shown_[static_cast<std::size_t>(row)];
        // Exact comparison: any change marks the row. For example, shown day 20 with model day
        // 20.5 marks both cells, the tooltip gives both current values, and the cells still read
        // 20 until the next activation.
        if (day == shownDay && night == shownNight)
            continue;
        for (int c : {kDay, kNight}) {
            QTableWidgetItem *item = grid_->item(row, c);
            item->setBackground(kWrittenColour);
            item->setData(Qt::UserRole, true);
            item->setToolTip(QStringLiteral("Written by a regulation loop since the last refresh: now day %1, "
                                            "night %2 (shown at the next activation)")
                                 .arg(text(day), text(night)));
        }
    }
}

void SetValuesWindow::cellEdited(int row, int column)
{
    // The invert column is written alone: only text that is Y after upper-casing means inverted,
    // so y gives true and N, an empty cell or anything else gives false.
    if (column == kInvert) {
        QTableWidgetItem *item = grid_->item(row, column);
        const QString upper = item->text().toUpper();
        if (upper != item->text()) {
            // Rewriting y as Y would otherwise re-enter cellEdited.
            const QSignalBlocker hold(grid_);
            item->setText(upper);
        }
        supervisor_.WriteSetValueInvert(row, upper == QLatin1String("Y"));
        return;
    }
    // Any other column resends the whole row's name, day and night together.
    auto cell = [this, row](int c) { return grid_->item(row, c) ? grid_->item(row, c)->text() : QString(); };
    // Text that RealOr cannot read is written as 0.
    const double day = RealOr(cell(kDay), 0);
    const double night = RealOr(cell(kNight), 0);
    // shown_ follows only accepted writes, so the operator's own edit is not later marked as a
    // loop write.
    if (supervisor_.WriteSetValue(row, cell(kName), day, night) && row < static_cast<int>(shown_.size()))
        shown_[static_cast<std::size_t>(row)] = {day, night};
}

void SetValuesWindow::CellDoubleClicked(int row, int column)
{
    if (column != kControl || row < 0)
        return;
    // Over the right part of the grid, beside the column it fills.
    picker_->setGeometry(grid_->columnViewportPosition(kControl), 0, ChannelPicker::kWidth + 40, grid_->height());
    // Runs once a channel is picked; the invert cell is read at that moment, upper-cased and sent
    // with the channel.
    picker_->Open([this, row](std::uint16_t channel) {
        QTableWidgetItem *invertItem = grid_->item(row, kInvert);
        const QString invert = invertItem ? invertItem->text().toUpper() : QString();
        const QSignalBlocker hold(grid_);
        if (invertItem)
            invertItem->setText(invert);
        if (!supervisor_.WriteSetValueControl(row, channel, invert == QLatin1String("Y")))
            return;
        // The cell shows the channel's name only after the supervisor has accepted the write.
        setCell(row, kControl, supervisor_.ReadChannel(channel).name, false);
    });
}

// ---- commands -------------------------------------------------------------------------------

void SetValuesWindow::ClearControlChannel()
{
    const int row = grid_->currentRow();
    if (!supervisor_.WriteSetValueControl(row, 0, false))
        return;
    // Keeps the reset of the invert cell to N from being sent again through cellEdited.
    const QSignalBlocker hold(grid_);
    setCell(row, kControl, {}, false);
    setCell(row, kInvert, QStringLiteral("N"));
}

void SetValuesWindow::AddSetValue()
{
    supervisor_.AddSetValue();
    Refresh();
    // The cursor goes to the name cell of the last row of the rebuilt grid.
    grid_->setCurrentCell(grid_->rowCount() - 1, kName);
}

void SetValuesWindow::DeleteSetValue()
{
    if (!supervisor_.DeleteSetValue(grid_->currentRow()))
        return;
    Refresh();
}

void SetValuesWindow::NewSetValues()
{
    supervisor_.NewSetValues();
    Refresh();
}

void SetValuesWindow::OpenSetValues()
{
    // An empty path means the dialog was cancelled.
    const QString path = dialogs_.file(FileDialogKind::Open, kFilter, QStringLiteral("zv3"));
    if (path.isEmpty())
        return;
    if (const FileResult loaded = supervisor_.LoadSetValues(path); !loaded.ok)
        reportFailure(loaded.message);
    // Refreshes even after a failed load, so the grid shows whatever the model then holds.
    Refresh();
}

SaveOutcome SetValuesWindow::SaveSetValues()
{
    const QString path = dialogs_.file(FileDialogKind::Save, kFilter, QStringLiteral("zv3"));
    if (path.isEmpty())
        return SaveOutcome::Cancelled;
    if (const FileResult saved = supervisor_.SaveSetValues(path); !saved.ok) {
        reportFailure(saved.message);
        return SaveOutcome::Failed;
    }
    // Only a successful save updates lastSaved_, which SetAsDefault stores.
    lastSaved_ = path;
    return SaveOutcome::Saved;
}

void SetValuesWindow::SetAsDefault()
{
    const auto storeDefault = [this] { return supervisor_.SetDefaultFile(DefaultFile::SetValues, lastSaved_); };
    // SaveSetValues runs first as the argument, so storeDefault reads the new lastSaved_;
    // defaultFile_ changes only when MakeSavedFileDefault returns true.
    if (MakeSavedFileDefault(dialogs_, SaveSetValues(), storeDefault))
        defaultFile_ = lastSaved_;
}

void SetValuesWindow::reportFailure(const QString &message)
{
    dialogs_.message(QMessageBox::Critical, message, QMessageBox::Ok);
}

// ---- activation and closing ----------------------------------------------------------------

void SetValuesWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    Refresh();
}

void SetValuesWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Becoming active rebuilds the grid, which is when loop-written values first appear as text.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Refresh();
}

void SetValuesWindow::closeEvent(QCloseEvent *event)
{
    // A failure to store the placement is reported, yet the window still closes.
    if (const SettingsResult written = supervisor_.SaveWindowPlacement(kSection, PlacementOf(*this)); !written.ok)
        reportFailure(written.message);
    event->accept();
}

} // namespace zelvanor
