// The service window: construction, activation, the device table and the names grid, the
// system table file. The bus operations are in ServiceWindowBus.cpp.
#include "ui/ServiceWindow.h"

#include "bus/ModuleProtocol.h"
#include "supervisor/Supervisor.h"
#include "ui/BusMonitorPanel.h"
#include "ui/SafetyPanel.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zelvanor {

namespace {

// Title of the dialog; the message boxes use their own title, "Zelvanor".
const QString kCaption = QStringLiteral("Zelvanor SYSTEM SERVICE");
// Settings section under which the supervisor reads and writes this window's position, size and
// state.
const QString kWindowSection = QStringLiteral("ServiceForm");
// The save dialog adds the "zv1" suffix when the chosen name has none.
const QString kTableFilter =
    QStringLiteral("Zelvanor System files (*.zv1);;Text files (*.txt);;All files (*)"); // "*.zv1|*.txt|*.*"
// Filter for the application images chosen with the two path buttons.
const QString kImageFilter = QStringLiteral("Binary files (*.bin)");

// What the model gives as the serial number of an unassigned entry of each kind.
constexpr std::uint16_t kUnassignedPowerModule = 0xFFFF;
// serialText gives an empty text for these entries because they lie beyond DeviceCount.
constexpr std::uint16_t kUnassignedRoomUnit = 0xFFFE;
// The six address-grid columns add up to 558 pixels; kNarrowWidth leaves 11 pixels for the frame,
// and kWideWidth adds 16 more for a vertical scroll bar.
constexpr int kColumnWidths[] = {80, 67, 80, 191, 71, 69};
constexpr int kNarrowWidth = 569;
constexpr int kWideWidth = 585; // room for the scroll bar
// Up to this many grid rows, headers included, fit without scrolling, so RefreshTables picks the
// narrow width.
constexpr int kRowsWithoutScrollBar = 22;
constexpr int kPowerModuleNames = 21;
constexpr int kRoomUnitNames = 8;

// Row k + 1 of the names grid carries label k, and its name cell is element k of the model's power
// module name list, so the order here must match the model's channel order.
const char *const kPowerModuleLabels[kPowerModuleNames] = {
    "Supply voltage (IN)",    "Power switch 1 (OUT)",     "Power switch 2 (OUT)",   "Power switch 3 (OUT)",
    "All power switch (OUT)", "Digital input 1 (IN)",     "Digital input 2 (IN)",   "Digital input 3 (IN)",
    "Digital input 4 (IN)",   "All digital inputs (IN)",  "Servo feedback (IN)",    "Servo position set (OUT)",
    "Analog input (IN)",      "Input/Output (IN/OUT)",    "Digital output 1 (OUT)", "Digital output 2 (OUT)",
    "Digital output 3 (OUT)", "All digital outputs(OUT)", "Temperature 1 (IN)",     "Temperature 2 (IN)",
    "Temperature 3 (IN)"};
// Labels for a room unit's eight channels, used the same way as the power module labels.
const char *const kRoomUnitLabels[kRoomUnitNames] = {
    "Supply voltage (IN)",    "Inner Temperature (IN)", "Outer Temperature (IN)", "Set Value - Day (IN)",
    "Set Value - Night (IN)", "Disp Value 1 (OUT)",     "Disp Value 2 (OUT)",     "Switched Set Value (IN)"};

// Leaves out ItemIsEditable, so header and label cells cannot be typed into.
QTableWidgetItem *fixedItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

ServiceWindow::ServiceWindow(Supervisor &supervisor, QWidget *parent)
    : QDialog(parent), supervisor_(supervisor), system_(supervisor.Service().Model()), session_(supervisor.Service())
{
    setObjectName(QStringLiteral("ServiceForm"));
    setWindowTitle(kCaption);
    // Default message function: a modal box parented to this window that returns the button
    // pressed; SetMessageFunction can replace it.
    message_ = [this](QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, QStringLiteral("Zelvanor"), text, buttons, this);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    // Default file chooser, starting in the program's directory; a cancelled dialog or an empty
    // selection gives an empty path, which every caller treats as "do nothing".
    fileDialog_ = [this](FileDialogKind kind) {
        QFileDialog dialog(this);
        dialog.setDirectory(supervisor_.ProgramDir());
        const bool save = kind == FileDialogKind::SaveTable;
        dialog.setNameFilter(kind == FileDialogKind::OpenImage ? kImageFilter : kTableFilter);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (save)
            dialog.setDefaultSuffix(QStringLiteral("zv1"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };

    auto *layout = new QVBoxLayout(this);
    menuBar_ = new QMenuBar(this);
    layout->setMenuBar(menuBar_);
    // The grids must exist before buildMenus, which hooks the context menu to addressGrid_, and
    // before RefreshTables.
    buildGrids();
    auto *top = new QHBoxLayout;
    top->addWidget(addressGrid_, 0, Qt::AlignTop);
    auto *right = new QVBoxLayout;
    right->addWidget(namesGrid_);
    safety_ = new SafetyPanel(this);
    right->addWidget(safety_);
    top->addLayout(right);
    layout->addLayout(top, 1);
    // Runs after the top row has been added, so the status and paths row sits between the grids
    // and the bus monitor.
    buildStatusAndPaths(this);
    monitor_ = new BusMonitorPanel(system_, this);
    layout->addWidget(monitor_, 1);
    buildMenus(menuBar_);

    // Each edit in the safety group is stored straight into the model for the selected entry.
    connect(safety_, &SafetyPanel::changed, this, &ServiceWindow::storeSafetyControls);
    connect(&supervisor_, &Supervisor::failureCountsChanged, this, &ServiceWindow::ShowFailureCounts);

    // Size is restored only when both sides exceed 100 pixels, so a missing or tiny saved size
    // keeps the layout's size; state 2 is the code savePlacement writes for maximised.
    const WindowPlacement placement = supervisor_.SavedWindowPlacement(kWindowSection);
    move(placement.x, placement.y);
    if (placement.width > 100 && placement.height > 100)
        resize(placement.width, placement.height);
    if (placement.windowState == 2)
        setWindowState(Qt::WindowMaximized);
    defaultTablePath_ = supervisor_.DefaultSystemTable();
    writeHeaders();
    RefreshTables();
}

ServiceWindow::~ServiceWindow()
{
    // Releases the port session and detaches the bus monitor if the window is destroyed without
    // being closed.
    endSession();
}

void ServiceWindow::SetMessageFunction(MessageFunction function)
{
    message_ = std::move(function);
}

void ServiceWindow::SetFileDialogFunction(FileDialogFunction function)
{
    fileDialog_ = std::move(function);
}

QMessageBox::StandardButton ServiceWindow::ask(QMessageBox::Icon icon, const QString &text,
                                               QMessageBox::StandardButtons buttons)
{
    return message_(icon, text, buttons);
}

// ---- construction -------------------------------------------------------------------

QAction *ServiceWindow::addItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    return action;
}

void ServiceWindow::buildMenus(QMenuBar *bar)
{
    // Adds the action and connects its triggered() to a member function of this window in one
    // call.
    auto item = [this](QMenu *menu, const char *name, const QString &caption, void (ServiceWindow::*handler)(),
                       const QKeySequence &shortcut = {}) {
        connect(addItem(menu, name, caption, shortcut), &QAction::triggered, this, handler);
    };
    QMenu *file = bar->addMenu(QStringLiteral("Soubor"));
    file->setToolTipsVisible(true);
    item(file, "Loadall1", QStringLiteral("Načíst kompletní konfiguraci"), &ServiceWindow::Loadall1Click,
         QKeySequence(QStringLiteral("Ctrl+L")));
    item(file, "LoadChannels1", QStringLiteral("Načíst pouze kanály"), &ServiceWindow::LoadChannels1Click,
         QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    // MenuAction finds the action just made by its object name.
    MenuAction(QStringLiteral("LoadChannels1"))
        ->setToolTip(QStringLiteral("Provede přiřazení k aktualně nalezeným modulům"));
    item(file, "Save1", QStringLiteral("Uložit"), &ServiceWindow::Save1Click, QKeySequence(QStringLiteral("Ctrl+S")));
    item(file, "Useasdefault1", QStringLiteral("Nastavit jako výchozí"), &ServiceWindow::Useasdefault1Click,
         QKeySequence(QStringLiteral("Ctrl+D")));
    item(file, "Exit1", QStringLiteral("Exit"), &ServiceWindow::Exit1Click, QKeySequence(QStringLiteral("Ctrl+E")));

    QMenu *module = bar->addMenu(QStringLiteral("Modul"));
    item(module, "Checkstatus1", QStringLiteral("Zjistit stav"), &ServiceWindow::Checkstatus1Click);
    item(module, "GetSWversion1", QStringLiteral("Zjistit verzi SW"), &ServiceWindow::GetSWversion1Click);
    item(module, "Runapplication1", QStringLiteral("Spustit aplikaci"), &ServiceWindow::Runapplication1Click);
    item(module, "Enterservismode1", QStringLiteral("Spustit servisní mód"), &ServiceWindow::Enterservismode1Click);
    item(module, "Programselected1", QStringLiteral("Naprogramovat vybraný modul"),
         &ServiceWindow::Programselected1Click);
    item(module, "Scanbus1", QStringLiteral("Skenovat sběrnici"), &ServiceWindow::ScanbusClick);
    module->addSeparator();
    item(module, "SetSafetyValues1", QStringLiteral("Naprogramovat nastavení"), &ServiceWindow::SetSafetyValues1Click);
    item(module, "GetSafetyValues1", QStringLiteral("Načíst nastavení"), &ServiceWindow::GetSafetyValues1Click);
    module->addSeparator();
    item(module, "Delete1", QStringLiteral("Smazat"), &ServiceWindow::Delete1Click);

    QMenu *system = bar->addMenu(QStringLiteral("Systém"));
    item(system, "Checkstatus2", QStringLiteral("Zjistit stav"), &ServiceWindow::Checkstatus2Click);
    item(system, "GetSWversion2", QStringLiteral("Zjistit verzi SW"), &ServiceWindow::GetSWversion2Click);
    item(system, "Runapplication2", QStringLiteral("Spustit aplikaci"), &ServiceWindow::Runapplication2Click);
    item(system, "Enterservismode2", QStringLiteral("Spustit servisní mód"), &ServiceWindow::Enterservismode2Click);
    item(system, "Programall1", QStringLiteral("Naprogramovat vše"), &ServiceWindow::Programall1Click);
    item(system, "Scanbus2", QStringLiteral("Skenovat sběrnici"), &ServiceWindow::ScanbusClick);
    system->addSeparator();
    item(system, "SetSafetyValues2", QStringLiteral("Naprogramovat nastavení"), &ServiceWindow::SetSafetyValues2Click);
    item(system, "GetSafetyValues2", QStringLiteral("Načíst nastavení"), &ServiceWindow::GetSafetyValues2Click);

    // Kept from the designer's menu, hidden: only "Names A&utosave" governs anything.
    QMenu *options = bar->addMenu(QStringLiteral("Options"));
    options->menuAction()->setObjectName(QStringLiteral("Options1"));
    options->menuAction()->setVisible(false);
    QAction *dec = addItem(options, "DecFormat1", QStringLiteral("&DEC number format"));
    QAction *hex = addItem(options, "HexFormat1", QStringLiteral("&HEX number format"));
    dec->setCheckable(true);
    hex->setCheckable(true);
    dec->setChecked(true);
    // The two format actions exclude each other by hand; nothing else reads them.
    connect(dec, &QAction::triggered, this, [dec, hex] {
        dec->setChecked(true);
        hex->setChecked(false);
    });
    connect(hex, &QAction::triggered, this, [dec, hex] {
        hex->setChecked(true);
        dec->setChecked(false);
    });
    // Its check state decides whether names typed in the names grid reach the model (see
    // namesGridEdited).
    QAction *autosave = addItem(options, "NamesAutosave1", QStringLiteral("Names A&utosave"));
    autosave->setCheckable(true);
    autosave->setChecked(true);

    popup_ = new QMenu(this);
    item(popup_, "Copy2", QStringLiteral("Copy board settings"), &ServiceWindow::Copy1Click);
    item(popup_, "Paste2", QStringLiteral("Paste board settings"), &ServiceWindow::Paste1Click);
    item(popup_, "Delete2", QStringLiteral("Delete"), &ServiceWindow::Delete1Click);
    addressGrid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The request position is in viewport coordinates, so it is mapped from the viewport to place
    // the menu under the cursor.
    connect(addressGrid_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { popup_->popup(addressGrid_->viewport()->mapToGlobal(at)); });
}

void ServiceWindow::buildGrids()
{
    // Starts with the header rows plus one empty entry row, the least that RefreshTables ever
    // leaves.
    addressGrid_ = new QTableWidget(kHeaderRows + 1, 6, this);
    addressGrid_->setObjectName(QStringLiteral("AdrStringGrid"));
    addressGrid_->setToolTip(QStringLiteral("Use serial addresses 1-2000"));
    addressGrid_->horizontalHeader()->hide();
    addressGrid_->verticalHeader()->hide();
    addressGrid_->verticalHeader()->setDefaultSectionSize(20);
    addressGrid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    addressGrid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    addressGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    addressGrid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed);
    for (int c = 0; c < 6; ++c)
        addressGrid_->setColumnWidth(c, kColumnWidths[c]);
    addressGrid_->setFixedWidth(kNarrowWidth);
    connect(addressGrid_, &QTableWidget::cellChanged, this, &ServiceWindow::addressGridEdited);
    // Only a move to another cell rebuilds the tables; a signal for the same cell is dropped.
    connect(addressGrid_, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int previousRow, int previousColumn) {
                if (row != previousRow || column != previousColumn)
                    currentCellChanged();
            });

    namesGrid_ = new QTableWidget(kNameRows, 2, this);
    namesGrid_->setObjectName(QStringLiteral("NamesStringGrid"));
    namesGrid_->horizontalHeader()->hide();
    namesGrid_->verticalHeader()->hide();
    namesGrid_->verticalHeader()->setDefaultSectionSize(20);
    namesGrid_->setColumnWidth(0, 120);
    namesGrid_->setColumnWidth(1, 227);
    namesGrid_->setMinimumWidth(120 + 227 + 20);
    namesGrid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    // The columns keep their designed widths; the grids' texts fit them in the designer's
    // 8-point font, not in the larger default of most desktops.
    for (QTableWidget *grid : {addressGrid_, namesGrid_}) {
        QFont font = grid->font();
        // Only ever lowers the size, never raises it above the default.
        font.setPointSizeF(std::min(font.pointSizeF(), 8.0));
        grid->setFont(font);
    }
    connect(namesGrid_, &QTableWidget::cellChanged, this, &ServiceWindow::namesGridEdited);
}

void ServiceWindow::buildStatusAndPaths(QWidget *parent)
{
    auto *row = new QHBoxLayout;
    auto *state = new QGroupBox(QStringLiteral("Stav"), parent);
    auto *stateLayout = new QGridLayout(state);
    deviceLabel_ = new QLabel(state);
    deviceLabel_->setObjectName(QStringLiteral("DeviceLabel"));
    deviceLabel_->setTextFormat(Qt::PlainText);
    deviceLabel_->setMinimumWidth(360);
    progressBar_ = new QProgressBar(state);
    progressBar_->setObjectName(QStringLiteral("ProgProgressBar"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    cancelButton_ = new QPushButton(QStringLiteral("Přerušit"), state);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    cancelButton_->setVisible(false);
    connect(cancelButton_, &QPushButton::clicked, this, &ServiceWindow::CancelClick);
    stateLayout->addWidget(deviceLabel_, 0, 0, 1, 2);
    stateLayout->addWidget(progressBar_, 1, 0);
    stateLayout->addWidget(cancelButton_, 1, 1);
    row->addWidget(state, 1);

    pathsGroup_ = new QGroupBox(QStringLiteral("Cesty"), parent);
    pathsGroup_->setObjectName(QStringLiteral("PathsGroupBox"));
    auto *paths = new QGridLayout(pathsGroup_);
    // Each path takes two grid rows: the label on row 2r, then the read-only edit and its "..."
    // button on row 2r + 1.
    auto pathRow = [&](int r, const QString &label, const char *editName, const char *buttonName,
                       void (ServiceWindow::*browse)()) {
        paths->addWidget(new QLabel(label, pathsGroup_), r * 2, 0, 1, 2);
        auto *edit = new QLineEdit(pathsGroup_);
        edit->setObjectName(QLatin1String(editName));
        edit->setReadOnly(true);
        auto *button = new QPushButton(QStringLiteral("..."), pathsGroup_);
        button->setObjectName(QLatin1String(buttonName));
        button->setFixedWidth(30);
        connect(button, &QPushButton::clicked, this, browse);
        paths->addWidget(edit, r * 2 + 1, 0);
        paths->addWidget(button, r * 2 + 1, 1);
        return edit;
    };
    servoEdit_ = pathRow(0, QStringLiteral("Aplikační SW silového modulu:"), "ServoEdit", "ServoSwBrowseButton",
                         &ServiceWindow::ServoSwBrowseButtonClick);
    ovlEdit_ = pathRow(1, QStringLiteral("Aplikační SW zobrazovacího modulu"), "OvlEdit", "OvlSwBrowseButton",
                       &ServiceWindow::OvlSwBrowseButtonClick);
    row->addWidget(pathsGroup_, 1);
    // The constructor set a QVBoxLayout on the dialog before calling this, so the cast holds.
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
}

QAction *ServiceWindow::MenuAction(const QString &name) const
{
    // Returns null for an unknown name; applyMode and namesGridEdited call through the result, so
    // the names they use must match those set in buildMenus.
    return findChild<QAction *>(name);
}

QString ServiceWindow::CellText(int row, int column) const
{
    // A cell that was never filled has no item and reads as an empty text.
    const QTableWidgetItem *item = addressGrid_->item(row, column);
    return item ? item->text() : QString();
}

// ---- activation and closing ------------------------------------------------------------

void ServiceWindow::writeHeaders()
{
    // Set so that the cellChanged signals of these writes do not reach the edit handlers.
    filling_ = true;
    // Row 0 shows the device count in column 1; row 1 holds the column titles.
    const QString headers[2][6] = {{QStringLiteral("Počet modulů:"), QString::number(system_.DeviceCount()), QString(),
                                    QString(), QStringLiteral("App sw"), QStringLiteral("Loader sw")},
                                   {QStringLiteral("Sérová čísla"), QStringLiteral("Virtuální adr."),
                                    QStringLiteral("Program status"), QStringLiteral("Poznámky"),
                                    QStringLiteral("verze"), QStringLiteral("verze")}};
    for (int r = 0; r < kHeaderRows; ++r) {
        for (int c = 0; c < 6; ++c) {
            QTableWidgetItem *item = fixedItem(headers[r][c]);
            item->setBackground(palette().button());
            addressGrid_->setItem(r, c, item);
        }
    }
    namesGrid_->setItem(0, 0, fixedItem(QStringLiteral("Kanál")));
    namesGrid_->setItem(0, 1, fixedItem(QStringLiteral("Název")));
    filling_ = false;
}

void ServiceWindow::applyMode()
{
    // View mode disables every action that writes to the modules or to files, plus the names grid
    // and the paths.
    const bool edit = !viewMode_;
    for (const char *name :
         {"Runapplication1", "Runapplication2", "Enterservismode1", "Enterservismode2", "LoadChannels1", "Save1",
          "Programselected1", "Scanbus1", "Scanbus2", "Programall1", "Useasdefault1", "SetSafetyValues1",
          "SetSafetyValues2", "GetSafetyValues1", "GetSafetyValues2"})
        MenuAction(QLatin1String(name))->setEnabled(edit);
    namesGrid_->setEnabled(edit);
    pathsGroup_->setEnabled(edit);
    // The group follows the selection too: only a power module's set can be edited.
    const DeviceKind kind = KindOfSerial(system_.SerialNumber(SelectedIndex()));
    const std::uint16_t serial = system_.SerialNumber(SelectedIndex());
    // A found power module or an unassigned power module entry can be edited; room units and
    // header rows cannot.
    safety_->setEnabled(edit && (kind == DeviceKind::PowerModule || serial == kUnassignedPowerModule));
}

void ServiceWindow::Open(bool viewMode)
{
    viewMode_ = viewMode;
    // The width is reset here; RefreshTables widens the grid again if the rows need a scroll bar.
    addressGrid_->setFixedWidth(kNarrowWidth);
    writeHeaders();
    // Runs before applyMode, which reads the selection that the refresh may have changed.
    syncWithModel();
    applyMode();
    // Stays false until the session's callback reports back, whether the port opened or not.
    portTaken_ = false;
    deviceLabel_->setText(supervisor_.CycleInProgress() ? QStringLiteral("Waiting for the communication cycle to end")
                                                        : QString());
    monitor_->RefreshModules();
    monitor_->Attach();
    // The result of taking the port is handed to post before any widget is touched; a failure
    // shows its message, and a success clears only the waiting text, not some other message.
    session_.Begin([this](bool opened, const QString &message) {
        post([this, opened, message] {
            portTaken_ = true;
            if (!opened)
                deviceLabel_->setText(message);
            else if (deviceLabel_->text().startsWith(QLatin1String("Waiting")))
                deviceLabel_->clear();
        });
    });
    // Modal, without a nested event loop: the main window hears of the end by finished().
    setWindowModality(Qt::ApplicationModal);
    // show() returns at once, so Open does not wait for the window to close.
    show();
}

void ServiceWindow::endSession()
{
    session_.End();
    if (monitor_)
        monitor_->Detach();
    // Reset here and again through setBusy in done(), so a later opening starts idle.
    busy_ = false;
}

void ServiceWindow::done(int result)
{
    // Leaving the window gives the port back; the main window starts the system again.
    if (busy_ && uninterruptible_) {
        // Leaves the window open; the close button and Exit both end up here.
        ask(QMessageBox::Warning, QStringLiteral("Programming is in progress and cannot be interrupted.\n"
                                                 "The window can be closed when it has finished."));
        return;
    }
    // The session ends before the placement is saved and the dialog finishes, so the port is
    // released first.
    endSession();
    setBusy(false);
    savePlacement();
    QDialog::done(result);
}

void ServiceWindow::closeEvent(QCloseEvent *event)
{
    // Closing goes through done(), which refuses while a programming runs.
    event->ignore();
    // done() hides the dialog itself when it agrees to close.
    done(QDialog::Rejected);
}

void ServiceWindow::savePlacement()
{
    WindowPlacement placement;
    placement.x = x();
    placement.y = y();
    placement.width = width();
    placement.height = height();
    // Encodes 2 for maximised, 1 for minimised and 0 for normal; the constructor acts only on 2.
    placement.windowState = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    if (const SettingsResult written = supervisor_.SaveWindowPlacement(kWindowSection, placement); !written.ok)
        ask(QMessageBox::Critical, written.message);
}

void ServiceWindow::Exit1Click()
{
    close();
}

// A table loaded while the window was hidden (the start-up's default table) is shown at
// the next opening; the texts of an unchanged table (failure counts) stay.
void ServiceWindow::syncWithModel()
{
    // Entries list the found devices first, then the unassigned power modules, then the unassigned
    // room units.
    const int entries = system_.DeviceCount() + system_.UnassignedPowerCount() + system_.UnassignedRoomCount();
    // The grid matches when its row count and each entry's serial and address texts equal what the
    // model gives; names and the status and version columns are not compared.
    bool same = addressGrid_->rowCount() == std::max(entries + kHeaderRows, kHeaderRows + 1);
    for (int i = 0; same && i < entries; ++i)
        same = CellText(i + kHeaderRows, 0) == serialText(i) &&
               CellText(i + kHeaderRows, 1) == QString::number(AddressNumberOf(system_.DeviceAddress(i)));
    if (!same)
        RefreshTables();
}

// ---- the tables ----------------------------------------------------------------------------

int ServiceWindow::SelectedIndex() const
{
    // Entry index of the current row: a header row gives a negative index, and no current row
    // gives -1 - kHeaderRows.
    return addressGrid_->currentRow() - kHeaderRows;
}

void ServiceWindow::SelectRow(int row)
{
    // Column 1 is the address, the cell the user usually edits.
    addressGrid_->setCurrentCell(row, 1);
}

void ServiceWindow::setCell(int row, int column, const QString &text)
{
    // Rows outside the grid are ignored, so callers may pass any index.
    if (row < 0 || row >= addressGrid_->rowCount())
        return;
    // The old flag is put back afterwards, so a call made while a refresh is already filling
    // leaves the flag set.
    const bool wasFilling = filling_;
    filling_ = true;
    QTableWidgetItem *item = addressGrid_->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        // Only the address number and the name are typed; the rest is the window's.
        if (column != 1 && column != 3)
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        addressGrid_->setItem(row, column, item);
    }
    item->setText(text);
    filling_ = wasFilling;
}

QString ServiceWindow::serialText(int deviceIndex) const
{
    if (deviceIndex < 0 || deviceIndex >= system_.DeviceCount())
        return {};
    const std::uint16_t serial = system_.SerialNumber(deviceIndex);
    // Serial 0x00AB shows as "0x00AB  (171)": four upper-case hex digits, two spaces, then the
    // decimal value.
    return QStringLiteral("0x%1  (%2)")
        .arg(QStringLiteral("%1").arg(serial, 4, 16, QLatin1Char('0')).toUpper())
        .arg(serial);
}

void ServiceWindow::ClearTables()
{
    filling_ = true;
    // The header rows are kept; every entry row and every name row below the titles is emptied.
    for (int r = kHeaderRows; r < addressGrid_->rowCount(); ++r)
        for (int c = 0; c < 6; ++c)
            setCell(r, c, QString());
    for (int r = 1; r < kNameRows; ++r)
        for (int c = 0; c < 2; ++c) {
            if (QTableWidgetItem *item = namesGrid_->item(r, c))
                item->setText(QString());
        }
    filling_ = false;
}

void ServiceWindow::RefreshTables()
{
    ClearTables();
    filling_ = true;
    const int found = system_.DeviceCount();
    const int s1 = system_.PowerModuleCount();
    const int r1 = system_.RoomUnitCount();
    const int s2 = system_.UnassignedPowerCount();
    const int entries = found + s2 + system_.UnassignedRoomCount();
    // Zero entries still leave one blank row, so the grid never shows only headers.
    const int rows = std::max(entries + kHeaderRows, kHeaderRows + 1);
    addressGrid_->setRowCount(rows);
    addressGrid_->setFixedWidth(rows <= kRowsWithoutScrollBar ? kNarrowWidth : kWideWidth);
    // Read after setRowCount, which can move the current row when the grid shrinks.
    const int selected = SelectedIndex();
    const std::uint16_t serial = system_.SerialNumber(selected);
    setCell(0, 1, QString::number(found));
    for (int i = 0; i < entries; ++i) {
        const int row = i + kHeaderRows;
        setCell(row, 0, serialText(i));
        setCell(row, 1, QString::number(AddressNumberOf(system_.DeviceAddress(i))));
        setCell(row, 3, system_.DeviceName(i));
        for (int c : {2, 4, 5})
            setCell(row, c, QString());
    }
    for (int r = entries + kHeaderRows; r < rows; ++r)
        for (int c = 0; c < 6; ++c)
            setCell(r, c, QString());

    // Fills count label and name rows below the title row, then makes the remaining rows empty and
    // fixed, so a room unit shown after a power module leaves no stale power module labels.
    auto showNames = [this](const QStringList &names, const char *const *labels, int count) {
        for (int k = 0; k < count; ++k) {
            namesGrid_->setItem(k + 1, 0, fixedItem(QLatin1String(labels[k])));
            namesGrid_->setItem(k + 1, 1, new QTableWidgetItem(names.value(k)));
        }
        for (int k = count; k < kNameRows - 1; ++k) {
            namesGrid_->setItem(k + 1, 0, fixedItem(QString()));
            namesGrid_->setItem(k + 1, 1, fixedItem(QString()));
        }
    };
    const DeviceKind kind = KindOfSerial(serial);
    QStringList names;
    if (kind == DeviceKind::PowerModule || serial == kUnassignedPowerModule) {
        // Unassigned power entries follow the found devices: with 5 found and 3 found power
        // modules, entry 6 is power index 3 + (6 - 5) = 4.
        const int powerIndex = serial == kUnassignedPowerModule ? s1 + (selected - found) : selected;
        if (system_.PowerModuleChannelNames(powerIndex, names)) {
            showNames(names, kPowerModuleLabels, kPowerModuleNames);
            // Cleared before the group is filled, so the changed() that ShowValues emits reaches
            // storeSafetyControls, which writes the shown set back for the selected index.
            filling_ = false;
            safety_->setEnabled(!viewMode_);
            showSafetyOf(powerIndex);
        }
    } else if (kind == DeviceKind::RoomUnit || serial == kUnassignedRoomUnit) {
        // Found room units come right after the found power modules, so entry i is room index i -
        // s1; unassigned ones follow the unassigned power entries: with 5 found, 2 found room
        // units and 2 unassigned power entries, entry 8 is 2 + (8 - 5 - 2) = 3.
        const int roomIndex = serial == kUnassignedRoomUnit ? r1 + (selected - found - s2) : selected - s1;
        if (system_.RoomUnitChannelNames(roomIndex, names)) {
            showNames(names, kRoomUnitLabels, kRoomUnitNames);
            filling_ = false;
            safety_->setEnabled(false);
            // Its changed() also reaches storeSafetyControls; per the note there, the model
            // ignores a set for an index that is not a found power module.
            safety_->ShowZeros();
        }
    }
    filling_ = false;
    monitor_->RefreshModules();
}

void ServiceWindow::showSafetyOf(int powerIndex)
{
    std::int16_t words[6] = {};
    // When the model has no set for the index, the group keeps what it showed.
    if (!system_.SafetyValues(powerIndex, words))
        return;
    safety_->ShowValues({words[0], words[1], words[2], words[3], words[4], words[5]});
}

void ServiceWindow::storeSafetyControls()
{
    // Writes made while the tables are being filled are not user edits and are not stored.
    if (filling_)
        return;
    const SafetyPanel::Words values = safety_->Values();
    // The model keeps the set of a found power module only; other indexes are ignored.
    system_.SetSafetyValues(SelectedIndex(), values.data());
}

void ServiceWindow::currentCellChanged()
{
    if (filling_)
        return;
    // A new selection can switch the names grid between the power module and room unit labels and
    // change the safety group, so both tables are rebuilt.
    RefreshTables();
}

bool ServiceWindow::ApplyTableEdits()
{
    // Only found devices are sent: their address and name cells, read in entry order.
    QStringList addresses, names;
    for (int i = 0; i < system_.DeviceCount(); ++i) {
        addresses << CellText(i + kHeaderRows, 1);
        names << CellText(i + kHeaderRows, 3);
    }
    int bad = -1;
    lastRefusedIndex_ = -1;
    // On refusal the model reports the offending entry index, which SaveTableAs uses to name that
    // row's serial.
    if (system_.AssignAddresses(addresses, names, bad))
        return true;
    lastRefusedIndex_ = bad;
    return false;
}

void ServiceWindow::addressGridEdited(int row, int column)
{
    // Only typed changes to the address or name cell of an entry row are passed on.
    if (filling_ || row < kHeaderRows || (column != 1 && column != 3))
        return;
    ApplyTableEdits(); // a refused number changes nothing, without a message
}

void ServiceWindow::namesGridEdited(int row, int column)
{
    // Names go to the model only in edit mode, with "Names Autosave" checked, and only for the
    // name column.
    if (filling_ || row < 1 || column != 1 || viewMode_ || !MenuAction(QStringLiteral("NamesAutosave1"))->isChecked())
        return;
    const int index = SelectedIndex();
    // Unassigned entries and header rows have no names in the model to update.
    if (index < 0 || index >= system_.DeviceCount())
        return;
    // Collects the name column of rows 1 to count; a missing item gives an empty name.
    auto texts = [this](int count) {
        QStringList out;
        for (int k = 1; k <= count; ++k) {
            const QTableWidgetItem *item = namesGrid_->item(k, 1);
            out << (item ? item->text() : QString());
        }
        return out;
    };
    switch (KindOfSerial(system_.SerialNumber(index))) {
    case DeviceKind::PowerModule:
        system_.SetPowerModuleChannelNames(index, texts(kPowerModuleNames));
        break;
    case DeviceKind::RoomUnit:
        // Room unit names are indexed past the found power modules, matching the layout
        // RefreshTables assumes.
        system_.SetRoomUnitChannelNames(index - system_.PowerModuleCount(), texts(kRoomUnitNames));
        break;
    case DeviceKind::Other:
        break;
    }
}

void ServiceWindow::LoadTableFile(const QString &path)
{
    // The grid is cleared before loading and rebuilt afterwards whether or not the load worked, so
    // a failed load shows whatever the model then holds.
    ClearTables();
    const FileResult loaded = system_.LoadTable(path);
    RefreshTables();
    if (!loaded)
        ask(QMessageBox::Critical, loaded.message);
}

bool ServiceWindow::SaveTableAs()
{
    // Typed addresses and names go to the model first; a refused number stops the save and names
    // the serial of the refused row.
    if (!ApplyTableEdits()) {
        ask(QMessageBox::Critical, QStringLiteral("Wrong virtual address format\non device serial number:") +
                                       CellText(lastRefusedIndex_ + kHeaderRows, 0));
        return false;
    }
    const QString path = fileDialog_(FileDialogKind::SaveTable);
    if (path.isEmpty())
        return false;
    if (const FileResult saved = system_.SaveTable(path); !saved) {
        ask(QMessageBox::Critical, saved.message);
        return false;
    }
    // Kept only after a successful write, for Useasdefault1Click to register.
    lastSavedPath_ = path;
    return true;
}

void ServiceWindow::Loadall1Click()
{
    const QString path = fileDialog_(FileDialogKind::OpenTable);
    if (!path.isEmpty())
        LoadTableFile(path);
}

// Loads channel names only; the grid is rebuilt even if the load fails, so partial results are
// shown.
void ServiceWindow::LoadChannels1Click()
{
    const QString path = fileDialog_(FileDialogKind::OpenTable);
    if (path.isEmpty())
        return;
    const FileResult merged = system_.LoadChannelNames(path);
    RefreshTables();
    if (!merged)
        ask(QMessageBox::Critical, merged.message);
}

void ServiceWindow::Save1Click()
{
    if (SaveTableAs())
        ask(QMessageBox::Information, QStringLiteral("File Saved"));
}

void ServiceWindow::Useasdefault1Click()
{
    // Any failure or cancel in SaveTableAs ends in "Canceled", also right after a refused address
    // has been reported.
    if (!SaveTableAs()) {
        ask(QMessageBox::Warning, QStringLiteral("Canceled"));
        return;
    }
    // The window's path changes before the supervisor stores the setting, so it stays changed even
    // when that store fails.
    SetDefaultTablePath(lastSavedPath_);
    if (const SettingsResult r = supervisor_.SetDefaultSystemTable(lastSavedPath_); !r.ok) {
        ask(QMessageBox::Critical, r.message);
        return;
    }
    ask(QMessageBox::Information, QStringLiteral("Set as default successfully"));
}

void ServiceWindow::SetDefaultTablePath(const QString &path)
{
    defaultTablePath_ = path;
}

void ServiceWindow::Copy1Click()
{
    // The model keeps the copy source by entry index; Paste1Click applies it to the selected entry
    // later.
    system_.SetCopySource(SelectedIndex());
}

void ServiceWindow::Paste1Click()
{
    system_.PasteDevice(SelectedIndex());
    RefreshTables();
}

void ServiceWindow::Delete1Click()
{
    // The grid is rebuilt only when the model reports that something was deleted.
    if (system_.DeleteDevice(SelectedIndex()))
        RefreshTables();
}

void ServiceWindow::ServoSwBrowseButtonClick()
{
    const QString path = fileDialog_(FileDialogKind::OpenImage);
    if (path.isEmpty())
        return;
    // A cancelled dialog leaves the previous image path and edit text in place.
    powerModuleImage_ = path;
    servoEdit_->setText(path);
}

void ServiceWindow::OvlSwBrowseButtonClick()
{
    const QString path = fileDialog_(FileDialogKind::OpenImage);
    if (path.isEmpty())
        return;
    roomUnitImage_ = path;
    ovlEdit_->setText(path);
}

// Called when the supervisor reports new failure counts; the status column of each found device
// shows its count as "Timeout: N". A rebuild through RefreshTables clears these texts, but
// syncWithModel leaves them while the table is unchanged.
void ServiceWindow::ShowFailureCounts()
{
    for (int i = 0; i < system_.DeviceCount(); ++i) {
        bool found = false;
        const std::uint32_t count = system_.FailureCount(system_.DeviceAddress(i), found);
        setCell(i + kHeaderRows, 2, QStringLiteral("Timeout: %1").arg(count));
    }
}

} // namespace zelvanor
