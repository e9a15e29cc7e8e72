// The main window's run control, status bar, log file and display settings items,
// driven through its menu against the simulated building.
#include "MainWindowFixture.h"

#include "common/TextFile.h"
#include "system/DisplaySettings.h"
#include "ui/RegulationWindow.h"
#include "ui/RoomTemperaturesWindow.h"
#include "ui/ServiceWindow.h"
#include "ui/SetValuesWindow.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>

using namespace zelvanor;
using test::MainWindowFixture;

namespace {

// Warning text the Start item must show when no log file is chosen and automatic monthly files are
// off. It is compared exactly, so any change to its wording has to be made here too.
const QString kNoLogFile = QStringLiteral("Set log file or select 'Log File Auto Increment'");
// One settings edit, applied by Open before the window is built, that sets
// Options/LogFileIncrement to 1. With it, Start makes its own log file and needs no chosen one.
const QList<SettingsEdit> kMonthlySwitch = {{SettingsEdit::Kind::Set, "Options", "LogFileIncrement", "1"}};

} // namespace

TEST_F(MainWindowFixture, FirstActivationShowsPortStartTimeAndNoLogFile)
{
    // Opens with no settings edits and the default port mapping. The port therefore opens, and the
    // baud panel shows a rate with no tooltip.
    Open();
    EXPECT_EQ(window->windowTitle(), "Zelvanor VIEW (verze 1.5)");
    EXPECT_EQ(Panel(StatusPanel::Port), "COM1");
    EXPECT_EQ(Panel(StatusPanel::BaudRate), "9600 baud/s");
    EXPECT_TRUE(window->PanelLabel(StatusPanel::BaudRate)->toolTip().isEmpty());
    EXPECT_EQ(Panel(StatusPanel::LogFile), "No log file selected");
    EXPECT_EQ(Panel(StatusPanel::Started), "Started: 5.4.2008 9:07");
    EXPECT_EQ(Panel(StatusPanel::RunState), ""); // nothing has been started or stopped yet
    EXPECT_EQ(Panel(StatusPanel::Uptime), "");   // no cycle yet
    EXPECT_EQ(Panel(StatusPanel::Connects), "");
    // At least their usual widths, and wide enough for their texts in the font in use.
    const int widths[] = {40, 70, 0, 130, 130, 150, 50, 50};
    // The cast turns i into the panel's StatusPanel value, so the widths array must follow the
    // enum's first eight values in order. A 0 entry sets no minimum for that panel.
    for (int i = 0; i < 8; ++i) {
        const auto which = static_cast<StatusPanel>(i);
        const QLabel *panel = window->PanelLabel(which);
        EXPECT_GE(panel->width(), widths[i]) << "panel " << i;
        // The log file panel is left out of the fit check because its text carries a whole path.
        // It gets a fixed minimum of 300 instead.
        if (which != StatusPanel::LogFile) {
            EXPECT_GE(panel->width(), panel->fontMetrics().horizontalAdvance(panel->text())) << "panel " << i;
        }
    }
    EXPECT_GE(window->PanelLabel(StatusPanel::LogFile)->width(), 300);
}

TEST_F(MainWindowFixture, PortThatDoesNotOpenShowsErrorWithTheReason)
{
    // The second argument points at a path in the test directory that is never created, so opening
    // the port fails.
    Open({}, dir.filePath(QStringLiteral("no-such-port")));
    EXPECT_EQ(Panel(StatusPanel::Port), ""); // the port's name is shown only once it has opened
    EXPECT_EQ(Panel(StatusPanel::BaudRate), "Error");
    // The expected reason is read from the supervisor's own open result. The test therefore does
    // not depend on the system's wording of the error; it only needs one to exist.
    const PortOpenResult &opening = supervisor->Status().port.opening;
    EXPECT_FALSE(opening.message.isEmpty());
    // The reason is shown as a tooltip of the form "COM1: " followed by the message, while the
    // panel itself only says Error.
    EXPECT_EQ(window->PanelLabel(StatusPanel::BaudRate)->toolTip(), "COM1: " + opening.message);
}

TEST_F(MainWindowFixture, StartWithoutLogFileWarnsAndStaysStopped)
{
    Open();
    // Trigger fires the menu action with that object name. messages collects the boxes the fixture
    // shows in place of real modal ones.
    Trigger("Start1");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[0].text, kNoLogFile);
    // The refusal comes before any change of state. The supervisor never starts, and the run-state
    // panel keeps the empty text of a system not yet started.
    EXPECT_FALSE(supervisor->Running());
    EXPECT_EQ(Panel(StatusPanel::RunState), "");
}

TEST_F(MainWindowFixture, MonthlySwitchCreatesTheMonthFileAndTheCycleWalksTheStatusLetters)
{
    Open(kMonthlySwitch);
    QString letters;
    QStringList runStates;
    // Connected after the window: each text is read back from the window's own panel.
    QObject::connect(supervisor.get(), &Supervisor::cycleStepChanged,
                     [&](CycleStep) { letters += Panel(StatusPanel::CycleStep); });
    // Both lambdas capture the local strings by reference, so those strings must outlive any
    // signal emitted during the test. The list compared at the end fixes the order of the state
    // texts.
    QObject::connect(supervisor.get(), &Supervisor::runStateChanged,
                     [&](RunState) { runStates << Panel(StatusPanel::RunState); });

    Trigger("Start1");
    // Start has made the month file under LogData in the working directory, named by year and
    // month with no leading zero on the month. The panel shows it with the "Log file: " prefix.
    const QString month = QDir(dir.path()).filePath(QStringLiteral("LogData/ZelvanorLog_2008_4.zv4"));
    EXPECT_TRUE(QFile::exists(month));
    EXPECT_EQ(Panel(StatusPanel::LogFile), QStringLiteral("Log file: ") + month);
    EXPECT_EQ(Panel(StatusPanel::RunState), "Running");
    // Waits until one full cycle has ended, so uptime and the connect count have each reached 1.
    WaitForCycle(1);
    // contains is used rather than equality: the seven letters must appear as one run in this
    // order, but steps reported before or after that run are allowed.
    EXPECT_TRUE(letters.contains(QStringLiteral("SWRCEPT"))) << letters.toStdString();
    EXPECT_EQ(Panel(StatusPanel::Uptime), "Uptime: 1");
    EXPECT_EQ(Panel(StatusPanel::Connects), "Succes connect: 1");

    Trigger("Stop1");
    EXPECT_EQ(Panel(StatusPanel::RunState), "Stopped");
    // Exactly four state changes are expected over one start and one stop, each read from the
    // panel at the moment of the change.
    EXPECT_EQ(runStates, QStringList({"Loading", "Running", "Saving", "Stopped"}));
    // LastMessage is streamed so that a failure shows the unexpected box's text.
    EXPECT_TRUE(messages.empty()) << LastMessage().toStdString();
}

TEST_F(MainWindowFixture, NewLogFileItemCreatesTheFileAndLetsTheSystemStart)
{
    Open();
    // An empty chosenPath makes the fixture's file dialog return nothing, as a cancelled dialog
    // would.
    chosenPath.clear(); // cancelled: nothing changes
    Trigger("Newlogfile1");
    EXPECT_EQ(Panel(StatusPanel::LogFile), "No log file selected");

    chosenPath = dir.filePath(QStringLiteral("chosen.zv4"));
    Trigger("Newlogfile1");
    // Every file dialog is recorded. The cancelled one is dialogs[0], the one that returned a path
    // is dialogs[1], and its filter text is compared exactly.
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_TRUE(dialogs[1].first);
    EXPECT_EQ(dialogs[1].second, "Logged data file ( *.zv4 )|*.zv4|Text file ( *.txt)|*.txt|All files ( *.* )|*.*#zv4");
    // The item creates the file itself, shows it in the panel and keeps its path under
    // Options/LogFile in the settings file in the test directory.
    EXPECT_TRUE(QFile::exists(chosenPath));
    EXPECT_EQ(Panel(StatusPanel::LogFile), QStringLiteral("Log file: ") + chosenPath);
    EXPECT_EQ(SettingsFile(SettingsFile::PathIn(dir.path())).ReadString("Options", "LogFile", {}), chosenPath);

    // With a log file chosen, Start runs with no warning, unlike the earlier start without one.
    Trigger("Start1");
    EXPECT_TRUE(supervisor->Running());
    EXPECT_TRUE(messages.empty()) << LastMessage().toStdString();
}

TEST_F(MainWindowFixture, DeleteHistoryAsksAndClearsOnlyOnYes)
{
    Open();
    // SupervisorProbe gives the test the supervisor's model directly, so data can be set up
    // without going through the windows.
    SystemModel &system = test::SupervisorProbe::System(*supervisor);
    system.AddSetValue();
    // Adds one set value and writes it. The ASSERT stops the test if the write is refused, since
    // everything after reads that value's channel.
    ASSERT_TRUE(system.WriteSetValue(0, "Kotel", 60, 50));
    system.UpdateSetValueModes();
    {
        // Sample is called five times on the entries got from CopySetValues. They are then written
        // back with ReplaceSetValues so the model holds that history.
        auto entries = system.CopySetValues();
        for (int i = 0; i < 5; ++i)
            entries[0].value.Sample();
        system.ReplaceSetValues(entries);
    }
    bool found = false;
    // Channel 3 of the first set value reads 60, the value written above. found is an out
    // parameter the test does not check.
    ASSERT_EQ(system.ChannelValue(kFirstSetValueAddress, 3, found), 60);

    // answer is what the fixture's question box returns. No must leave the data as it was.
    answer = QMessageBox::No;
    Trigger("DeleteData1");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[0].text, "All data will be lost!\nAre you sure to continue?");
    EXPECT_EQ(system.ChannelValue(kFirstSetValueAddress, 3, found), 60);

    answer = QMessageBox::Yes;
    Trigger("DeleteData1");
    // Yes clears the shown history, so the same channel now reads 0.
    EXPECT_EQ(system.ChannelValue(kFirstSetValueAddress, 3, found), 0);
}

TEST_F(MainWindowFixture, DisplaySettingsSaveLoadAndDefault)
{
    Open();
    // A reference to the supervisor's live settings, so the edits below and the reset further down
    // act on what the window uses.
    DisplaySettings &display = supervisor->Display();
    display.slotAddresses[0] = kRoomBase + 1;
    // Graph 1, trace 2 is switched on and bound to address 37.
    display.graphs[1][2] = {true, 37};
    chosenPath = dir.filePath(QStringLiteral("view.zv5"));
    // Saving writes to the path the dialog returns and makes it the window's current display
    // settings path.
    Trigger("Savesettings1");
    ASSERT_TRUE(QFile::exists(chosenPath));
    EXPECT_EQ(dialogs.back().second,
              "Display settings file ( *.zv5 )|*.zv5|Text file ( *.txt)|*.txt|All files ( *.* )|*.*#zv5");
    EXPECT_EQ(window->DisplaySettingsPath(), chosenPath);

    // Resets through the same reference, then syncs graph 1's check marks to the reset. A checked
    // mark after Load then shows that Load itself set it.
    display = DisplaySettings{};
    window->Graph(1)->SyncEnabledMarks();
    // Load reads the saved file back and refreshes the marks and the value captions.
    Trigger("Loadsettings1");
    EXPECT_EQ(display.slotAddresses[0], kRoomBase + 1);
    EXPECT_TRUE(display.graphs[1][2].enabled);
    EXPECT_EQ(display.graphs[1][2].address, 37);
    EXPECT_TRUE(window->Graph(1)->EnabledAction(2)->isChecked());
    bool found = false;
    // Slot 0's caption becomes the channel name of its bound address.
    EXPECT_EQ(window->ValueLabel(0)->text(),
              test::SupervisorProbe::System(*supervisor).ChannelName(kRoomBase + 1, found));

    const QString defaultPath = dir.filePath(QStringLiteral("default.zv5"));
    chosenPath = defaultPath;
    // Useasdefault writes the current settings to the chosen path and stores that path under
    // Options/DisplaySettingsFile, the key read at start-up.
    Trigger("Useasdefault1");
    EXPECT_TRUE(QFile::exists(defaultPath));
    EXPECT_EQ(SettingsFile(SettingsFile::PathIn(dir.path())).ReadString("Options", "DisplaySettingsFile", {}),
              defaultPath);
    EXPECT_TRUE(messages.empty()) << LastMessage().toStdString();
}

TEST_F(MainWindowFixture, DisplaySettingsFileIsLoadedAtStartWithAutoLoad)
{
    DisplaySettings stored;
    stored.slotAddresses[2] = kBoilerBase + 1;
    stored.graphs[4][1] = {true, kRoomBase + 2};
    const QString path = dir.filePath(QStringLiteral("start.zv5"));
    // The file is written before the window exists. ok must be true, or the rest of the test would
    // check nothing.
    ASSERT_TRUE(SaveDisplaySettings(path, stored).ok);
    // AutoLoad 1 together with a DisplaySettingsFile path makes Open load that file without any
    // menu item being used.
    Open({{SettingsEdit::Kind::Set, "Options", "AutoLoad", "1"},
          {SettingsEdit::Kind::Set, "Options", "DisplaySettingsFile", path}});
    EXPECT_EQ(window->DisplaySettingsPath(), path);
    EXPECT_EQ(supervisor->Display().slotAddresses[2], kBoilerBase + 1);
    EXPECT_TRUE(window->Graph(4)->EnabledAction(1)->isChecked());
    bool found = false;
    EXPECT_EQ(window->ValueLabel(2)->text(),
              test::SupervisorProbe::System(*supervisor).ChannelName(kBoilerBase + 1, found));
    EXPECT_EQ(window->ValueLabel(3)->text(), "Value4"); // unbound slots keep their captions
}

TEST_F(MainWindowFixture, MenusCarryTheirCaptionsAndShortcuts)
{
    Open();
    struct Item {
        const char *name;
        const char *caption;
        const char *shortcut;
        // A false value here would require the item to carry a "not available in this build"
        // tooltip. Every row in the table is available.
        bool available;
        bool locked = false; // an edit item, disabled until the password is given
    };
    // Each row gives object name, caption, shortcut, whether the build offers the item and whether
    // it waits for the password. The fixture opens locked, so the four Edit rows start disabled.
    const Item items[] = {
        {"Loadsettings1", "Načíst nastavení", "Ctrl+L", true},
        {"Savesettings1", "Uložit nastavení", "Ctrl+S", true},
        {"Useasdefault1", "Nastavit jako výchozí", "Ctrl+D", true},
        {"Start1", "Start", "F11", true},
        {"Stop1", "Stop", "F12", true},
        {"DeleteData1", "Smazat historii zobrazovaných dat", "F8", true},
        {"Exit1", "Ukončit", "", true},
        {"ServisModeView", "Náhled", "Ctrl+M", true},
        {"ServisModeEdit", "Editace", "Ctrl+Alt+M", true, true},
        {"RegulationView", "Náhled", "Ctrl+R", true},
        {"RegulationEdit", "Editace", "Ctrl+Alt+R", true, true},
        {"RoomUnitsetValues", "Uživatelsky nastavitelné teploty v místnostech - bytové jednotky", "Ctrl+T", true},
        {"ConstantSetValues", "Konstantní nastavené hodnoty a propojovací proměnné", "Ctrl+W", true},
        {"Newlogfile1", "Nový logovací soubor", "Ctrl+Alt+G", true},
        {"Loadlogfile1", "Načíst logovací soubor", "Ctrl+G", true},
        {"Interpretloggeddata1", "Interpret uložených dat", "Ctrl+I", true},
        {"OptionsView", "Nastavení náhled", "", true},
        {"OptionsEdit", "Nastavení editace", "", true, true},
        {"FaultReportView", "Náhled", "", true},
        {"FaultReportEdit", "Editace", "", true, true},
        {"Adminmode", "Administrátor", "Ctrl+A", true},
    };
    for (const Item &item : items) {
        // Items are looked up by object name. A missing one stops the test, because the checks
        // below would dereference null.
        const QAction *action = window->MenuAction(QLatin1String(item.name));
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(item.caption)) << item.name;
        // An empty shortcut string gives an empty QKeySequence, so an item listed with "" must
        // have no shortcut at all.
        EXPECT_EQ(action->shortcut(), QKeySequence(QLatin1String(item.shortcut))) << item.name;
        EXPECT_EQ(action->isEnabled(), item.available && !item.locked) << item.name;
        if (!item.available) {
            EXPECT_TRUE(action->toolTip().contains("not available in this build")) << item.name;
        }
    }
    // The menu bar's top-level titles must appear in exactly this order, with none extra.
    const QStringList menus = {"Soubor",   "Servis",    "Regulace",   "Teploty",
                               "Logování", "Nastavení", "Upozornění", "Administrátor"};
    QStringList shown;
    for (const QAction *action : window->menuBar()->actions())
        shown << action->text();
    EXPECT_EQ(shown, menus);
}

TEST_F(MainWindowFixture, ExitStopsAndKeepsTheWindowPlacement)
{
    // Stored placement plus the monthly switch, so the window opens at 40,30 and Start can run.
    Open({{SettingsEdit::Kind::Set, "MainForm", "X", "40"},
          {SettingsEdit::Kind::Set, "MainForm", "Y", "30"},
          {SettingsEdit::Kind::Set, "Options", "LogFileIncrement", "1"}});
    EXPECT_EQ(window->pos(), QPoint(40, 30));
    Trigger("Start1");
    ASSERT_TRUE(supervisor->Running());
    // Moved after opening, so stored values of 60,50 show that Exit writes the current place, not
    // the one it loaded.
    window->move(60, 50);
    Trigger("Exit1");
    EXPECT_FALSE(supervisor->Running());
    // After the stop that Exit performs, Running is false while WasRunning stays true.
    EXPECT_TRUE(supervisor->WasRunning());
    EXPECT_FALSE(window->isVisible());
    const WindowPlacement stored = SettingsFile(SettingsFile::PathIn(dir.path())).ReadWindowPlacement("MainForm");
    EXPECT_EQ(stored.x, 60);
    EXPECT_EQ(stored.y, 50);
    EXPECT_EQ(stored.width, window->width());
    EXPECT_EQ(stored.height, window->height());
    // The window is never maximized or minimized in this test, and its stored state is 0.
    EXPECT_EQ(stored.windowState, 0);
}

// The service items stop the system, open the service window modally and, when it closes,
// start the system again if it ran before.
TEST_F(MainWindowFixture, ServiceWindowOpensStoppedAndTheSystemRestartsAfterIt)
{
    // The monthly switch again, so Start needs no chosen log file.
    Open({{SettingsEdit::Kind::Set, "Options", "LogFileIncrement", "1"}});
    Trigger("Start1");
    ASSERT_TRUE(supervisor->Running());
    WaitForCycle(1); // between cycles: a cycle under way would refuse the window
    // The view item stops the supervisor and opens the service window modally in view mode.
    Trigger("ServisModeView");
    ServiceWindow *service = window->Service();
    ASSERT_TRUE(service->isVisible());
    EXPECT_TRUE(service->isModal());
    EXPECT_TRUE(service->ViewMode());
    EXPECT_FALSE(supervisor->Running());
    // The service window takes the port after it opens, so the test polls for that. The model then
    // reports the port as open.
    ASSERT_TRUE(test::WaitFor([&] { return service->PortTaken(); }));
    EXPECT_TRUE(test::SupervisorProbe::System(*supervisor).IsPortOpen());
    // The table the supervisor holds is the one the window shows.
    EXPECT_EQ(service->CellText(2, 0), "0x0123  (291)");
    EXPECT_EQ(service->CellText(4, 3), "Byt 1");
    // Closing gives the port back and, because the system ran before, starts it again.
    service->close();
    EXPECT_FALSE(service->isVisible());
    EXPECT_FALSE(test::SupervisorProbe::System(*supervisor).IsPortOpen());
    EXPECT_TRUE(supervisor->Running());

    // Opened while stopped, the system stays stopped after it.
    Trigger("Stop1");
    Trigger("ServisModeView");
    // The pointer taken at the first opening closes the second, so the main window must keep one
    // service window object across openings.
    service->close();
    EXPECT_FALSE(supervisor->Running());
}

TEST_F(MainWindowFixture, TheRegulationSetValuesAndTemperatureItemsOpenTheirWindows)
{
    // RegForm placement is applied when the regulation window is made, before it is first shown.
    Open({{SettingsEdit::Kind::Set, "RegForm", "X", "40"}, {SettingsEdit::Kind::Set, "RegForm", "Y", "30"}});
    EXPECT_EQ(window->Regulation()->pos(), QPoint(40, 30));
    // The fixture opens locked, so the edit item stays off until the test unlocks it.
    EXPECT_FALSE(window->MenuAction("RegulationEdit")->isEnabled());
    Trigger("RegulationView");
    EXPECT_TRUE(window->Regulation()->isVisible());
    EXPECT_TRUE(window->Regulation()->ViewOnly());
    // Unlocks the edit items directly, without going through the password window.
    window->SetAccessLocked(false);
    ASSERT_TRUE(window->MenuAction("RegulationEdit")->isEnabled());
    // The edit item reuses the open regulation window and turns off its view-only mode.
    Trigger("RegulationEdit");
    EXPECT_FALSE(window->Regulation()->ViewOnly());
    Trigger("ConstantSetValues");
    EXPECT_TRUE(window->SetValues()->isVisible());
    Trigger("RoomUnitsetValues");
    EXPECT_TRUE(window->RoomTemperatures()->isVisible());

    // Each keeps its place under its own section.
    window->Regulation()->move(70, 60);
    // Closing a child window writes its placement under its own section at once, without the main
    // window closing.
    window->Regulation()->close();
    EXPECT_FALSE(window->Regulation()->isVisible());
    const WindowPlacement stored = Ini().ReadWindowPlacement("RegForm");
    EXPECT_EQ(stored.x, 70);
    EXPECT_EQ(stored.y, 60);
    // Closing the main window also writes the places of the set values and temperature windows.
    // Only the presence of those keys is checked.
    window->close();
    EXPECT_TRUE(Ini().HasKey("WValueForm", "X"));
    EXPECT_TRUE(Ini().HasKey("TemperatureForm", "X"));
}
