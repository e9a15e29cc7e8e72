// The options window and the password window over a real supervisor and settings file: the
// start-up flags, the serial port and its mapping, the default files, the password.
#include "SettingsWindowsFixture.h"

#include "settings/Password.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

using namespace zelvanor;
using test::SettingsWindowsFixture;
using test::WaitFor;

namespace {

// Builds a Set edit for one settings key. OpenWindows applies the whole list before the windows
// are made.
SettingsEdit Set(const char *section, const char *key, const QString &value)
{
    return {SettingsEdit::Kind::Set, section, key, value};
}

// Stores the legacy check value of a password, as a decimal number, under Password/Password. This
// is the older form the password window replaces with a hash.
SettingsEdit LegacyPassword(const QString &password)
{
    return Set("Password", "Password", QString::number(Password::LegacyCheckValue(password)));
}

} // namespace

TEST_F(SettingsWindowsFixture, UncheckingAutoLoadUnchecksAndDisablesAutoStart)
{
    // Both flags are on at start, so AutoStart begins checked and enabled.
    OpenWindows({Set("Options", "AutoLoad", "1"), Set("Options", "AutoStart", "1")});
    // Edit mode, so the check boxes can be clicked.
    options->SetViewMode(false);
    options->show();
    EXPECT_EQ(options->windowTitle(), "Zelvanor OPTIONS");
    QCheckBox *autoLoad = options->AutoLoadCheckBox();
    QCheckBox *autoStart = options->AutoStartCheckBox();
    ASSERT_TRUE(autoLoad->isChecked() && autoStart->isChecked() && autoStart->isEnabled());

    // Unchecking AutoLoad clears and disables AutoStart. Checking AutoLoad again only re-enables
    // AutoStart and leaves it clear, so start-up stays manual until AutoStart is ticked again.
    autoLoad->click();
    EXPECT_FALSE(autoStart->isChecked());
    EXPECT_FALSE(autoStart->isEnabled());
    autoLoad->click();
    EXPECT_TRUE(autoStart->isEnabled());
    EXPECT_FALSE(autoStart->isChecked());

    // Closing writes the flags to the settings file and hands them to the supervisor, so both are
    // checked.
    options->close();
    EXPECT_EQ(Ini("Options", "AutoLoad"), "1");
    EXPECT_EQ(Ini("Options", "AutoStart"), "0");
    EXPECT_TRUE(supervisor->AutoLoad());
    EXPECT_FALSE(supervisor->AutoStart());
}

TEST_F(SettingsWindowsFixture, ClosingInViewModeWritesTheFourFlagsUnchanged)
{
    OpenWindows({Set("Options", "LogEnable", "1"), Set("Options", "LogFileIncrement", "7")});
    // The view item opens the window in view mode: three groups are disabled, while the password
    // group stays usable.
    window->MenuAction("OptionsView")->trigger();
    ASSERT_TRUE(options->isVisible());
    EXPECT_FALSE(options->ConfigFileGroupBox()->isEnabled());
    EXPECT_FALSE(options->SerialPortRadioGroup()->isEnabled());
    EXPECT_FALSE(options->MiscOptionsGroupBox()->isEnabled());
    EXPECT_TRUE(options->PasswordGroupBox()->isEnabled());

    options->close();
    // Written also where the file had no key, as the flags were: "7" counts as set.
    EXPECT_EQ(Ini("Options", "AutoLoad"), "0");
    EXPECT_EQ(Ini("Options", "AutoStart"), "0");
    EXPECT_EQ(Ini("Options", "LogEnable"), "1");
    EXPECT_EQ(Ini("Options", "LogFileIncrement"), "1");
    // The supervisor takes the same four values the file now holds.
    EXPECT_TRUE(supervisor->LogEnable());
    EXPECT_TRUE(supervisor->LogFileIncrement());
    EXPECT_TRUE(messages.empty()) << LastMessage().toStdString();
}

TEST_F(SettingsWindowsFixture, ChoosingAPortKeepsItsIndexAndAMappedDeviceOpens)
{
    OpenWindows();
    options->SetViewMode(false);
    options->show();
    // Port index 0 is chosen by default, and its device box shows the slave path of the simulated
    // bus. The fixture therefore maps the first port onto the building.
    EXPECT_TRUE(options->PortButton(0)->isChecked());
    EXPECT_EQ(options->PortDevice(0)->currentText(), bus.server.SlavePath());
    EXPECT_EQ(options->PortDevice(2)->currentText(), "/dev/ttyS2"); // the default of an unmapped port

    // COM3 mapped onto the building's port, typed into its device box.
    QComboBox *com3 = options->PortDevice(2);
    // setEditText does not emit editingFinished, so the test emits it, as leaving the box would.
    // Only then is the mapping kept under Ports/COM3.
    com3->setEditText(bus.server.SlavePath());
    emit com3->lineEdit()->editingFinished();
    EXPECT_EQ(Ini("Ports", "COM3"), bus.server.SlavePath());

    // Options/COM holds the zero-based index while the panel names the port from 1, so index 2
    // shows as COM3. Chosen while stopped, the port opens at once and the note stays empty.
    options->PortButton(2)->click();
    EXPECT_EQ(Ini("Options", "COM"), "2");
    EXPECT_EQ(Panel(StatusPanel::Port), "COM3");
    EXPECT_EQ(Panel(StatusPanel::BaudRate), "9600 baud/s");
    EXPECT_TRUE(options->PortNote()->text().isEmpty());

    // An unmapped port that does not open: the status bar says so.
    options->PortButton(3)->click();
    EXPECT_EQ(Ini("Options", "COM"), "3");
    // Unmapped, the port uses its default device, which does not open here. The name panel is
    // empty and the baud panel reads Error.
    EXPECT_EQ(Panel(StatusPanel::Port), "");
    EXPECT_EQ(Panel(StatusPanel::BaudRate), "Error");

    // The transmitter switch is one choice for every port.
    options->TransmitterSwitchBox()->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it. The choice is stored as the text RTS, not as the index.
    emit options->TransmitterSwitchBox()->activated(0);
    EXPECT_EQ(Ini("Ports", "TransmitterSwitch"), "RTS");
}

TEST_F(SettingsWindowsFixture, APortChosenWhileRunningIsUsedAfterTheCycle)
{
    // COM2 is mapped to a path that cannot be a device, and the monthly switch lets Start run.
    OpenWindows({Set("Options", "LogFileIncrement", "1"), Set("Ports", "COM2", "/dev/null/not-a-port")});
    Trigger("Start1");
    ASSERT_TRUE(supervisor->Running());
    WaitForCycle(1);
    options->SetViewMode(false);
    options->show();

    // Index 1 is COM2. Chosen while running, it is stored at once, but the note says it waits and
    // the panel keeps COM1.
    options->PortButton(1)->click();
    EXPECT_EQ(Ini("Options", "COM"), "1");
    EXPECT_FALSE(options->PortNote()->text().isEmpty());
    EXPECT_EQ(Panel(StatusPanel::Port), "COM1"); // the cycle's port until the next cycle

    // The next cycle switches to COM2, which fails. The panels change only when that cycle
    // reports, so the test polls.
    RunCycle();
    ASSERT_TRUE(WaitFor([&] { return Panel(StatusPanel::BaudRate) == "Error"; }))
        << Panel(StatusPanel::BaudRate).toStdString();
    EXPECT_EQ(Panel(StatusPanel::Port), "");
    const QString why = window->PanelLabel(StatusPanel::BaudRate)->toolTip();
    // The tooltip names the port that failed, so the reason belongs to COM2, not to the COM1 shown
    // before.
    EXPECT_TRUE(why.startsWith("COM2: ")) << why.toStdString();
}

TEST_F(SettingsWindowsFixture, BrowseButtonsHandTheFileOnAndKeepItAsTheDefault)
{
    OpenWindows();
    options->SetViewMode(false);
    options->show();

    chosenPath.clear(); // a cancelled dialog changes nothing
    options->BrowseClick(DefaultFile::Temperatures);
    EXPECT_EQ(Ini("Options", "TemperatureSettingsFile"), "<none>");

    chosenPath = dir.filePath("teploty.zv6");
    // A chosen file is stored under its Options key and shown in the row's path box.
    options->BrowseClick(DefaultFile::Temperatures);
    EXPECT_EQ(Ini("Options", "TemperatureSettingsFile"), chosenPath);
    EXPECT_EQ(options->PathEdit(DefaultFile::Temperatures)->text(), chosenPath);

    // The main window takes the display settings file as its own first.
    chosenPath = dir.filePath("pohled.zv5");
    options->BrowseClick(DefaultFile::DisplaySettings);
    EXPECT_EQ(window->DisplaySettingsPath(), chosenPath);
    EXPECT_EQ(Ini("Options", "DisplaySettingsFile"), chosenPath);

    // A log file that cannot be used is refused and not kept.
    chosenPath = dir.filePath("missing/log.zv4");
    // The missing directory means the file cannot be made. It is refused with a message, not
    // stored, and the supervisor still has no log file.
    options->BrowseClick(DefaultFile::Log);
    EXPECT_EQ(Ini("Options", "LogFile"), "<none>");
    EXPECT_TRUE(LastMessage().contains("cannot be read and appended")) << LastMessage().toStdString();
    EXPECT_FALSE(supervisor->LogFileSelected());

    // Four dialogs were recorded: the cancelled one is dialogs[0], then temperatures, display
    // settings and log. The two filters checked differ in spacing and are compared exactly.
    ASSERT_EQ(dialogs.size(), 4u);
    EXPECT_EQ(dialogs[1].second,
              "Zelvanor set temperatures files (*.zv6)|*.zv6|Text files (*.txt)|*.txt|All files (*.*)|*.*#zv6");
    EXPECT_EQ(dialogs[2].second,
              "Display settings file ( *.zv5 )|*.zv5|Text file ( *.txt)|*.txt|All files ( *.* )|*.*#zv5");

    // Any window's default reaches the row: here the main window's "Nastavit jako výchozí".
    chosenPath = dir.filePath("jiny.zv5");
    // The main window's default item updates the open options window's row as well.
    Trigger("Useasdefault1");
    EXPECT_EQ(options->PathEdit(DefaultFile::DisplaySettings)->text(), chosenPath);
}

TEST_F(SettingsWindowsFixture, PasswordChangeMessagesAndShowingTheCharacters)
{
    const QString old = QStringLiteral("Kotel1");
    OpenWindows({LegacyPassword(old)});
    window->MenuAction("OptionsView")->trigger();
    // Read before the attempts, so each refusal can be shown to leave the stored value unchanged.
    const QString stored = Ini("Password", "Password");

    struct Case {
        const char *old;
        const char *new1;
        const char *new2;
        const char *message;
    };
    // The first case differs from the right password only in the case of one letter, so the old
    // password is matched case-sensitively. The second has differing retypes; the third is empty.
    const Case refused[] = {
        {"kotel1", "Novy-2", "Novy-2", "Wrong old password"},
        {"Kotel1", "Novy-2", "Novy-3", "Retype of password doesn't match"},
        {"Kotel1", "", "", "The new password is empty; an empty password is not allowed"},
    };
    for (const Case &c : refused) {
        // Cleared on each pass, so exactly one box counts per attempt.
        messages.clear();
        options->OldPasswordEdit()->setText(c.old);
        options->NewPasswordEdit1()->setText(c.new1);
        options->NewPasswordEdit2()->setText(c.new2);
        options->findChild<QPushButton *>("NewPasswordButton")->click();
        ASSERT_EQ(messages.size(), 1u) << c.message;
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
        EXPECT_EQ(Ini("Password", "Password"), stored) << c.message;
        // After any refusal, all three boxes are emptied.
        for (QLineEdit *edit : {options->OldPasswordEdit(), options->NewPasswordEdit1(), options->NewPasswordEdit2()})
            EXPECT_TRUE(edit->text().isEmpty()) << c.message;
    }

    messages.clear();
    options->OldPasswordEdit()->setText(old);
    options->NewPasswordEdit1()->setText("Novy-2");
    options->NewPasswordEdit2()->setText("Novy-2");
    // With the right old password and matching new ones, the legacy key is removed. The new
    // password is stored as an Argon2id hash in the encoded form starting with "$argon2id$".
    options->findChild<QPushButton *>("NewPasswordButton")->click();
    EXPECT_TRUE(messages.empty()) << LastMessage().toStdString();
    EXPECT_EQ(Ini("Password", "Password"), "<none>");
    EXPECT_TRUE(Ini("Password", "PasswordHash").startsWith("$argon2id$"));
    EXPECT_TRUE(supervisor->Access().Locked()); // a change does not unlock

    EXPECT_EQ(options->NewPasswordEdit1()->echoMode(), QLineEdit::Password);
    // One check box switches all three boxes between hidden and plain text, in both directions.
    options->ShowPasswordCheckBox()->click();
    for (QLineEdit *edit : {options->OldPasswordEdit(), options->NewPasswordEdit1(), options->NewPasswordEdit2()})
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    options->ShowPasswordCheckBox()->click();
    EXPECT_EQ(options->OldPasswordEdit()->echoMode(), QLineEdit::Password);
}

// ---- the password window -----------------------------------------------------------------

TEST_F(SettingsWindowsFixture, LegacyValueUnlocksOnceAndIsReplacedByAHash)
{
    const QString right = QStringLiteral("Kotel1");
    OpenWindows({LegacyPassword(right)});
    // The fixture opens locked, so the edit items start disabled.
    EXPECT_TRUE(EditItemsEnabled(false));
    // Adminmode opens the modal password window, centred on the main window.
    Trigger("Adminmode");
    ASSERT_TRUE(password->isVisible());
    EXPECT_TRUE(password->isModal());
    EXPECT_EQ(password->windowTitle(), "Heslo");
    EXPECT_EQ(password->PasswordEdit()->echoMode(), QLineEdit::Password);
    // Centred on the main window.
    EXPECT_LE(std::abs(password->frameGeometry().center().x() - window->frameGeometry().center().x()), 1);
    // A difference of up to one pixel allows for halving an odd difference in size.
    EXPECT_LE(std::abs(password->frameGeometry().center().y() - window->frameGeometry().center().y()), 1);

    // keyClicks types the password into the edit as key events.
    QTest::keyClicks(password->PasswordEdit(), right);
    password->PasswordButton()->click();
    EXPECT_TRUE(messages.empty()) << LastMessage().toStdString();
    EXPECT_FALSE(password->isVisible());
    // Success closes the window, clears the edit and enables the edit items, including both
    // settings Edit items.
    EXPECT_TRUE(password->PasswordEdit()->text().isEmpty());
    EXPECT_TRUE(EditItemsEnabled(true));
    EXPECT_TRUE(window->MenuAction("OptionsEdit")->isEnabled());
    EXPECT_TRUE(window->MenuAction("FaultReportEdit")->isEnabled());
    // The first match against the legacy value removes it and stores an Argon2id hash in its
    // place.
    EXPECT_EQ(Ini("Password", "Password"), "<none>");
    EXPECT_TRUE(Ini("Password", "PasswordHash").startsWith("$argon2id$"));

    // "Zamčít" locks without asking.
    Trigger("Adminmode");
    // The lock button is found by its object name.
    password->findChild<QPushButton *>("LockButton")->click();
    EXPECT_FALSE(password->isVisible());
    EXPECT_TRUE(EditItemsEnabled(false));

    // The hash takes the same password; a twin of the old check value no longer would.
    Trigger("Adminmode");
    // The same password now matches the hash, so the upgrade did not change which password works.
    QTest::keyClicks(password->PasswordEdit(), right);
    password->PasswordButton()->click();
    EXPECT_TRUE(EditItemsEnabled(true));
}

TEST_F(SettingsWindowsFixture, EmptyOrWrongPasswordKeepsTheWindowOpenAndRepeatedOnesMustWait)
{
    OpenWindows({LegacyPassword("Kotel1")});
    // Access is given a clock the test moves by hand. The lambda holds now by reference, so each
    // change below is seen at once.
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    supervisor->Access().SetClock([&] { return now; });
    Trigger("Adminmode");

    // An empty password counts as a wrong try; this is the first.
    password->PasswordButton()->click(); // the empty password
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Wrong password");
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(password->isVisible());
    EXPECT_TRUE(EditItemsEnabled(false));
    // One wrong try brings no wait.
    EXPECT_TRUE(password->WaitLabel()->text().isEmpty());

    // Two more wrong tries, one differing only in case, make three.
    for (const char *guess : {"kotel1", "Kotel2"}) {
        QTest::keyClicks(password->PasswordEdit(), guess);
        password->PasswordButton()->click();
        EXPECT_TRUE(password->PasswordEdit()->text().isEmpty());
    }
    EXPECT_EQ(messages.size(), 3u);
    // The third wrong password within the minute: OK waits, and the window says for how long.
    EXPECT_FALSE(password->PasswordButton()->isEnabled());
    EXPECT_EQ(password->WaitLabel()->text(), "Too many wrong passwords: the next try is possible in 5 s");

    // 3 of the 5 seconds pass. The label counts down from the clock, so the test polls until it
    // shows 2.
    now += std::chrono::seconds(3);
    ASSERT_TRUE(WaitFor([&] { return password->WaitLabel()->text().endsWith(" 2 s"); }));
    EXPECT_FALSE(password->PasswordButton()->isEnabled());
    // The last 2 seconds pass: OK is enabled again and the label is emptied.
    now += std::chrono::seconds(2);
    ASSERT_TRUE(WaitFor([&] { return password->PasswordButton()->isEnabled(); }));
    EXPECT_TRUE(password->WaitLabel()->text().isEmpty());

    // The right password after the wait unlocks, so wrong tries only delay access.
    QTest::keyClicks(password->PasswordEdit(), "Kotel1");
    password->PasswordButton()->click();
    EXPECT_TRUE(EditItemsEnabled(true));
}

TEST_F(SettingsWindowsFixture, DamagedSettingsFileLocksAndCloses)
{
    // A stored value of "0" makes any password fail as a damaged settings file.
    OpenWindows({Set("Password", "Password", "0")});
    // Locked first, so the checks after it show that the failure did not unlock.
    supervisor->Access().Lock();
    Trigger("Adminmode");
    QTest::keyClicks(password->PasswordEdit(), "cokoliv");
    password->PasswordButton()->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Ini file damaged");
    // Unlike a wrong password, this closes the window and clears the edit.
    EXPECT_FALSE(password->isVisible());
    EXPECT_TRUE(password->PasswordEdit()->text().isEmpty());
    EXPECT_TRUE(EditItemsEnabled(false));
}

TEST_F(SettingsWindowsFixture, MenuOpensTheSettingsWindowsInViewOrEditMode)
{
    OpenWindows();
    // While locked, the view items and Adminmode are enabled and the edit items are not.
    for (const char *item : {"OptionsView", "FaultReportView", "Adminmode"})
        EXPECT_TRUE(window->MenuAction(item)->isEnabled()) << item;
    for (const char *item : {"OptionsEdit", "FaultReportEdit"})
        EXPECT_FALSE(window->MenuAction(item)->isEnabled()) << item;

    Trigger("FaultReportView");
    EXPECT_TRUE(faults->isVisible());
    EXPECT_TRUE(faults->ViewMode());
    // Unlocks directly so the Edit items can be triggered.
    window->SetAccessLocked(false);
    Trigger("FaultReportEdit");
    EXPECT_FALSE(faults->ViewMode());
    // In edit mode, the mail group of the fault report window is enabled.
    EXPECT_TRUE(faults->MailGroupBox()->isEnabled());
    Trigger("OptionsEdit");
    EXPECT_TRUE(options->isVisible());
    EXPECT_FALSE(options->ViewMode());
    // Edit mode enables the config file group that view mode disables.
    EXPECT_TRUE(options->ConfigFileGroupBox()->isEnabled());
}
