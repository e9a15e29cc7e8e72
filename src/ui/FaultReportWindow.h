// FaultReportWindow: the "Upozornění na selhání" window over the fault monitor: the mail and
// report settings, "Test Mail" (sent off the GUI thread; the window stays usable), "Reset", the
// .zv7 file, what the last mail came to, the timeouts of each module since the start, and the
// mail account (the password is never shown or read back). GUI thread only.
#pragma once

#include "ui/OperatorDialogs.h"

#include <QMainWindow>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zelvanor {

class FaultMonitor;
class Supervisor;
struct MailOutcome;

class FaultReportWindow : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString kFilter =
        QStringLiteral("Fault Report file ( *.zv7 )|*.zv7|Text file ( *.txt)|*.txt|All files ( *.* )|*.*");

    explicit FaultReportWindow(Supervisor &supervisor, QWidget *parent = nullptr);

    void SetDialogs(OperatorDialogs dialogs) { dialogs_ = std::move(dialogs); }
    // "Náhled" (true) or "Editace" (false) of the main menu.
    void SetViewMode(bool view);
    bool ViewMode() const { return viewMode_; }

    // The controls show what the monitor holds (after a file was read, at every showing).
    void ShowSettings();

    void TestButtonClick();
    void ResetFaultButtonClick();
    // "Načíst", "Uložit", "Použít jako výchozí".
    void LoadClick();
    bool SaveSettingsAs();
    void UseAsDefaultClick();
    void StoreAccountClick();

    // The controls, for tests.
    QLineEdit *SmtpEdit() const { return smtp_; }
    QLineEdit *DestinationMailEdit() const { return destination_; }
    QLineEdit *SubjectEdit() const { return subject_; }
    QCheckBox *EnableCheckBox() const { return enable_; }
    QCheckBox *TimeoutCheckBox() const { return timeoutCheck_; }
    QLineEdit *TimeoutCheckEdit() const { return timeoutLimit_; }
    QPushButton *TestButton() const { return testButton_; }
    QLabel *LastMailLabel() const { return lastMail_; }
    QLabel *ReportStateLabel() const { return reportState_; }
    QTableWidget *TimeoutTable() const { return timeouts_; }
    QGroupBox *MailGroupBox() const { return mailGroup_; }
    QGroupBox *ReportSettingsGroupBox() const { return reportGroup_; }
    QGroupBox *AccountGroupBox() const { return accountGroup_; }
    QLineEdit *AccountHostEdit() const { return accountHost_; }
    QLineEdit *AccountFromEdit() const { return accountFrom_; }
    QLineEdit *AccountCaFileEdit() const { return accountCaFile_; }
    QLineEdit *AccountUserEdit() const { return accountUser_; }
    QLineEdit *AccountPasswordEdit() const { return accountPassword_; }
    QCheckBox *AccountPlainCheckBox() const { return accountPlain_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QGroupBox *buildMailGroup();
    QGroupBox *buildReportGroup();
    QGroupBox *buildAccountGroup();
    QGroupBox *buildStateGroup();
    void buildMenu();
    void showAccount();
    void showState();
    void showTimeouts();
    void mailFinished(const MailOutcome &outcome);
    // The controls' settings to the monitor, on every change of one.
    void applySettings();
    void tell(QMessageBox::Icon icon, const QString &text);

    Supervisor &supervisor_;
    const FaultMonitor &monitor_; // shown; changed through the supervisor
    OperatorDialogs dialogs_;
    bool viewMode_ = true;
    bool testPending_ = false;
    QString lastPath_; // the file read or written last

    QGroupBox *mailGroup_ = nullptr;
    QGroupBox *reportGroup_ = nullptr;
    QGroupBox *accountGroup_ = nullptr;
    QLineEdit *smtp_ = nullptr;
    QLineEdit *destination_ = nullptr;
    QLineEdit *subject_ = nullptr;
    QCheckBox *enable_ = nullptr;
    QCheckBox *timeoutCheck_ = nullptr;
    QLineEdit *timeoutLimit_ = nullptr;
    QLabel *samplesLabel_ = nullptr;
    QPushButton *testButton_ = nullptr;
    QLabel *lastMail_ = nullptr;
    QLabel *reportState_ = nullptr;
    QTableWidget *timeouts_ = nullptr;
    QLineEdit *accountHost_ = nullptr;
    QLineEdit *accountFrom_ = nullptr;
    QLineEdit *accountCaFile_ = nullptr;
    QLineEdit *accountUser_ = nullptr;
    QLineEdit *accountPassword_ = nullptr;
    QCheckBox *accountPlain_ = nullptr;
};

} // namespace zelvanor
