/*
 * Builds the fault-report window around the supervisor and its fault monitor. The edits and check
 * boxes send the whole settings to the supervisor on each user change, while the monitor is only
 * read to fill the state label, the last-mail line and the per-module timeout table. ShowSettings,
 * showAccount and showState copy the current state into the controls at construction, on each
 * non-spontaneous show and, for the settings, after a file is loaded. A test mail is started
 * through the supervisor and answered later by the monitor's mailFinished signal, with
 * testPending_ tying that answer to the click. The file menu reads, saves or makes default a
 * settings file, and any failure is shown in a message box.
 */
#include "ui/FaultReportWindow.h"

#include "fault/FaultMonitor.h"
#include "supervisor/Supervisor.h"
#include "ui/OperatorTexts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zelvanor {

namespace {

// Uses the same "description|patterns" pairs as kFilter and is passed to the dialogs wrapper when
// browsing for the CA file.
const QString kCaFilter = QStringLiteral("Certificates (*.pem *.crt)|*.pem *.crt|All files ( *.* )|*.*");

// Gives each edit an object name that matches its accessor in the header, so it can be looked up
// by name.
QLineEdit *Edit(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// Gives the Czech word for a mail kind, shown in the last-mail line. A value outside the three
// cases gives an empty string.
QString KindText(MailKind kind)
{
    switch (kind) {
    case MailKind::Fault:
        return QStringLiteral("porucha");
    case MailKind::Recovery:
        return QStringLiteral("obnovení");
    case MailKind::Test:
        return QStringLiteral("test");
    }
    return QString();
}

// The result's words, and the server's or the library's reason when there is one.
QString OutcomeText(const MailOutcome &outcome)
{
    // For a failed send with a server message, the text is the result words, a newline, then the
    // message. An empty message leaves only the words.
    QString text = TestMailResultText(outcome.result.code);
    if (!outcome.result.message.isEmpty())
        text += QLatin1Char('\n') + outcome.result.message;
    return text;
}

} // namespace

FaultReportWindow::FaultReportWindow(Supervisor &supervisor, QWidget *parent)
    : QMainWindow(parent, Qt::Window), supervisor_(supervisor), monitor_(supervisor.FaultReport())
{
    setObjectName(QStringLiteral("FaultReportForm1"));
    setWindowTitle(QStringLiteral("Upozornění na selhání"));
    // Made before the menu and the groups, because the CA browse button and the file items call
    // it. SetDialogs may replace it later.
    dialogs_ = OperatorDialogs::ForWindow(this, supervisor_.ProgramDir());
    buildMenu();

    auto *central = new QWidget(this);
    auto *grid = new QGridLayout(central);
    grid->addWidget(buildMailGroup(), 0, 0);
    grid->addWidget(buildReportGroup(), 1, 0);
    auto *buttons = new QHBoxLayout;
    testButton_ = new QPushButton(QStringLiteral("Test Mail"), central);
    testButton_->setObjectName(QStringLiteral("TestButton"));
    auto *reset = new QPushButton(QStringLiteral("Reset"), central);
    reset->setObjectName(QStringLiteral("ResetFaultButton"));
    buttons->addWidget(testButton_);
    buttons->addWidget(reset);
    buttons->addStretch();
    grid->addLayout(buttons, 2, 0);
    grid->addWidget(buildAccountGroup(), 3, 0);
    // The left column stacks the mail, report, buttons and account rows. The state group spans all
    // four rows of column 1.
    grid->addWidget(buildStateGroup(), 0, 1, 4, 1);
    setCentralWidget(central);

    connect(testButton_, &QPushButton::clicked, this, &FaultReportWindow::TestButtonClick);
    connect(reset, &QPushButton::clicked, this, &FaultReportWindow::ResetFaultButtonClick);
    connect(&monitor_, &FaultMonitor::mailFinished, this, &FaultReportWindow::mailFinished);
    // Each counting refreshes the timeout table and the state label.
    connect(&monitor_, &FaultMonitor::timeoutsCounted, this, [this] {
        showTimeouts();
        showState();
    });
    // The groups are filled before SetViewMode. Starting with viewMode_ true, the window opens
    // with the three settings groups disabled.
    ShowSettings();
    showAccount();
    showState();
    SetViewMode(viewMode_);
}

void FaultReportWindow::buildMenu()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("Soubor"));
    auto item = [file](const char *name, const QString &caption) {
        QAction *action = file->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    connect(item("Load1", QStringLiteral("Načíst")), &QAction::triggered, this, &FaultReportWindow::LoadClick);
    // Save's bool result is dropped when called from the menu; only UseAsDefaultClick uses it.
    connect(item("Save1", QStringLiteral("Uložit")), &QAction::triggered, this, &FaultReportWindow::SaveSettingsAs);
    connect(item("UseAsDefault1", QStringLiteral("Použít jako výchozí")), &QAction::triggered, this,
            &FaultReportWindow::UseAsDefaultClick);
    file->addSeparator();
    connect(item("Exit1", QStringLiteral("Ukončit")), &QAction::triggered, this, &QWidget::close);
}

QGroupBox *FaultReportWindow::buildMailGroup()
{
    mailGroup_ = new QGroupBox(QStringLiteral("Nastavení e-mailu"));
    mailGroup_->setObjectName(QStringLiteral("MailGroupBox"));
    auto *form = new QFormLayout(mailGroup_);
    smtp_ = Edit("SMTPEdit", mailGroup_);
    destination_ = Edit("DestinationMailEdit", mailGroup_);
    subject_ = Edit("SubjectEdit", mailGroup_);
    smtp_->setMinimumWidth(260);
    form->addRow(QStringLiteral("SMTP"), smtp_);
    form->addRow(QStringLiteral("Cílový e-mail"), destination_);
    form->addRow(QStringLiteral("Předmět e-mailu"), subject_);
    // Every keystroke in these edits sends a full settings snapshot to the supervisor.
    for (QLineEdit *edit : {smtp_, destination_, subject_})
        connect(edit, &QLineEdit::textChanged, this, &FaultReportWindow::applySettings);
    return mailGroup_;
}

QGroupBox *FaultReportWindow::buildReportGroup()
{
    reportGroup_ = new QGroupBox(QStringLiteral("Nastavení upozornění"));
    reportGroup_->setObjectName(QStringLiteral("ReportSettingsGroupBox"));
    auto *box = new QVBoxLayout(reportGroup_);
    enable_ = new QCheckBox(QStringLiteral("Provádět kontrolu"), reportGroup_);
    enable_->setObjectName(QStringLiteral("EnableCheckBox"));
    timeoutCheck_ = new QCheckBox(QStringLiteral("Odeslat e-mail při překročení timeoutu"), reportGroup_);
    timeoutCheck_->setObjectName(QStringLiteral("TimeoutCheckBox"));
    timeoutLimit_ = Edit("TimeoutCheckEdit", reportGroup_);
    timeoutLimit_->setMaximumWidth(80);
    samplesLabel_ = new QLabel(QStringLiteral("vzorků"), reportGroup_);
    auto *limitRow = new QHBoxLayout;
    limitRow->addWidget(timeoutLimit_);
    limitRow->addWidget(samplesLabel_);
    limitRow->addStretch();
    box->addWidget(enable_);
    box->addWidget(timeoutCheck_);
    box->addLayout(limitRow);
    // These are connected to clicked, not toggled, so setChecked in ShowSettings writes nothing
    // back.
    connect(enable_, &QCheckBox::clicked, this, &FaultReportWindow::applySettings);
    // The settings go out first. The limit edit and its label are then enabled only while the box
    // is checked.
    connect(timeoutCheck_, &QCheckBox::clicked, this, [this](bool checked) {
        applySettings();
        timeoutLimit_->setEnabled(checked);
        samplesLabel_->setEnabled(checked);
    });
    // The limit travels as raw text in sampleLimitText; nothing here checks that it is a number.
    connect(timeoutLimit_, &QLineEdit::textChanged, this, &FaultReportWindow::applySettings);
    return reportGroup_;
}

QGroupBox *FaultReportWindow::buildAccountGroup()
{
    accountGroup_ = new QGroupBox(QStringLiteral("Účet pro odesílání"));
    accountGroup_->setObjectName(QStringLiteral("AccountGroupBox"));
    auto *form = new QFormLayout(accountGroup_);
    accountHost_ = Edit("AccountHostEdit", accountGroup_);
    accountHost_->setToolTip(QStringLiteral("The server used while the SMTP field is empty"));
    accountFrom_ = Edit("AccountFromEdit", accountGroup_);
    accountCaFile_ = Edit("AccountCaFileEdit", accountGroup_);
    accountCaFile_->setPlaceholderText(QStringLiteral("certifikáty systému"));
    auto *caBrowse = new QPushButton(QStringLiteral("..."), accountGroup_);
    caBrowse->setFixedWidth(32);
    connect(caBrowse, &QPushButton::clicked, this, [this] {
        const QString path = dialogs_.file(FileDialogKind::Open, kCaFilter, QString());
        // A cancelled dialog gives an empty path and leaves the field as it was.
        if (!path.isEmpty())
            accountCaFile_->setText(path);
    });
    auto *caRow = new QHBoxLayout;
    caRow->addWidget(accountCaFile_);
    caRow->addWidget(caBrowse);
    accountUser_ = Edit("AccountUserEdit", accountGroup_);
    accountPassword_ = Edit("AccountPasswordEdit", accountGroup_);
    accountPassword_->setEchoMode(QLineEdit::Password);
    // An empty password field means the stored password is kept (see keepPassword in
    // StoreAccountClick).
    accountPassword_->setPlaceholderText(QStringLiteral("beze změny"));
    accountPlain_ = new QCheckBox(QStringLiteral("Povolit nešifrované spojení (jen místní server)"), accountGroup_);
    accountPlain_->setObjectName(QStringLiteral("AccountPlainCheckBox"));
    auto *store = new QPushButton(QStringLiteral("Uložit účet"), accountGroup_);
    store->setObjectName(QStringLiteral("StoreAccountButton"));
    connect(store, &QPushButton::clicked, this, &FaultReportWindow::StoreAccountClick);
    form->addRow(QStringLiteral("Výchozí SMTP server"), accountHost_);
    form->addRow(QStringLiteral("Odesílatel"), accountFrom_);
    form->addRow(QStringLiteral("Soubor certifikátů (CA)"), caRow);
    form->addRow(QStringLiteral("Uživatel"), accountUser_);
    form->addRow(QStringLiteral("Heslo"), accountPassword_);
    form->addRow(accountPlain_);
    form->addRow(store);
    return accountGroup_;
}

QGroupBox *FaultReportWindow::buildStateGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Stav"));
    auto *box = new QVBoxLayout(group);
    reportState_ = new QLabel(group);
    reportState_->setObjectName(QStringLiteral("ReportStateLabel"));
    lastMail_ = new QLabel(group);
    lastMail_->setObjectName(QStringLiteral("LastMailLabel"));
    lastMail_->setWordWrap(true);
    // Plain text, so the server's wording is never read as rich text.
    lastMail_->setTextFormat(Qt::PlainText);
    // Starts with no rows; showTimeouts sizes it to the monitor's list.
    timeouts_ = new QTableWidget(0, 4, group);
    timeouts_->setObjectName(QStringLiteral("TimeoutTable"));
    timeouts_->setHorizontalHeaderLabels({QStringLiteral("Modul"), QStringLiteral("Sériové číslo"),
                                          QStringLiteral("Výpadky za sebou"), QStringLiteral("Timeouty od startu")});
    timeouts_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    timeouts_->verticalHeader()->hide();
    timeouts_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    timeouts_->setMinimumWidth(420);
    box->addWidget(reportState_);
    box->addWidget(lastMail_);
    box->addWidget(new QLabel(QStringLiteral("Timeouty modulů od spuštění programu:"), group));
    box->addWidget(timeouts_, 1);
    return group;
}

void FaultReportWindow::applySettings()
{
    // All six controls are read every time, so any single change sends a complete snapshot. The
    // account group is not part of it.
    Supervisor::FaultReportSettings settings;
    settings.host = smtp_->text();
    settings.destination = destination_->text();
    settings.subject = subject_->text();
    settings.sampleLimitText = timeoutLimit_->text();
    settings.timeoutReport = timeoutCheck_->isChecked();
    settings.check = enable_->isChecked();
    supervisor_.SetFaultReportSettings(settings);
}

void FaultReportWindow::tell(QMessageBox::Icon icon, const QString &text)
{
    dialogs_.message(icon, text, QMessageBox::Ok);
}

void FaultReportWindow::SetViewMode(bool view)
{
    // Only the three settings groups are switched. The test and reset buttons and the state group
    // stay usable in view mode.
    viewMode_ = view;
    mailGroup_->setEnabled(!view);
    reportGroup_->setEnabled(!view);
    accountGroup_->setEnabled(!view);
}

void FaultReportWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Shows that come from the window system, such as restoring a minimized window, skip the
    // refresh.
    if (event->spontaneous())
        return;
    // The start-up may have read the default file since the window was made.
    ShowSettings();
    showAccount();
    showState();
    showTimeouts();
}

// ---- showing the monitor -------------------------------------------------------------------

void FaultReportWindow::ShowSettings()
{
    // The controls follow the monitor; their change signals would only write the same back.
    const Supervisor::FaultReportSettings settings = supervisor_.CurrentFaultReportSettings();
    // Each edit's textChanged would send a full snapshot partway through filling, for example the
    // new host together with the old destination.
    for (QObject *control : std::initializer_list<QObject *>{smtp_, destination_, subject_, timeoutLimit_})
        control->blockSignals(true);
    smtp_->setText(settings.host);
    destination_->setText(settings.destination);
    subject_->setText(settings.subject);
    timeoutLimit_->setText(settings.sampleLimitText);
    for (QObject *control : std::initializer_list<QObject *>{smtp_, destination_, subject_, timeoutLimit_})
        control->blockSignals(false);
    // setChecked does not emit clicked, so the check boxes need no blocking.
    enable_->setChecked(settings.check);
    // The box shows whether fault mails go out, which is off until a click or a file says so.
    timeoutCheck_->setChecked(settings.timeoutReport);
    // Matches what the click handler does, so the limit is enabled exactly when the box is
    // checked.
    timeoutLimit_->setEnabled(timeoutCheck_->isChecked());
    samplesLabel_->setEnabled(timeoutCheck_->isChecked());
}

void FaultReportWindow::showAccount()
{
    const MailAccount account = supervisor_.MailAccountSettings();
    accountHost_->setText(account.defaultHost);
    accountFrom_->setText(account.from);
    accountCaFile_->setText(account.caFile);
    accountUser_->setText(account.user);
    // The password field is always left empty; the stored password is never put back into it.
    accountPassword_->clear();
    accountPlain_->setChecked(account.allowPlainConnection);
}

void FaultReportWindow::showState()
{
    // Priority order: check off first, then an already reported fault, otherwise normal checking.
    if (!monitor_.CheckFlag())
        reportState_->setText(QStringLiteral("Kontrola je vypnuta"));
    else if (monitor_.Reported())
        reportState_->setText(QStringLiteral("Porucha byla nahlášena; další až po „Reset“"));
    else
        reportState_->setText(QStringLiteral("Moduly se kontrolují každou minutu"));

    // While a test is pending, the sending text stays, even when fault or recovery outcomes
    // arrive.
    if (testPending_) {
        lastMail_->setText(QStringLiteral("Testovací e-mail se odesílá…"));
        lastMail_->setToolTip(QString());
        return;
    }
    const std::optional<MailOutcome> &last = monitor_.LastOutcome();
    if (!last) {
        lastMail_->setText(QStringLiteral("Od spuštění nebyl odeslán žádný e-mail"));
        return;
    }
    // The line reads kind, date and time, and the result words. The server's message goes only to
    // the tool tip, while the test message box shows both.
    lastMail_->setText(QStringLiteral("Poslední e-mail (%1), %2: %3")
                           .arg(KindText(last->kind), last->time.toString(QStringLiteral("d.M.yyyy H:mm:ss")),
                                TestMailResultText(last->result.code)));
    lastMail_->setToolTip(last->result.message);
}

void FaultReportWindow::showTimeouts()
{
    // The table is resized to the current list, so rows for modules no longer listed drop off, and
    // each cell gets a fresh item.
    const std::vector<ModuleTimeouts> counts = monitor_.TimeoutCounts();
    timeouts_->setRowCount(static_cast<int>(counts.size()));
    for (int row = 0; row < static_cast<int>(counts.size()); ++row) {
        const ModuleTimeouts &m = counts[static_cast<std::size_t>(row)];
        const QString cells[] = {m.name, QString::number(m.serial), QString::number(m.failureCount),
                                 QString::number(m.timeouts)};
        for (int column = 0; column < 4; ++column)
            timeouts_->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
}

// ---- buttons ---------------------------------------------------------------------------------

void FaultReportWindow::TestButtonClick()
{
    // The mail leaves on the monitor's own thread; the answer comes with mailFinished.
    testPending_ = true;
    // The button stays disabled until a Test outcome reaches mailFinished.
    testButton_->setEnabled(false);
    supervisor_.SendTestMail();
    // With testPending_ already set, this shows the sending text.
    showState();
}

void FaultReportWindow::mailFinished(const MailOutcome &outcome)
{
    // Only a Test outcome while a test is pending counts as the answer to the click. Fault and
    // recovery mails just refresh the state, and a test outcome with nothing pending shows no box.
    const bool answer = outcome.kind == MailKind::Test && testPending_;
    if (answer) {
        testPending_ = false;
        testButton_->setEnabled(true);
    }
    showState();
    if (answer)
        tell(outcome.result.code == MailResult::kSent ? QMessageBox::Information : QMessageBox::Critical,
             OutcomeText(outcome));
}

void FaultReportWindow::ResetFaultButtonClick()
{
    supervisor_.ResetFault();
    // Refreshes the state label from the monitor after the reset.
    showState();
}

void FaultReportWindow::StoreAccountClick()
{
    MailAccount account;
    account.defaultHost = accountHost_->text().trimmed();
    account.from = accountFrom_->text().trimmed();
    account.caFile = accountCaFile_->text().trimmed();
    account.user = accountUser_->text().trimmed();
    account.password = accountPassword_->text();
    account.allowPlainConnection = accountPlain_->isChecked();
    // Every field but the password is trimmed, so spaces inside a password are kept. An empty
    // password asks the supervisor to keep the stored one.
    const bool keepPassword = account.password.isEmpty();
    const SettingsResult stored = supervisor_.StoreMailAccount(account, keepPassword);
    // The local copy is overwritten and the field cleared before any failure is shown, whether
    // storing worked or not.
    account.password.fill(QLatin1Char('\0'));
    accountPassword_->clear();
    if (!stored.ok)
        tell(QMessageBox::Critical, stored.message);
}

// ---- file ------------------------------------------------------------------------------------

void FaultReportWindow::LoadClick()
{
    const QString path = dialogs_.file(FileDialogKind::Open, kFilter, QStringLiteral("zv7"));
    if (path.isEmpty())
        return;
    // On failure the message is shown, and both lastPath_ and the controls stay as they were.
    const FileResult read = supervisor_.ReadFaultReportSettings(path);
    if (!read.ok) {
        tell(QMessageBox::Critical, read.message);
        return;
    }
    lastPath_ = path;
    // Reading replaced the settings behind the controls, so they are filled again from the
    // supervisor.
    ShowSettings();
    showState();
}

bool FaultReportWindow::SaveSettingsAs()
{
    const QString path = dialogs_.file(FileDialogKind::Save, kFilter, QStringLiteral("zv7"));
    if (path.isEmpty())
        return false;
    // Writes the supervisor's current settings, which applySettings keeps in step with the
    // controls, so nothing is read from the controls here.
    if (const FileResult written = supervisor_.SaveFaultReportSettings(path); !written.ok) {
        tell(QMessageBox::Critical, written.message);
        return false;
    }
    lastPath_ = path;
    // Returns true only when a path was picked and the write succeeded.
    return true;
}

void FaultReportWindow::UseAsDefaultClick()
{
    // A cancelled dialog or a failed write stops here, so the default is only set to a file just
    // written; lastPath_ is that path.
    if (!SaveSettingsAs())
        return;
    if (const SettingsResult r = supervisor_.SetDefaultFile(DefaultFile::FaultReport, lastPath_); !r.ok)
        tell(QMessageBox::Critical, r.message);
}

} // namespace zelvanor
