/*
 * Shows the supervisor's persistent settings for editing: the seven default files, the serial port
 * choice and each port's device, the RS-485 transmitter switch, the password and the four start-up
 * flags. The constructor builds the groups first and then fills them from the supervisor. Most
 * edits are passed to the supervisor at once, and any failure message goes to dialogs_. The
 * start-up flags and the window placement are written only when the window closes. A show that the
 * program asks for re-reads the supervisor, and view mode disables all groups except the password.
 */
#include "ui/OptionsWindow.h"

#include "supervisor/Supervisor.h"
#include "ui/WindowGeometry.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zelvanor {

namespace {

// This is the section under which the supervisor keeps this window's placement. The constructor
// restores from it and closeEvent saves to it.
const QString kWindowSection = QStringLiteral("OptionsForm");

// Each row describes one default file: its label, the object names of its edit and browse button,
// the dialog filter in "description|pattern" form, and the suffix the dialog adds. The system
// table's empty suffix adds none.
struct FileRow {
    DefaultFile file;
    const char *label;
    const char *edit;
    const char *button;
    const char *filter;
    const char *suffix;
};

// In the order of DefaultFile.
const std::array<FileRow, 7> kFileRows = {{
    {DefaultFile::SystemTable, "Systémový konfigurační soubor", "SystemConfigFileEdit", "SystemConfigFileBrowseButton",
     "Zelvanor System files (*.zv1)|*.zv1|Text files (*.txt)|*.txt|All files (*.*)|*.*", ""},
    {DefaultFile::RegulationLoops, "Konfigurační soubor regulačních smyček", "RegulationLoopsConfigFileEdit",
     "RegulationLoopsConfigFileBrowseButton",
     "Reg loops config file ( *.zv2 )|*.zv2|Text file ( *.txt)|*.txt|All files ( *.* )|*.*", "zv2"},
    {DefaultFile::SetValues, "Konfigurační soubor konstantních žádaných hodnot ", "WValuesConfigFileEdit",
     "WValueFileBrowseButton", "W Values file ( *.zv3 )|*.zv3|Text file ( *.txt)|*.txt|All files ( *.* )|*.*", "zv3"},
    {DefaultFile::Log, "Soubor k ukládání naměřených dat", "DataLogFileEdit", "DataLogFileBrowseButton",
     "Logged data file ( *.zv4 )|*.zv4|Text file ( *.txt)|*.txt|All files ( *.* )|*.*", "zv4"},
    {DefaultFile::DisplaySettings, "Konfigurační soubor zobrazení", "DisplaySettingsFileEdit", "DisplaySettingsButton",
     "Display settings file ( *.zv5 )|*.zv5|Text file ( *.txt)|*.txt|All files ( *.* )|*.*", "zv5"},
    {DefaultFile::Temperatures, "Konfigurační soubor teplot nastavitelných v bytových jednotkách",
     "TemperatureSettingsFileEdit", "TemperatureSettingsButton",
     "Zelvanor set temperatures files (*.zv6)|*.zv6|Text files (*.txt)|*.txt|All files (*.*)|*.*", "zv6"},
    {DefaultFile::FaultReport, "Konfigurační soubor upozorňování na chyby", "FaultReportSettingsFileEdit",
     "FaultReportButton", "Fault Report file ( *.zv7 )|*.zv7|Text file ( *.txt)|*.txt|All files ( *.* )|*.*", "zv7"},
}};

// The enumerator's value is used directly as the index into kFileRows and pathEdits_. Both arrays
// must therefore stay in DefaultFile order.
std::size_t RowOf(DefaultFile file)
{
    return static_cast<std::size_t>(file);
}

// These edits hide what is typed, and showPasswordClicked switches all three between hidden and
// plain.
QLineEdit *PasswordEdit(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

OptionsWindow::OptionsWindow(Supervisor &supervisor, QWidget *parent)
    : QMainWindow(parent, Qt::Window), supervisor_(supervisor)
{
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(QStringLiteral("Zelvanor OPTIONS"));
    // File dialogs start in the program directory.
    dialogs_ = OperatorDialogs::ForWindow(this, supervisor_.ProgramDir());

    QMenu *file = menuBar()->addMenu(QStringLiteral("Soubor"));
    QAction *exit = file->addAction(QStringLiteral("&Exit"));
    exit->setObjectName(QStringLiteral("Exit1"));
    exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    // Exit closes the window, which runs closeEvent and so stores the placement and flags.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    auto *central = new QWidget(this);
    auto *layout = new QGridLayout(central);
    // The file group spans both columns of row 0. The port group fills column 0 of rows 1 and 2,
    // and column 1 stacks the password and misc groups beside it.
    layout->addWidget(buildFileGroup(), 0, 0, 1, 2);
    layout->addWidget(buildPortGroup(), 1, 0, 2, 1);
    layout->addWidget(buildPasswordGroup(), 1, 1);
    layout->addWidget(buildMiscGroup(), 2, 1);
    setCentralWidget(central);

    // This runs after buildFileGroup has filled pathEdits_. The connect below keeps each edit in
    // step whenever the supervisor reports a changed default file.
    for (const FileRow &row : kFileRows)
        pathEdits_[RowOf(row.file)]->setText(supervisor_.DefaultFilePath(row.file));
    connect(&supervisor_, &Supervisor::defaultFileChanged, this,
            [this](DefaultFile changed, const QString &path) { pathEdits_[RowOf(changed)]->setText(path); });
    // ComIndex is used as an index without a check, so it must lie in 0..kPorts-1. setChecked does
    // not emit idClicked, so nothing is sent back to the supervisor here.
    portButtons_[static_cast<std::size_t>(supervisor_.ComIndex())]->setChecked(true);
    // sizeHint is taken now that all groups are laid out, and it is handed to ApplyPlacement with
    // the saved placement.
    ApplyPlacement(*this, supervisor_.SavedWindowPlacement(kWindowSection), sizeHint());
}

QGroupBox *OptionsWindow::buildFileGroup()
{
    configFiles_ = new QGroupBox(QStringLiteral("Konfigurační soubory"));
    configFiles_->setObjectName(QStringLiteral("ConfigFileGroupBox"));
    auto *grid = new QGridLayout(configFiles_);
    // Row i fills pathEdits_[i]. Because the rows are in DefaultFile order, PathEdit and RowOf
    // find the right edit.
    for (std::size_t i = 0; i < kFileRows.size(); ++i) {
        const FileRow &row = kFileRows[i];
        auto *edit = new QLineEdit(configFiles_);
        edit->setObjectName(QLatin1String(row.edit));
        // The edit is read-only, so a path changes only through the browse button or the
        // supervisor's signal.
        edit->setReadOnly(true);
        edit->setMinimumWidth(360);
        auto *button = new QPushButton(QStringLiteral("..."), configFiles_);
        button->setObjectName(QLatin1String(row.button));
        button->setFixedWidth(32);
        connect(button, &QPushButton::clicked, this, [this, file = row.file] { BrowseClick(file); });
        const int r = static_cast<int>(i);
        // Trimming removes the trailing space in the set-values label.
        grid->addWidget(new QLabel(QString::fromUtf8(row.label).trimmed(), configFiles_), r, 0);
        grid->addWidget(edit, r, 1);
        grid->addWidget(button, r, 2);
        pathEdits_[i] = edit;
    }
    return configFiles_;
}

QGroupBox *OptionsWindow::buildPortGroup()
{
    serialPorts_ = new QGroupBox(QStringLiteral("Serial Port"));
    serialPorts_->setObjectName(QStringLiteral("SerialPortRadioGroup"));
    auto *grid = new QGridLayout(serialPorts_);
    // Button ids are the port indexes 0..kPorts-1, and that id is what SerialPortRadioGroupClick
    // passes to ChoosePort. Index 0 is labelled "COM 1".
    portGroup_ = new QButtonGroup(this);
    grid->addWidget(new QLabel(QStringLiteral("Zařízení"), serialPorts_), 0, 1);
    for (int i = 0; i < kPorts; ++i) {
        auto *button = new QRadioButton(QStringLiteral("COM %1").arg(i + 1), serialPorts_);
        button->setObjectName(QStringLiteral("COM%1Button").arg(i + 1));
        portGroup_->addButton(button, i);
        auto *device = new QComboBox(serialPorts_);
        device->setObjectName(QStringLiteral("COM%1Device").arg(i + 1));
        device->setEditable(true);
        // With NoInsert, a typed path is not added to the list, but it is still read through
        // currentText.
        device->setInsertPolicy(QComboBox::NoInsert);
        device->setMinimumContentsLength(28);
        device->setToolTip(QStringLiteral("The device COM%1 stands for").arg(i + 1));
        // Picking from the list and finishing a typed entry both call MapPort. MapPort returns
        // early when the text already matches the stored device.
        connect(device, &QComboBox::activated, this, [this, i, device] { MapPort(i, device->currentText()); });
        connect(device->lineEdit(), &QLineEdit::editingFinished, this,
                [this, i, device] { MapPort(i, device->currentText()); });
        grid->addWidget(button, i + 1, 0);
        grid->addWidget(device, i + 1, 1);
        portButtons_[static_cast<std::size_t>(i)] = button;
        portDevices_[static_cast<std::size_t>(i)] = device;
    }
    // idClicked fires only on a user click, not on setChecked.
    connect(portGroup_, &QButtonGroup::idClicked, this, &OptionsWindow::SerialPortRadioGroupClick);

    transmitterSwitch_ = new QComboBox(serialPorts_);
    transmitterSwitch_->setObjectName(QStringLiteral("TransmitterSwitchBox"));
    // The item data holds the enum value that the activated handler casts back. Item 0 is RTS and
    // item 1 is None, an order that activate depends on.
    transmitterSwitch_->addItem(QStringLiteral("RTS"), static_cast<int>(TransmitterSwitch::Rts));
    transmitterSwitch_->addItem(QStringLiteral("Žádné (převodník přepíná sám)"),
                                static_cast<int>(TransmitterSwitch::None));
    connect(transmitterSwitch_, &QComboBox::activated, this, [this] {
        const auto choice = static_cast<TransmitterSwitch>(transmitterSwitch_->currentData().toInt());
        if (const SettingsResult r = supervisor_.SetPortTransmitterSwitch(choice); !r.ok)
            tell(QMessageBox::Critical, r.message);
    });
    // The refresh button re-reads the system's ports into every device box.
    auto *refresh = new QPushButton(QStringLiteral("Obnovit seznam portů"), serialPorts_);
    refresh->setObjectName(QStringLiteral("RefreshPortsButton"));
    connect(refresh, &QPushButton::clicked, this, &OptionsWindow::fillPortDevices);
    portNote_ = new QLabel(serialPorts_);
    portNote_->setObjectName(QStringLiteral("PortNote"));
    portNote_->setWordWrap(true);

    // These rows come after the kPorts port rows, so they follow kPorts if it changes.
    grid->addWidget(new QLabel(QStringLiteral("Přepínání vysílače RS-485:"), serialPorts_), kPorts + 1, 0, 1, 2);
    grid->addWidget(transmitterSwitch_, kPorts + 2, 0, 1, 2);
    grid->addWidget(refresh, kPorts + 3, 0, 1, 2);
    grid->addWidget(portNote_, kPorts + 4, 0, 1, 2);
    return serialPorts_;
}

QGroupBox *OptionsWindow::buildPasswordGroup()
{
    passwordGroup_ = new QGroupBox(QStringLiteral("Heslo"));
    passwordGroup_->setObjectName(QStringLiteral("PasswordGroupBox"));
    auto *grid = new QGridLayout(passwordGroup_);
    oldPassword_ = PasswordEdit("OldPasswordEdit", passwordGroup_);
    newPassword1_ = PasswordEdit("NewPasswordEdit1", passwordGroup_);
    newPassword2_ = PasswordEdit("NewPasswordEdit2", passwordGroup_);
    grid->addWidget(new QLabel(QStringLiteral("Staré heslo"), passwordGroup_), 0, 0);
    grid->addWidget(oldPassword_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Nové heslo"), passwordGroup_), 1, 0);
    grid->addWidget(newPassword1_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Kontrola nového hesla"), passwordGroup_), 2, 0);
    grid->addWidget(newPassword2_, 2, 1);
    showPassword_ = new QCheckBox(QStringLiteral("Zobrazit znaky"), passwordGroup_);
    showPassword_->setObjectName(QStringLiteral("ShowPasswordCheckBox"));
    connect(showPassword_, &QCheckBox::clicked, this, &OptionsWindow::showPasswordClicked);
    auto *ok = new QPushButton(QStringLiteral("OK"), passwordGroup_);
    ok->setObjectName(QStringLiteral("NewPasswordButton"));
    connect(ok, &QPushButton::clicked, this, &OptionsWindow::NewPasswordButtonClick);
    grid->addWidget(showPassword_, 3, 0);
    grid->addWidget(ok, 3, 1, Qt::AlignRight);
    return passwordGroup_;
}

QGroupBox *OptionsWindow::buildMiscGroup()
{
    misc_ = new QGroupBox(QStringLiteral("Další nastavení"));
    misc_->setObjectName(QStringLiteral("MiscOptionsGroupBox"));
    auto *box = new QVBoxLayout(misc_);
    // All four boxes start checked, and activate overwrites them from the supervisor's flags when
    // the program shows the window.
    auto check = [this, box](const char *name, const QString &caption) {
        auto *c = new QCheckBox(caption, misc_);
        c->setObjectName(QLatin1String(name));
        c->setChecked(true);
        box->addWidget(c);
        return c;
    };
    autoLoad_ = check("AutoLoadCheckBox", QStringLiteral("Automatické načtení konfigurace"));
    autoStart_ = check("AutoStartCheckBox", QStringLiteral("Automatické spuštění systému"));
    logEnable_ = check("LogEnableCheckBox", QStringLiteral("Ukládat naměřená data"));
    logFileIncrement_ = check("LogFileAutoIncrementCheckBox", QStringLiteral("Měsíčně automaticky nastavit soubor"));
    // Only AutoLoad has a handler, which keeps AutoStart tied to it.
    connect(autoLoad_, &QCheckBox::clicked, this, &OptionsWindow::autoLoadClicked);
    box->addStretch();
    return misc_;
}

QLineEdit *OptionsWindow::PathEdit(DefaultFile file) const
{
    return pathEdits_[RowOf(file)];
}

void OptionsWindow::tell(QMessageBox::Icon icon, const QString &text)
{
    dialogs_.message(icon, text, QMessageBox::Ok);
}

void OptionsWindow::SetViewMode(bool view)
{
    viewMode_ = view;
    // View mode disables the file, port and misc groups.
    configFiles_->setEnabled(!view);
    serialPorts_->setEnabled(!view);
    misc_->setEnabled(!view);
    // The password can be changed in both modes: it asks for the old one.
    passwordGroup_->setEnabled(true);
}

// ---- activation and closing -----------------------------------------------------------

void OptionsWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window.
    // Skipping them keeps the operator's unsaved checkbox changes instead of re-reading the
    // supervisor.
    if (!event->spontaneous())
        activate();
}

void OptionsWindow::activate()
{
    const int stored = supervisor_.ComIndex();
    // setChecked emits no idClicked, so the handler is called directly to run ChoosePort and
    // refresh the port note. This happens only when the checked button differs from the stored
    // port.
    if (portGroup_->checkedId() != stored) {
        portButtons_[static_cast<std::size_t>(stored)]->setChecked(true);
        SerialPortRadioGroupClick(stored);
    }
    const Supervisor::StartupFlags flags = supervisor_.Flags();
    autoLoad_->setChecked(flags.autoLoad);
    autoStart_->setChecked(flags.autoStart);
    // AutoStart can be edited only while AutoLoad is on, the same rule autoLoadClicked keeps.
    autoStart_->setEnabled(flags.autoLoad);
    logEnable_->setChecked(flags.logEnable);
    logFileIncrement_->setChecked(flags.logFileIncrement);
    fillPortDevices();
    // Index 1 is the None item, and every other setting shows as RTS.
    transmitterSwitch_->setCurrentIndex(supervisor_.PortTransmitterSwitch() == TransmitterSwitch::None ? 1 : 0);
    // Re-applies the last mode to the groups, since activate runs again on each program-requested
    // show.
    SetViewMode(viewMode_);
}

void OptionsWindow::closeEvent(QCloseEvent *event)
{
    // Both stores are tried even if the first fails, and their messages are joined into one box.
    QStringList problems;
    if (const SettingsResult r = supervisor_.SaveWindowPlacement(kWindowSection, PlacementOf(*this)); !r.ok)
        problems << r.message;
    Supervisor::StartupFlags flags;
    flags.autoLoad = autoLoad_->isChecked();
    flags.autoStart = autoStart_->isChecked();
    flags.logEnable = logEnable_->isChecked();
    flags.logFileIncrement = logFileIncrement_->isChecked();
    if (const SettingsResult r = supervisor_.StoreFlags(flags); !r.ok)
        problems << r.message;
    if (!problems.isEmpty())
        tell(QMessageBox::Critical, problems.join(QLatin1Char('\n')));
    // The close is always accepted, even after a failed store.
    event->accept();
}

void OptionsWindow::autoLoadClicked(bool checked)
{
    // Nothing would be loaded to start with: AutoStart waits until AutoLoad is back, unchecked.
    if (!checked)
        autoStart_->setChecked(false);
    // AutoStart becomes editable again only when AutoLoad is checked.
    autoStart_->setEnabled(checked);
}

// ---- default files -------------------------------------------------------------------------

void OptionsWindow::SetDefaultFile(DefaultFile file, const QString &path)
{
    // A refused path is reported, and the edit keeps whatever the supervisor last reported.
    if (const SettingsResult r = supervisor_.SetDefaultFile(file, path); !r.ok)
        tell(QMessageBox::Critical, r.message);
}

void OptionsWindow::BrowseClick(DefaultFile file)
{
    const FileRow &row = kFileRows[RowOf(file)];
    const QString path = dialogs_.file(FileDialogKind::Open, QLatin1String(row.filter), QLatin1String(row.suffix));
    // An empty path means the dialog was cancelled, and nothing changes.
    if (path.isEmpty())
        return;
    // A log file that was refused has been told of by the supervisor's warning.
    if (const FileResult r = supervisor_.ChooseDefaultFile(file, path); !r.ok && file != DefaultFile::Log)
        tell(QMessageBox::Critical, r.message);
}

// ---- serial port ----------------------------------------------------------------------------

void OptionsWindow::SerialPortRadioGroupClick(int index)
{
    // A refused port is reported, but the note below is still refreshed.
    if (const SettingsResult r = supervisor_.ChoosePort(index); !r.ok)
        tell(QMessageBox::Critical, r.message);
    // While a new port waits for the next cycle, the note names it. For example, index 2 gives
    // "COM3". Otherwise the note is cleared.
    portNote_->setText(supervisor_.PortTryPending()
                           ? QStringLiteral("The system is running: COM%1 is used from the next cycle").arg(index + 1)
                           : QString());
}

void OptionsWindow::fillPortDevices()
{
    // The system's port list is read once and copied into each of the kPorts boxes.
    const std::vector<SerialPortEntry> system = supervisor_.SystemSerialPorts();
    for (int i = 0; i < kPorts; ++i) {
        QComboBox *box = portDevices_[static_cast<std::size_t>(i)];
        // The box's own signals stay quiet while it is cleared and refilled.
        const QSignalBlocker quiet(box);
        box->clear();
        for (const SerialPortEntry &port : system) {
            box->addItem(port.devicePath);
            // Each item's description becomes its tool tip.
            box->setItemData(box->count() - 1, port.description, Qt::ToolTipRole);
        }
        // The edit text shows the stored device even when that device is not in the system list.
        box->setEditText(supervisor_.PortDevice(i));
    }
}

void OptionsWindow::MapPort(int index, const QString &devicePath)
{
    // The typed text is compared after trimming, so added spaces alone map nothing.
    if (devicePath.trimmed() == supervisor_.PortDevice(index))
        return;
    // If the mapping is refused, the line after the message still puts back the stored device.
    if (const SettingsResult r = supervisor_.MapPort(index, devicePath); !r.ok)
        tell(QMessageBox::Critical, r.message);
    // An emptied entry falls back to the port's default device.
    portDevices_[static_cast<std::size_t>(index)]->setEditText(supervisor_.PortDevice(index));
}

// ---- password ---------------------------------------------------------------------------------

void OptionsWindow::showPasswordClicked(bool checked)
{
    // One checkbox switches all three password edits together.
    for (QLineEdit *edit : {oldPassword_, newPassword1_, newPassword2_})
        edit->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
}

void OptionsWindow::NewPasswordButtonClick()
{
    const PasswordChangeResult r =
        supervisor_.Access().ChangePassword(oldPassword_->text(), newPassword1_->text(), newPassword2_->text());
    // The fields are cleared whatever the outcome, so no typed password stays in the window after
    // OK.
    oldPassword_->clear();
    newPassword1_->clear();
    newPassword2_->clear();
    if (!r.ok)
        tell(QMessageBox::Critical, r.message);
}

} // namespace zelvanor
