/*
 * Builds the regulation window: a loop list with the live view under it on the left, and the loop
 * editor in a scroll area on the right, all addressing the supervisor's loop table by row index.
 * SelectLoop is the one path from the list's current row to the editor and the live view. File and
 * loop commands change the table in the supervisor and then rebuild the list through refreshList.
 * The supervisor's valuesRefreshed signal redraws only the live view. View-only mode is reapplied
 * at every show and activation, and the window placement is saved when the window closes.
 */
#include "ui/RegulationWindow.h"

#include "supervisor/Supervisor.h"
#include "ui/LiveEditDelegate.h"
#include "ui/LoopEditor.h"
#include "ui/LoopLiveView.h"
#include "ui/WindowGeometry.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zelvanor {

namespace {

const QString kCaption = QStringLiteral("Zelvanor REGULATION");
const QString kSection = QStringLiteral("RegForm");
// Description and pattern alternate, separated by '|'; the file dialog receives them together with
// the default suffix "zv2".
const QString kFilter =
    QStringLiteral("Reg loops config file ( *.zv2 )|*.zv2|Text file ( *.txt)|*.txt|All files ( *.* )|*.*");

} // namespace

RegulationWindow::RegulationWindow(Supervisor &supervisor, QWidget *parent)
    : QMainWindow(parent, Qt::Window), supervisor_(supervisor)
{
    setObjectName(QStringLiteral("RegForm"));
    setWindowTitle(kCaption);
    dialogs_ = OperatorDialogs::ForWindow(this, supervisor_.ProgramDir());

    auto *central = new QSplitter(Qt::Horizontal, this);
    auto *left = new QWidget(central);
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(4, 4, 4, 4);
    list_ = new QTableWidget(0, 1, left);
    list_->setObjectName(QStringLiteral("RegLoopsStringGrid"));
    list_->horizontalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->verticalHeader()->setDefaultSectionSize(20);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any key press starts a rename, so typing over a row renames the loop; the new text arrives
    // through itemChanged in nameEdited.
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    list_->setItemDelegate(new LiveEditDelegate(list_));
    // The right-click menu consists of exactly the actions added to the list in buildMenus.
    list_->setContextMenuPolicy(Qt::ActionsContextMenu);
    column->addWidget(list_, 1);
    live_ = new LoopLiveView(supervisor_, left);
    column->addWidget(live_);

    // Created without a parent; setWidget on the scroll area gives it one.
    editor_ = new LoopEditor(supervisor_);
    auto *scroll = new QScrollArea(central);
    scroll->setWidgetResizable(true);
    scroll->setWidget(editor_);
    central->addWidget(left);
    central->addWidget(scroll);
    // Extra width on a resize goes to the editor side, while the list starts at about 230 pixels.
    central->setStretchFactor(1, 1);
    central->setSizes({230, 1000});
    setCentralWidget(central);
    // Must run after list_ exists, because the popup actions are parented to the list and added to
    // it.
    buildMenus();

    // currentCellChanged passes the new row first, and only that is used; a cleared selection
    // gives -1, which SelectLoop ignores.
    connect(list_, &QTableWidget::currentCellChanged, this, [this](int row) { SelectLoop(row); });
    // itemChanged fires on any text change, including ones made in code, which is why refreshList
    // blocks the list's signals.
    connect(list_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) { nameEdited(item->row()); });
    connect(&supervisor_, &Supervisor::valuesRefreshed, this, &RegulationWindow::RefreshLiveValues);

    // Read once here; later it changes only through SetAsDefault or SetDefaultLoopsFile.
    defaultLoopsFile_ = supervisor_.DefaultFilePath(DefaultFile::RegulationLoops);
    // The placement is stored under the "RegForm" section, with 1440x820 as the fallback size.
    ApplyPlacement(*this, supervisor_.SavedWindowPlacement(kSection), QSize(1440, 820));
    // Fills the list and shows the first loop in the editor and the live view.
    refreshList(0);
}

QAction *RegulationWindow::addItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    return action;
}

void RegulationWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("Soubor"));
    QAction *newLoops = addItem(file, "NewLoops", QStringLiteral("Nový"), QKeySequence(QStringLiteral("Ctrl+N")));
    QAction *open = addItem(file, "OpenLoops", QStringLiteral("Otevřít"), QKeySequence(QStringLiteral("Ctrl+L")));
    QAction *save = addItem(file, "SaveLoops", QStringLiteral("Uložit"), QKeySequence(QStringLiteral("Ctrl+S")));
    QAction *asDefault =
        addItem(file, "SetAsDefault", QStringLiteral("Nastavit jako výchozí"), QKeySequence(QStringLiteral("Ctrl+D")));
    file->addSeparator();
    QAction *exit = addItem(file, "ExitWindow", QStringLiteral("&Exit"), QKeySequence(QStringLiteral("Ctrl+E")));
    connect(newLoops, &QAction::triggered, this, &RegulationWindow::NewLoops);
    connect(open, &QAction::triggered, this, &RegulationWindow::OpenLoops);
    connect(save, &QAction::triggered, this, [this] { SaveLoops(); });
    connect(asDefault, &QAction::triggered, this, &RegulationWindow::SetAsDefault);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    loopMenu_ = menuBar()->addMenu(QStringLiteral("Regulační smyčka"));
    QAction *add = addItem(loopMenu_, "AddLoop", QStringLiteral("Přidat"), QKeySequence(QStringLiteral("Ctrl+A")));
    QAction *remove =
        addItem(loopMenu_, "DeleteLoop", QStringLiteral("Smazat"), QKeySequence(QStringLiteral("Ctrl+Delete")));
    connect(add, &QAction::triggered, this, &RegulationWindow::AddLoop);
    connect(remove, &QAction::triggered, this, &RegulationWindow::DeleteLoop);
    // The items too, not only the menu: their shortcuts would still reach them.
    editItems_ = {loopMenu_->menuAction(), add, remove, newLoops, open, save, asDefault};

    // The list's own menu works in both modes.
    auto *popupNew = new QAction(QStringLiteral("Nová smyčka"), list_);
    // The popup actions are not in editItems_, so they stay enabled in view-only mode.
    popupNew->setObjectName(QStringLiteral("NewLoopPopup"));
    auto *popupDelete = new QAction(QStringLiteral("Smazat smyčku"), list_);
    popupDelete->setObjectName(QStringLiteral("DeleteLoopPopup"));
    list_->addAction(popupNew);
    list_->addAction(popupDelete);
    connect(popupNew, &QAction::triggered, this, &RegulationWindow::AddLoop);
    connect(popupDelete, &QAction::triggered, this, &RegulationWindow::DeleteLoop);
}

QAction *RegulationWindow::MenuAction(const QString &name) const
{
    // findChild searches all descendants, so it finds both the menu bar items (children of their
    // menus) and the popup items (children of the list).
    return findChild<QAction *>(name);
}

// ---- the loop list --------------------------------------------------------------------------

void RegulationWindow::refreshList(int select)
{
    const QStringList names = supervisor_.LoopNames();
    const int count = static_cast<int>(names.size());
    {
        // While the names are written, no itemChanged reaches nameEdited and no currentCellChanged
        // reaches SelectLoop; SelectLoop then runs once, after the block ends.
        const QSignalBlocker hold(list_);
        // Existing items are reused and only renamed; rows past the new count are dropped.
        list_->setRowCount(count);
        for (int row = 0; row < count; ++row) {
            const QString &name = names[row];
            if (QTableWidgetItem *item = list_->item(row, 0))
                item->setText(name);
            else
                list_->setItem(row, 0, new QTableWidgetItem(name));
        }
        // Example: showEvent passes currentRow -1 for an empty selection, which becomes 0; with no
        // loops, setCurrentCell(0, 0) does nothing and SelectLoop(0) returns early.
        if (select < 0 || select >= count)
            select = 0;
        list_->setCurrentCell(select, 0);
    }
    SelectLoop(select);
}

void RegulationWindow::SelectLoop(int row)
{
    // Rejects -1 from a cleared selection and rows the table no longer has.
    if (row < 0 || row >= supervisor_.LoopCount())
        return;
    editor_->ShowLoop(row);
    live_->Show(row);
}

void RegulationWindow::nameEdited(int row)
{
    QTableWidgetItem *item = list_->item(row, 0);
    if (!item)
        return;
    // In view-only mode the rename is undone by writing back the table's name; the blocker keeps
    // that write from re-entering here.
    if (viewOnly_) {
        const QSignalBlocker hold(list_);
        item->setText(supervisor_.Loop(row).Name());
        return;
    }
    // The name is captured by value, so the lambda does not depend on the item still existing when
    // EditLoop applies it to the loop at this row.
    supervisor_.EditLoop(row, [name = item->text()](Regulator &r) { r.SetName(name); });
}

// ---- commands ---------------------------------------------------------------------------------

void RegulationWindow::NewLoops()
{
    supervisor_.NewLoops();
    refreshList(0);
}

void RegulationWindow::AutoLoadLoops()
{
    // The supervisor has already loaded the file; only the list and the views need rebuilding.
    refreshList(0);
}

void RegulationWindow::OpenLoops()
{
    const QString path = dialogs_.file(FileDialogKind::Open, kFilter, QStringLiteral("zv2"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // On a failed load the list is left as it was and only the message is shown.
    if (const FileResult loaded = supervisor_.LoadLoops(path); !loaded.ok) {
        reportFailure(loaded.message);
        return;
    }
    refreshList(0);
}

SaveOutcome RegulationWindow::SaveLoops()
{
    const QString path = dialogs_.file(FileDialogKind::Save, kFilter, QStringLiteral("zv2"));
    if (path.isEmpty())
        return SaveOutcome::Cancelled;
    if (const FileResult saved = supervisor_.SaveLoops(path); !saved.ok) {
        reportFailure(saved.message);
        return SaveOutcome::Failed;
    }
    // Set only after a successful write, so SetAsDefault stores the path that was actually
    // written.
    lastSaved_ = path;
    return SaveOutcome::Saved;
}

void RegulationWindow::SetAsDefault()
{
    const auto storeDefault = [this] { return supervisor_.SetDefaultFile(DefaultFile::RegulationLoops, lastSaved_); };
    // SaveLoops runs as an argument before the call, so the save dialog comes first; storeDefault
    // reads lastSaved_ only when invoked, after the save. The window's default path changes only
    // when this returns true.
    if (MakeSavedFileDefault(dialogs_, SaveLoops(), storeDefault))
        defaultLoopsFile_ = lastSaved_;
}

void RegulationWindow::AddLoop()
{
    const int added = supervisor_.AddLoop();
    refreshList(added);
}

void RegulationWindow::DeleteLoop()
{
    // currentRow is -1 with no selection; the supervisor's refusal then leaves everything
    // unchanged.
    const int row = list_->currentRow();
    if (!supervisor_.DeleteLoop(row))
        return;
    refreshList(0);
}

void RegulationWindow::RefreshLiveValues()
{
    const int row = list_->currentRow();
    // Only the live view is redrawn after each cycle; the editor is not refreshed here.
    if (row >= 0 && row < supervisor_.LoopCount())
        live_->Show(row);
}

void RegulationWindow::reportFailure(const QString &message)
{
    dialogs_.message(QMessageBox::Critical, message, QMessageBox::Ok);
}

// ---- modes, activation, closing ------------------------------------------------------------

void RegulationWindow::SetViewOnly(bool viewOnly)
{
    viewOnly_ = viewOnly;
    applyViewOnly();
}

void RegulationWindow::applyViewOnly()
{
    editor_->SetReadOnly(viewOnly_);
    // Disables the whole loop menu and each of its items, because shortcuts still reach items
    // inside a disabled menu.
    for (QAction *item : editItems_)
        item->setEnabled(!viewOnly_);
}

void RegulationWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Reapplied at every show, whatever was set while the window was hidden.
    applyViewOnly();
    // A file loaded meanwhile (start-up, another window) may have changed the table.
    refreshList(list_->currentRow());
}

void RegulationWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // ActivationChange fires both on gaining and on losing focus; isActiveWindow limits this to
    // gaining it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        applyViewOnly();
}

void RegulationWindow::closeEvent(QCloseEvent *event)
{
    // A failed placement save is reported, but the window still closes.
    if (const SettingsResult written = supervisor_.SaveWindowPlacement(kSection, PlacementOf(*this)); !written.ok)
        reportFailure(written.message);
    event->accept();
}

} // namespace zelvanor
