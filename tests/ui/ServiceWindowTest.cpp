// The service window over a real supervisor whose "COM1" is a simulated building on a
// pseudo-terminal: the table, the files, the bus operations and the safety values, as the
// technician drives them. Boxes and file dialogs are answered by the fixture.
#include "ui/ServiceWindow.h"
#include "supervisor/Supervisor.h"
#include "support/SimulatedBus.h"
#include "support/SupervisorProbe.h"
#include "ui/BusMonitorPanel.h"
#include "ui/SafetyPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace zelvanor;
using namespace zelvanor::test;

namespace {

constexpr std::uint16_t kBoiler = 0x0123;  // power module, address number 5
constexpr std::uint16_t kStation = 0x0200; // power module, 7
constexpr std::uint16_t kFlat = 0x4001;    // room unit, 6

// One message box as the window raised it, recorded by the fixture.
struct Shown {
    QMessageBox::Icon icon;
    QString text;
};

class ServiceWindowTest : public ::testing::Test {
protected:
    // The simulated building is built from the modules; pacing scales the bus pauses given to the
    // supervisor in SetUp.
    explicit ServiceWindowTest(TestModules modules = {TestModule{kBoiler, 5}, TestModule{kStation, 7},
                                                      TestModule{kFlat, 6}},
                               double pacing = 0.25)
        : bus(std::move(modules)), pacingFactor(pacing)
    {
    }

    void SetUp() override
    {
        // A failed pseudo-terminal start is reported with the server's last error.
        ASSERT_TRUE(bus.started) << bus.server.LastError().toStdString();
        ASSERT_TRUE(dir.isValid());
        // COM1 in the settings points at the pseudo-terminal's slave side, and TransmitterSwitch
        // is set to None.
        SettingsFile ini(SettingsFile::PathIn(dir.path()));
        ASSERT_TRUE(ini.WriteValues({{SettingsEdit::Kind::Set, "Ports", "COM1", bus.server.SlavePath()},
                                     {SettingsEdit::Kind::Set, "Ports", "TransmitterSwitch", "None"}})
                        .ok);
        SupervisorOptions options;
        options.programDir = dir.path();
        // BusPacing's default pauses times the fixture's factor: 0.25 here, 0.5 for the slower
        // fixtures and 0.02 for programming.
        options.pacing = BusPacing{}.Scaled(pacingFactor);
        // With a one-hour sample period no sampling interval elapses within a test's waits, the
        // longest of which is 120 s.
        options.samplePeriod = std::chrono::hours(1);
        supervisor = std::make_unique<Supervisor>(options);
        // Port 0 is the COM1 entry written above.
        system().SelectPort(0);
    }

    // The window holds a reference to the supervisor it was built with, so it is closed and
    // destroyed before the supervisor.
    void TearDown() override
    {
        if (window)
            window->close();
        window.reset();
        supervisor.reset();
    }

    SystemModel &system() { return SupervisorProbe::System(*supervisor); }

    // The model as a loaded table leaves it: the building's modules with their addresses.
    void LoadBuilding(std::vector<std::uint16_t> serials = {kBoiler, kStation, kFlat},
                      QStringList addresses = {"5", "7", "6"}, QStringList names = {"Kotelna", "Stanice", "Byt 1"})
    {
        // Replaces the device table with the serials, then assigns address numbers and names in
        // the same order; bad receives the index of a refused entry.
        system().ReplaceDeviceTable(std::move(serials));
        int bad = -1;
        ASSERT_TRUE(system().AssignAddresses(addresses, names, bad));
    }

    void Open(bool viewMode = false)
    {
        window = std::make_unique<ServiceWindow>(*supervisor);
        // Every box is recorded; the answer comes from the front of answers, or Ok when the queue
        // is empty, so a test queues Cancel to refuse the next confirmation.
        window->SetMessageFunction([this](QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons) {
            messages.push_back({icon, text});
            if (answers.empty())
                return QMessageBox::Ok;
            const auto a = answers.front();
            answers.pop_front();
            return a;
        });
        // Every file dialog is recorded by kind and answered with chosenPath.
        window->SetFileDialogFunction([this](ServiceWindow::FileDialogKind kind) {
            dialogs.push_back(kind);
            return chosenPath;
        });
        window->Open(viewMode);
        // Opening takes the port asynchronously: the fixture waits for the window to report it
        // taken, then checks the model has the port open, printing the device label otherwise.
        ASSERT_TRUE(WaitFor([&] { return window->PortTaken(); }));
        ASSERT_TRUE(system().IsPortOpen()) << window->DeviceLabel()->text().toStdString();
    }

    // Asserts the item exists and is enabled, since triggering a disabled QAction does nothing and
    // the test would pass over it unnoticed.
    void Trigger(const char *item)
    {
        QAction *action = window->MenuAction(QLatin1String(item));
        ASSERT_NE(action, nullptr) << item;
        ASSERT_TRUE(action->isEnabled()) << item;
        action->trigger();
    }
    // Runs a menu item and waits until its bus work is over.
    void TriggerAndWait(const char *item)
    {
        Trigger(item);
        // Bus operations run while Busy() is true; up to 120 s are allowed.
        ASSERT_TRUE(WaitFor([&] { return !window->Busy(); }, std::chrono::seconds(120))) << item;
    }
    QString Cell(int row, int column) const { return window->CellText(row, column); }
    // Device rows begin after ServiceWindow::kHeaderRows; in these tests grid row 2 is device 0,
    // row 3 device 1 and row 4 device 2.
    std::vector<QString> Column(int column) const
    {
        std::vector<QString> out;
        for (int r = ServiceWindow::kHeaderRows; r < window->AddressGrid()->rowCount(); ++r)
            out.push_back(Cell(r, column));
        return out;
    }
    // Types a text into a cell of the device table as the technician does.
    void Type(int row, int column, const QString &text)
    {
        // Selects the cell, then writes the item's text directly instead of typing keys; the model
        // reacts to that change, as the view-mode test shows.
        QTableWidget *grid = window->AddressGrid();
        grid->setCurrentCell(row, column);
        grid->item(row, column)->setText(text);
    }
    // QFile closes and flushes when it leaves scope at the return, so the bytes are on disk before
    // the path is used.
    QString WriteFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Texts of the recorded boxes, in the order raised.
    std::vector<QString> Texts() const
    {
        std::vector<QString> out;
        for (const auto &m : messages)
            out.push_back(m.text);
        return out;
    }

    // Declared in this order, the members are destroyed in reverse: the supervisor before the
    // simulated bus, and the temporary directory last.
    QTemporaryDir dir;
    SimulatedBus bus;
    double pacingFactor;
    std::unique_ptr<Supervisor> supervisor;
    std::unique_ptr<ServiceWindow> window;
    std::vector<Shown> messages;
    // Answers for upcoming boxes, consumed front first.
    std::deque<QMessageBox::StandardButton> answers;
    std::vector<ServiceWindow::FileDialogKind> dialogs;
    // What every file dialog returns; tests set it before triggering an item that asks for a file.
    QString chosenPath;
};

} // namespace

TEST_F(ServiceWindowTest, TableShowsEntriesWithTheirSerialTextsAndHeaders)
{
    LoadBuilding();
    Open();
    EXPECT_EQ(window->windowTitle(), "Zelvanor SYSTEM SERVICE");
    // Row 0 is a header: a label, then the module count, 3.
    EXPECT_EQ(Cell(0, 0), "Počet modulů:");
    EXPECT_EQ(Cell(0, 1), "3");
    EXPECT_EQ(Cell(1, 1), "Virtuální adr.");
    // Serials show in hex with the decimal in parentheses: 0x0123 is 291.
    EXPECT_EQ(Column(0), (std::vector<QString>{"0x0123  (291)", "0x0200  (512)", "0x4001  (16385)"}));
    EXPECT_EQ(Column(1), (std::vector<QString>{"5", "7", "6"}));
    EXPECT_EQ(Column(3), (std::vector<QString>{"Kotelna", "Stanice", "Byt 1"}));
    EXPECT_EQ(window->AddressGrid()->width(), 569);

    // A room unit's names: eight labels and nothing below; a power module's: 21.
    window->SelectRow(4);
    // Row 4 is the flat, a room unit: its names grid fills row 2 with a label and its safety panel
    // stays disabled; row 2 of the table is the boiler.
    EXPECT_EQ(window->NamesGrid()->item(2, 0)->text(), "Inner Temperature (IN)");
    EXPECT_EQ(window->NamesGrid()->item(9, 0)->text(), "");
    EXPECT_FALSE(window->Safety()->isEnabled());
    window->SelectRow(2);
    EXPECT_EQ(window->NamesGrid()->item(21, 0)->text(), "Temperature 3 (IN)");
    EXPECT_TRUE(window->Safety()->isEnabled());
}

TEST_F(ServiceWindowTest, ViewModeDisablesWhatChangesModulesOrFiles)
{
    LoadBuilding();
    Open(true);
    // In view mode the items that run, program, scan, save, set defaults or touch safety values
    // are disabled.
    for (const char *item :
         {"Runapplication1", "Runapplication2", "Enterservismode1", "Enterservismode2", "LoadChannels1", "Save1",
          "Programselected1", "Scanbus1", "Scanbus2", "Programall1", "Useasdefault1", "SetSafetyValues1",
          "SetSafetyValues2", "GetSafetyValues1", "GetSafetyValues2"})
        EXPECT_FALSE(window->MenuAction(QLatin1String(item))->isEnabled()) << item;
    // Loading, status and version queries, Exit and Delete stay available in view mode.
    for (const char *item : {"Loadall1", "Exit1", "Checkstatus1", "Checkstatus2", "GetSWversion1", "Delete1"})
        EXPECT_TRUE(window->MenuAction(QLatin1String(item))->isEnabled()) << item;
    EXPECT_FALSE(window->NamesGrid()->isEnabled());
    // Typed addresses still reach the model.
    Type(3, 1, "9");
    // The model keeps the address number times 32, so 9 becomes 288.
    EXPECT_EQ(system().DeviceAddress(1), 9 * 32);
}

// A scan and the safety read-back take their answers after fixed pauses: at half the
// protocol's pauses a busy machine still answers inside them.
class SlowerPacing : public ServiceWindowTest {
protected:
    // The same three modules at pacing 0.5.
    SlowerPacing() : ServiceWindowTest({TestModule{kBoiler, 5}, TestModule{kStation, 7}, TestModule{kFlat, 6}}, 0.5) {}
};

TEST_F(SlowerPacing, ScanFillsTheTableInDeviceOrderWithFreshRecords)
{
    Open();
    // The scan starts only after a confirmation; with no queued answer it is taken as Ok.
    Trigger("Scanbus2");
    EXPECT_EQ(messages.back().text, "All unsaved data will be lost!\nAre you sure to continue?");
    ASSERT_TRUE(WaitFor([&] { return !window->Busy(); }, std::chrono::seconds(120)));
    EXPECT_EQ(Column(0), (std::vector<QString>{"0x0123  (291)", "0x0200  (512)", "0x4001  (16385)"}));
    // Freshly scanned modules have no address number assigned and show 2047, while the header
    // count reads 3.
    EXPECT_EQ(Column(1), (std::vector<QString>{"2047", "2047", "2047"}));
    EXPECT_EQ(Cell(0, 1), "3");
    EXPECT_EQ(window->DeviceLabel()->text(), "Done");
    // The monitor saw the matching queries go out.
    EXPECT_TRUE(window->Monitor()->Text().contains("boot loader: match 16 bits of 0x0123"))
        << window->Monitor()->Text().left(400).toStdString();
}

TEST_F(ServiceWindowTest, CancelledScanLeavesTableAndModelAsTheyWere)
{
    LoadBuilding();
    Open();
    // The queued Cancel answers the confirmation.
    answers = {QMessageBox::Cancel};
    Trigger("Scanbus1");
    EXPECT_FALSE(window->Busy()); // the confirmation refused: nothing started
    EXPECT_EQ(Column(1), (std::vector<QString>{"5", "7", "6"}));

    Trigger("Scanbus1");
    // The label mentions queries once the scan is under way; only then is there a running scan to
    // cancel.
    ASSERT_TRUE(WaitFor([&] { return window->DeviceLabel()->text().contains("queries"); }));
    EXPECT_TRUE(window->CancelButton()->isVisible());
    EXPECT_EQ(window->ProgressBar()->maximum(), 0) << "a scan counts no steps: the bar shows it busy";
    QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !window->Busy(); }));
    EXPECT_EQ(window->DeviceLabel()->text(), "Scan cancelled: the device table is as it was");
    // The model keeps its three devices and their addresses, the flat still at 6 * 32.
    EXPECT_EQ(system().DeviceCount(), 3);
    EXPECT_EQ(system().DeviceAddress(2), 6 * 32);
    EXPECT_EQ(Column(0), (std::vector<QString>{"0x0123  (291)", "0x0200  (512)", "0x4001  (16385)"}));
    EXPECT_EQ(Column(1), (std::vector<QString>{"5", "7", "6"}));
    EXPECT_EQ(Column(3), (std::vector<QString>{"Kotelna", "Stanice", "Byt 1"}));
}

TEST_F(ServiceWindowTest, RefusedAddressNamesTheRowAndOpensNoDialog)
{
    LoadBuilding();
    Open();
    // Each text is refused in its own round; messages are cleared per round, so only the last
    // round's box remains when the loop ends.
    for (const char *text : {"0", "-1", "2001", "abc"}) {
        SCOPED_TRACE(text);
        messages.clear();
        Type(3, 1, QString::fromLatin1(text));
        EXPECT_EQ(system().DeviceAddress(1), 7 * 32); // typing changes nothing
        Trigger("Save1");
        ASSERT_EQ(messages.size(), 1U);
        EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
        // The box names the row by its serial text, 0x0200 (512), the station.
        EXPECT_EQ(messages[0].text, "Wrong virtual address format\non device serial number:0x0200  (512)");
        EXPECT_TRUE(dialogs.empty());
    }
    Type(3, 1, "8");
    chosenPath = dir.filePath("building.zv1");
    Trigger("Save1");
    // The last refused text's box, then "File Saved": 8 is accepted, the file is written and the
    // model holds 8 * 32.
    EXPECT_EQ(Texts(), (std::vector<QString>{"Wrong virtual address format\non device serial number:0x0200  (512)",
                                             "File Saved"}));
    EXPECT_TRUE(QFile::exists(chosenPath));
    EXPECT_EQ(system().DeviceAddress(1), 8 * 32);
}

TEST_F(ServiceWindowTest, MergeRestoresSettingsBySerialAndListsTheRestUnassigned)
{
    LoadBuilding();
    ASSERT_TRUE(
        system().SetPowerModuleChannelNames(0, {"U", "Cerpadlo", "S2", "S3", "S",  "D1", "D2", "D3", "D4", "D", "F",
                                                "P", "A",        "IO", "O1", "O2", "O3", "O",  "T1", "T2", "T3"}));
    const QString path = dir.filePath("saved.zv1");
    ASSERT_TRUE(system().SaveTable(path).ok);
    // A scan found the boiler and a new module; the station has gone from the bus.
    system().ReplaceDeviceTable({kBoiler, 0x0300, kFlat});
    Open();
    chosenPath = path;
    Trigger("LoadChannels1");
    EXPECT_EQ(dialogs, std::vector<ServiceWindow::FileDialogKind>{ServiceWindow::FileDialogKind::OpenTable});
    // Entries are matched by serial: boiler and flat get their address and name back, 0x0300 shows
    // 2047 and no name, and the station follows as an unassigned row with an empty serial, its
    // saved 7 and its name. The header still counts 3.
    EXPECT_EQ(Column(0), (std::vector<QString>{"0x0123  (291)", "0x0300  (768)", "0x4001  (16385)", ""}));
    EXPECT_EQ(Column(1), (std::vector<QString>{"5", "2047", "6", "7"}));
    EXPECT_EQ(Column(3), (std::vector<QString>{"Kotelna", "", "Byt 1", "Stanice"}));
    EXPECT_EQ(Cell(0, 1), "3");
    window->SelectRow(2);
    // The boiler's saved channel name "Cerpadlo" is shown again for it.
    EXPECT_EQ(window->NamesGrid()->item(2, 1)->text(), "Cerpadlo");
}

TEST_F(ServiceWindowTest, PasteOfARoomUnitOntoAPowerModuleChangesNothing)
{
    LoadBuilding();
    Open();
    QStringList before;
    ASSERT_TRUE(system().PowerModuleChannelNames(0, before));
    // Row 4 is the flat, a room unit; row 2 is the boiler, a power module.
    window->SelectRow(4);
    Trigger("Copy2");
    window->SelectRow(2);
    Trigger("Paste2");
    // The boiler keeps its address, name and channel names, and the table is unchanged.
    EXPECT_EQ(system().DeviceAddress(0), 5 * 32);
    EXPECT_EQ(system().DeviceName(0), "Kotelna");
    QStringList after;
    ASSERT_TRUE(system().PowerModuleChannelNames(0, after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(Column(3), (std::vector<QString>{"Kotelna", "Stanice", "Byt 1"}));
}

TEST_F(ServiceWindowTest, StatusCheckOfABusWithOneSilentModule)
{
    LoadBuilding();
    SimFaults silent;
    silent.silent = true;
    // The station, table row 3, answers nothing.
    ASSERT_TRUE(bus.building.SetFaults(kStation, silent));
    Open();
    TriggerAndWait("Checkstatus2");
    // The bus-wide check writes one status per device in column 2 and raises no box.
    EXPECT_EQ(Column(2), (std::vector<QString>{"Application", "Not respond", "Application"}));
    EXPECT_EQ(window->DeviceLabel()->text(), "Done");
    EXPECT_TRUE(messages.empty());

    // The single check says it in a box as well; versions fill their two columns.
    window->SelectRow(3);
    // Row 3 is the silent station; the single check also raises a Warning box.
    TriggerAndWait("Checkstatus1");
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[0].text, "Not respond");
    TriggerAndWait("GetSWversion2");
    // Both version columns stay empty for the silent station.
    EXPECT_EQ(Column(4), (std::vector<QString>{"2.0.11", "", "2.0.11"}));
    EXPECT_EQ(Column(5), (std::vector<QString>{"1.3", "", "1.3"}));
}

TEST_F(ServiceWindowTest, CommandsThatSendASerialNumberRefuseUnassignedEntries)
{
    LoadBuilding();
    const QString path = dir.filePath("saved.zv1");
    ASSERT_TRUE(system().SaveTable(path).ok);
    // The table keeps only the boiler; loading the saved names lists station and flat as
    // unassigned entries in rows 3 and 4.
    system().ReplaceDeviceTable({kBoiler});
    ASSERT_TRUE(system().LoadChannelNames(path).ok); // the station and the flat stay unassigned
    Open();
    // Logs are cleared after opening, so the check below sees only what the commands sent.
    bus.building.ClearLogs();
    for (int row : {3, 4}) {
        window->SelectRow(row);
        for (const char *item : {"Checkstatus1", "Runapplication1", "Enterservismode1", "Programselected1",
                                 "SetSafetyValues1", "GetSafetyValues1"}) {
            messages.clear();
            Trigger(item);
            // Each command answers "Select device" and starts no bus work.
            EXPECT_EQ(Texts(), std::vector<QString>{"Select device"}) << item << " row " << row;
            EXPECT_FALSE(window->Busy());
        }
    }
    EXPECT_TRUE(bus.building.BusLog().empty());
}

TEST_F(ServiceWindowTest, SafetyEditsBindTheirBitsAndReachTheRecord)
{
    LoadBuilding();
    Open();
    window->SelectRow(2);
    SafetyPanel *safety = window->Safety();
    safety->SwitchesEdit()->clear();
    QTest::keyClicks(safety->SwitchesEdit(), "13");
    // 13 is 1101 in binary; the field settles at 5, which is 101, and bit edits 0 to 2 show 1, 0
    // and 1.
    EXPECT_EQ(safety->SwitchesEdit()->text(), "5");
    EXPECT_EQ(safety->SwitchBitEdit(0)->text(), "1");
    EXPECT_EQ(safety->SwitchBitEdit(1)->text(), "0");
    EXPECT_EQ(safety->SwitchBitEdit(2)->text(), "1");
    safety->OutputBitEdit(1)->setText("7");
    // The 7 typed in output bit 1 shows as 1, and the outputs word becomes 2, bit 1 alone.
    EXPECT_EQ(safety->OutputBitEdit(1)->text(), "1");
    EXPECT_EQ(safety->OutputsEdit()->text(), "2");
    std::int16_t words[6] = {};
    // Device 0's record holds the switches word 5 at index 0 and the outputs word 2 at index 3.
    ASSERT_TRUE(system().SafetyValues(0, words));
    EXPECT_EQ(words[0], 5);
    EXPECT_EQ(words[3], 2);

    // Another module shows its own set; coming back shows the one typed.
    window->SelectRow(3);
    // The station's record still holds 0 in its switches.
    EXPECT_EQ(safety->SwitchesEdit()->text(), "0");
    window->SelectRow(2);
    EXPECT_EQ(safety->SwitchesEdit()->text(), "5");
}

class ThreePowerModules : public ServiceWindowTest {
protected:
    // Three power modules, the third at 0x0300 with address 3, at pacing 0.5.
    ThreePowerModules()
        : ServiceWindowTest({TestModule{kBoiler, 5}, TestModule{kStation, 7}, TestModule{0x0300, 3}}, 0.5)
    {
    }
};

TEST_F(ThreePowerModules, WritingEverySetGivesOneMessagePerModuleInDeviceOrder)
{
    LoadBuilding({kBoiler, kStation, 0x0300}, {"5", "7", "3"}, {"a", "b", "c"});
    SimFaults differs;
    // The station answers the write with an echo that differs, so its write counts as failed.
    differs.safetyEchoDiffers = true;
    ASSERT_TRUE(bus.building.SetFaults(kStation, differs));
    const std::int16_t set[6] = {3, 100, 7, 5, 1, 2};
    // Every module's record gets the same six words before the window opens.
    for (int p = 0; p < 3; ++p)
        ASSERT_TRUE(system().SetSafetyValues(p, set));
    Open();
    Trigger("SetSafetyValues2");
    // Done on the label marks the end of the whole batch.
    ASSERT_TRUE(WaitFor([&] { return window->DeviceLabel()->text() == "Done"; }, std::chrono::seconds(60)));
    // Box texts are compared verbatim, one per module in device order.
    EXPECT_EQ(Texts(), (std::vector<QString>{"Safety vaules  at addres: 5 succesfully set",
                                             "Safety vaules set failed at addres: 7",
                                             "Safety vaules  at addres: 3 succesfully set"}));
    const auto module = bus.building.Module(0x0300);
    // The third module holds exactly the six words written.
    EXPECT_EQ(module->SafetyWords(), (std::array<std::int16_t, 6>{3, 100, 7, 5, 1, 2}));
}

class Programming : public ServiceWindowTest {
protected:
    // A power module's 97 frames at a small scale; the simulator still takes every byte.
    Programming() : ServiceWindowTest({TestModule{kBoiler, 5}, TestModule{kFlat, 6}}, 0.02) {}
};

TEST_F(Programming, TheModuleGetsExactlyTheImageAfterAConfirmation)
{
    LoadBuilding({kBoiler, kFlat}, {"5", "6"}, {"Kotelna", "Byt"});
    // 5000 bytes whose values vary with position, so a misplaced or dropped byte changes the
    // image.
    QByteArray bytes(5000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    Open();
    chosenPath = WriteFile("servo.bin", bytes);
    // The browse button takes the path from the file dialog into the power module image field.
    window->ServoSwBrowseButtonClick();
    EXPECT_EQ(window->PowerModuleImageEdit()->text(), chosenPath);

    window->SelectRow(2);
    // The confirmation names the serial text and the image path; Cancel starts nothing.
    answers = {QMessageBox::Cancel};
    Trigger("Programselected1");
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_TRUE(messages[0].text.contains("0x0123  (291)")) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(chosenPath)) << messages[0].text.toStdString();
    EXPECT_FALSE(window->Busy());

    // Logs are cleared before the run that is confirmed with Ok.
    bus.building.ClearLogs();
    TriggerAndWait("Programselected1");
    const auto module = bus.building.Module(kBoiler);
    QByteArray expected = bytes;
    // The module holds 6080 bytes: the 5000 of the file, then 1080 of 0xFF.
    expected.append(6080 - bytes.size(), static_cast<char>(0xFF));
    EXPECT_EQ(module->Image(), std::vector<std::uint8_t>(expected.begin(), expected.end()));
    // The image goes out as 95 blocks, and the progress bar counts them.
    EXPECT_EQ(module->ProgrammedBlocks().size(), 95U);
    EXPECT_EQ(window->DeviceLabel()->text(), "Done");
    EXPECT_EQ(window->ProgressBar()->maximum(), 95);
}

TEST_F(Programming, AnImageLargerThanTheModuleTakesIsRefused)
{
    LoadBuilding({kBoiler, kFlat}, {"5", "6"}, {"Kotelna", "Byt"});
    Open();
    // One byte more than the 6080 the module takes.
    chosenPath = WriteFile("big.bin", QByteArray(6081, '\x11'));
    window->ServoSwBrowseButtonClick();
    window->SelectRow(2);
    bus.building.ClearLogs();
    Trigger("Programselected1");
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(messages[0].text.contains("6081 bytes")) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains("at most 6080")) << messages[0].text.toStdString();
    EXPECT_FALSE(window->Busy());
    // Refused before any frame is sent, so the bus log stays empty.
    EXPECT_TRUE(bus.building.BusLog().empty());
}

TEST_F(ServiceWindowTest, MonitorShowsFaultsFiltersAndPauses)
{
    LoadBuilding();
    SimFaults badCrc;
    badCrc.badCrc = true;
    // The station answers with a bad CRC.
    ASSERT_TRUE(bus.building.SetFaults(kStation, badCrc));
    Open();
    BusMonitorPanel *monitor = window->Monitor();
    TriggerAndWait("GetSWversion2");
    const QString all = monitor->Text();
    EXPECT_TRUE(all.contains("software version request")) << all.toStdString();
    EXPECT_TRUE(all.contains("[bad CRC]")) << all.toStdString();
    // The station's reply is logged with a [bad CRC] mark, the other replies with their bytes.
    EXPECT_TRUE(all.contains("answer: 1 3 2 0 11")) << all.toStdString();

    // Filter 7 keeps only the station's lines: its request naming "7 Stanice" and one reply marked
    // "<-".
    monitor->SetFilter(7);
    const QStringList lines = monitor->Text().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("7 Stanice")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("<-")) << lines[1].toStdString();

    monitor->SetFilter(0);
    // While paused the text stays as it was through the status check; on resuming, the check's
    // lines appear.
    monitor->SetPaused(true);
    const QString frozen = monitor->Text();
    TriggerAndWait("Checkstatus2");
    EXPECT_EQ(monitor->Text(), frozen);
    monitor->SetPaused(false);
    EXPECT_TRUE(monitor->Text().contains("status request")) << monitor->Text().toStdString();
}
