// The fault report window over the supervisor's fault monitor: "Test Mail" against a real SMTP
// server on 127.0.0.1 (STARTTLS, AUTH LOGIN) and against a closed port, the .zv7 file, the
// mail account, and what the window shows of the monitor.
#include "SettingsWindowsFixture.h"

#include "common/TextFile.h"
#include "fault/SmtpPeer.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using namespace zelvanor;
using test::SettingsWindowsFixture;
using test::SmtpPeer;
using test::WaitFor;

namespace {

class FaultReportWindowTest : public SettingsWindowsFixture {
protected:
    void SetUp() override
    {
        OpenWindows();
        faults->SetViewMode(false);
        faults->show();
    }

    // The account as an operator types it into the window.
    void StoreAccount(const QString &caFile, const QString &password = {})
    {
        faults->AccountCaFileEdit()->setText(caFile);
        faults->AccountFromEdit()->setText("zelvanor@example.com");
        faults->AccountPasswordEdit()->setText(password);
        faults->findChild<QPushButton *>("StoreAccountButton")->click();
    }

    // "Test Mail" to the host; the box that answers it.
    test::ShownMessage TestMail(const QString &host)
    {
        faults->SmtpEdit()->setText(host);
        faults->DestinationMailEdit()->setText("kotelna@example.com");
        faults->SubjectEdit()->setText("Zelvanor test");
        messages.clear();
        faults->TestButton()->click();
        // The mail is on its way and the window is not waiting for it.
        EXPECT_FALSE(faults->TestButton()->isEnabled());
        EXPECT_EQ(faults->LastMailLabel()->text(), "Testovací e-mail se odesílá…");
        EXPECT_TRUE(WaitFor([&] { return !messages.empty(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(faults->TestButton()->isEnabled());
        return messages.empty() ? test::ShownMessage{QMessageBox::NoIcon, {}} : messages.front();
    }
};

} // namespace

TEST_F(FaultReportWindowTest, TestMailReachesALocalServerOverTlsWithLogin)
{
    if (const QString missing = SmtpPeer::MissingTool(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    SmtpPeer peer;
    QString why;
    ASSERT_TRUE(peer.Start(why)) << why.toStdString();
    StoreAccount(peer.CaFile());

    const test::ShownMessage shown = TestMail(peer.Host());
    EXPECT_EQ(shown.icon, QMessageBox::Information);
    EXPECT_EQ(shown.text, "Email byl úspěšně odeslán");
    const auto mails = peer.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].tls);
    EXPECT_EQ(mails[0].authUser, "Zelvanor");
    EXPECT_EQ(mails[0].authMechanism, "LOGIN");
    EXPECT_EQ(mails[0].recipients, QStringList{"kotelna@example.com"});
    EXPECT_EQ(mails[0].subject, "Zelvanor test");
    EXPECT_EQ(mails[0].BodyLines(), QStringList{"Testovaci informacni email Zelvanor"});
    EXPECT_TRUE(faults->LastMailLabel()->text().startsWith("Poslední e-mail (test), "));
    EXPECT_TRUE(faults->LastMailLabel()->text().endsWith(": Email byl úspěšně odeslán"));

    // A password the server does not take: the session never starts.
    StoreAccount(peer.CaFile(), "spatne");
    const test::ShownMessage refused = TestMail(peer.Host());
    EXPECT_EQ(refused.icon, QMessageBox::Critical);
    EXPECT_TRUE(refused.text.startsWith("Nepodařilo se připojit k SMTP serveru\n")) << refused.text.toStdString();
}

TEST_F(FaultReportWindowTest, TestMailToAClosedPortCannotConnect)
{
    // Port 1 of the loopback: nothing listens there, so the connection is refused at once.
    const test::ShownMessage shown = TestMail("127.0.0.1:1");
    EXPECT_EQ(shown.icon, QMessageBox::Critical);
    EXPECT_TRUE(shown.text.startsWith("Nepodařilo se připojit k SMTP serveru")) << shown.text.toStdString();
    EXPECT_TRUE(faults->LastMailLabel()->text().endsWith(": Nepodařilo se připojit k SMTP serveru"));
}

TEST_F(FaultReportWindowTest, TheAccountPasswordIsKeptOutOfSightAndOutOfTheSettingsFile)
{
    StoreAccount("/etc/zelvanor/ca.pem", "tajne-heslo");
    EXPECT_TRUE(faults->AccountPasswordEdit()->text().isEmpty());
    EXPECT_EQ(faults->AccountPasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(supervisor->MailAccountSettings().password, "tajne-heslo");
    EXPECT_EQ(supervisor->MailAccountSettings().caFile, "/etc/zelvanor/ca.pem");

    // Storing again with the field left empty keeps the password.
    faults->AccountUserEdit()->setText("kotelna");
    StoreAccount("/etc/zelvanor/ca.pem");
    EXPECT_EQ(supervisor->MailAccountSettings().password, "tajne-heslo");
    EXPECT_EQ(supervisor->MailAccountSettings().user, "kotelna");

    // Neither the settings file nor a saved .zv7 holds it.
    chosenPath = dir.filePath("report.zv7");
    faults->SaveSettingsAs();
    for (const QString &file : {SettingsFile::PathIn(dir.path()), chosenPath}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        EXPECT_FALSE(f.readAll().contains("tajne-heslo")) << file.toStdString();
    }
}

TEST_F(FaultReportWindowTest, SettingsFileRoundTripAndDefault)
{
    // Before a file says so, fault mails are off, and the box shows it.
    EXPECT_FALSE(faults->TimeoutCheckBox()->isChecked());
    EXPECT_FALSE(faults->TimeoutCheckEdit()->isEnabled());

    faults->SmtpEdit()->setText("smtp.example.com");
    faults->DestinationMailEdit()->setText("a@example.com, b@example.com");
    faults->SubjectEdit()->setText("Porucha");
    faults->TimeoutCheckBox()->click();
    EXPECT_TRUE(faults->TimeoutCheckEdit()->isEnabled());
    faults->TimeoutCheckEdit()->setText("abc"); // not a number: the limit is 10
    EXPECT_EQ(supervisor->FaultReport().SampleLimit(), 10);
    faults->TimeoutCheckEdit()->setText("25");
    faults->EnableCheckBox()->click();

    chosenPath = dir.filePath("report.zv7");
    faults->findChild<QAction *>("UseAsDefault1")->trigger();
    EXPECT_EQ(dialogs.back(), std::make_pair(true, FaultReportWindow::kFilter + "#zv7"));
    EXPECT_EQ(Ini("Options", "FaultReportSettingsFile"), chosenPath);
    EXPECT_EQ(window->Options()->PathEdit(DefaultFile::FaultReport)->text(), chosenPath);
    const TextReadResult lines = ReadTextLines(chosenPath);
    ASSERT_TRUE(lines.ok) << lines.message.toStdString();
    ASSERT_GE(lines.lines.size(), 13);
    EXPECT_EQ(lines.lines.mid(7, 6),
              (QStringList{"smtp.example.com", "a@example.com, b@example.com", "Porucha", "1", "25", "0"}));

    // Another window's worth of settings, then the file read back into the controls.
    faults->SmtpEdit()->setText("jiny");
    faults->TimeoutCheckBox()->click();
    faults->findChild<QAction *>("Load1")->trigger();
    EXPECT_EQ(faults->SmtpEdit()->text(), "smtp.example.com");
    EXPECT_EQ(supervisor->FaultReport().Host(), "smtp.example.com");
    EXPECT_TRUE(faults->TimeoutCheckBox()->isChecked());
    EXPECT_EQ(faults->TimeoutCheckEdit()->text(), "25");
    EXPECT_FALSE(faults->EnableCheckBox()->isChecked());

    // A file too short is refused whole; the window keeps what it had.
    chosenPath = dir.filePath("short.zv7");
    ASSERT_TRUE(WriteTextLinesAtomic(chosenPath, {"Zelvanor Fault Report", "", "x"}).ok);
    faults->findChild<QAction *>("Load1")->trigger();
    EXPECT_EQ(messages.back().icon, QMessageBox::Critical);
    EXPECT_EQ(faults->SmtpEdit()->text(), "smtp.example.com");

    faults->SetViewMode(true);
    EXPECT_FALSE(faults->MailGroupBox()->isEnabled());
    EXPECT_FALSE(faults->ReportSettingsGroupBox()->isEnabled());
    EXPECT_FALSE(faults->AccountGroupBox()->isEnabled());
    EXPECT_TRUE(faults->TestButton()->isEnabled());
}

TEST_F(FaultReportWindowTest, TimeoutsOfEachModuleSinceTheStart)
{
    SystemModel &system = test::SupervisorProbe::System(*supervisor);
    {
        auto lock = system.ModelLock();
        system.PowerModuleAt(0)->failureCount = 3;
    }
    test::SupervisorProbe::CheckFaults(*supervisor);
    QTableWidget *table = faults->TimeoutTable();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 0)->text(), "Kotelna");
    EXPECT_EQ(table->item(0, 1)->text(), QString::number(kBoilerSerial));
    EXPECT_EQ(table->item(0, 2)->text(), "3");
    EXPECT_EQ(table->item(1, 2)->text(), "0");
    EXPECT_EQ(faults->ReportStateLabel()->text(), "Moduly se kontrolují každou minutu");
}
