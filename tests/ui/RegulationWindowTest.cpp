// The regulation window over the supervisor's loop table: typed parameters, showing loops
// without touching them, the loop list's commands, the channel picker, view mode, the loops
// file and the live values of a running loop.
#include "GridTyping.h"
#include "MainWindowFixture.h"

#include "common/NumberText.h"
#include "common/TextFile.h"
#include "ui/LoopEditor.h"
#include "ui/LoopLiveView.h"
#include "ui/LoopTrend.h"
#include "ui/RegulationWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QRadioButton>

using namespace zelvanor;
using test::MainWindowFixture;
using test::TypeIntoCell;

namespace {

// Handed to Open, so the settings file holds Options/LogFileIncrement set to "1" before the main
// window and its regulation window are built.
const QList<SettingsEdit> kMonthlySwitch = {{SettingsEdit::Kind::Set, "Options", "LogFileIncrement", "1"}};

// Lines of a loop's block in the loops file.
constexpr int kPLine = 74, kSLine = 75, kDLine = 76, kITermLine = 81;

// One loop for OpenLoops: its name and gain k, the three structure flags written as "1" or "0" at
// kPLine, kSLine and kDLine of its block, and the integrator value written at kITermLine.
struct LoopSpec {
    QString name;
    double k;
    bool p, s, d;
    double iTerm;
};

} // namespace

class RegulationFixture : public MainWindowFixture {
protected:
    // Each test starts on an editable, shown window; without show() the picker's isVisible checks
    // and the mouse clicks on viewports would have no visible widget to act on.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Open(kMonthlySwitch));
        reg = window->Regulation();
        reg->SetViewOnly(false);
        reg->show();
    }

    // Looks a control up by object name. EXPECT rather than ASSERT, because a gtest fatal
    // assertion cannot be used in a function that returns a value; a missing name is reported and
    // null comes back.
    template <class W = QLineEdit> W *Control(const char *name)
    {
        W *w = reg->findChild<W *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Select all and Backspace first, so the field passes through empty before each character
    // arrives as its own key: "2,5" is seen as "", "2", "2," and "2,5", and typing nothing leaves
    // the field emptied.
    void Type(QLineEdit *edit, const QString &text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // Clicks the centre of the row's first cell in the viewport, so the row is chosen through the
    // list's own mouse handling rather than set in code.
    void ClickRow(int row)
    {
        QTableWidget *list = reg->LoopList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row, 0)).center());
    }
    // Writes a loops file with these loops (their integrators and structures set in the
    // file, as a saved running loop leaves them) and opens it from the menu.
    void OpenLoops(const std::vector<LoopSpec> &specs)
    {
        // Three header lines, then one block per loop. first is taken before SaveTo appends the
        // block, so the offsets index inside that loop's block: the first loop's P line is 3 + 74
        // = 77.
        QStringList lines{"Regulation loops configurations", QString::number(specs.size()), ""};
        for (const LoopSpec &spec : specs) {
            Regulator loop;
            loop.SetName(spec.name);
            // Ti is set to 100000, the same value the typed-field test expects as Ti's default.
            loop.SetPid(spec.k, 100000, 0, 0);
            const int first = static_cast<int>(lines.size());
            loop.SaveTo(lines, QLatin1Char('.'));
            lines[first + kPLine] = spec.p ? "1" : "0";
            lines[first + kSLine] = spec.s ? "1" : "0";
            lines[first + kDLine] = spec.d ? "1" : "0";
            lines[first + kITermLine] = QString::number(spec.iTerm);
        }
        // The fixture's file dialog answers with chosenPath, so OpenLoops reads exactly the file
        // written here.
        chosenPath = dir.filePath("loops.zv2");
        ASSERT_TRUE(WriteTextLinesAtomic(chosenPath, lines).ok);
        reg->MenuAction("OpenLoops")->trigger();
        ASSERT_EQ(supervisor->LoopCount(), static_cast<int>(specs.size()));
    }
    // Scrolls first, because the rect of a row outside the view lies outside the viewport; the
    // single click selects the row and the double click chooses it, which also closes the picker.
    void ChoosePickerRow(ChannelPicker *picker, int row)
    {
        ASSERT_TRUE(picker->isVisible());
        ASSERT_LT(row, picker->rowCount());
        picker->scrollToItem(picker->item(row, 0));
        const QPoint at = picker->visualItemRect(picker->item(row, 0)).center();
        QTest::mouseClick(picker->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(picker->viewport(), Qt::LeftButton, {}, at);
    }

    RegulationWindow *reg = nullptr;
};

TEST_F(RegulationFixture, TypedNumbersReachTheLoopAndAFieldThatIsNoNumberIsMarkedWithItsDefault)
{
    EXPECT_EQ(reg->windowTitle(), "Zelvanor REGULATION");
    // Reads all four PID values of loop 0 and returns one: index 0 follows EditK, 1 EditTi and 2
    // EditTd in the cases below.
    auto pid = [this](int i) {
        double v[4] = {};
        supervisor->Loop(0).Pid(v[0], v[1], v[2], v[3]);
        return v[i];
    };
    // Returns the first of the three values WNorm fills, the one EditPw edits.
    auto pw = [this] {
        double p = 0, q = 0;
        bool on = false;
        supervisor->Loop(0).WNorm(p, q, on);
        return p;
    };
    struct Case {
        const char *field;
        const char *typed;
        std::function<double()> value;
        double expected;
        bool marked;
    };
    // The cases run in order on one loop, so "abc" in EditK replaces the 2.5 typed before it. 2.5
    // and 150 are exact in doubles, so EXPECT_EQ compares them without tolerance.
    const Case cases[] = {
        {"EditK", "2,5", [&] { return pid(0); }, 2.5, false},    // the Czech decimal comma
        {"EditK", "abc", [&] { return pid(0); }, 0, true},       // letters: the default
        {"EditTi", "", [&] { return pid(1); }, 100000, true},    // emptied: Ti's own default
        {"EditTd", "1.5E2", [&] { return pid(2); }, 150, false}, // scientific, either separator
        {"EditPw", "", pw, 1, true},
    };
    for (const Case &c : cases) {
        QLineEdit *edit = Control(c.field);
        Type(edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(c.value(), c.expected) << c.field << " '" << c.typed << "'";
        EXPECT_EQ(LoopEditor::IsMarked(edit), c.marked) << c.field << " '" << c.typed << "'";
        if (c.marked) {
            // A marked field's tooltip names the value used in its place, here 0, 100000 or 1.
            EXPECT_TRUE(edit->toolTip().contains(QString::number(c.expected))) << edit->toolTip().toStdString();
        }
    }
    // Showing the loop again puts its own values in the fields and clears the marks.
    reg->SelectLoop(0);
    // Ti shows 100000 because emptying the field stored that default in the loop, which SelectLoop
    // now reads back.
    EXPECT_EQ(Control("EditTi")->text(), "100000");
    EXPECT_FALSE(LoopEditor::IsMarked(Control("EditTi")));
}

TEST_F(RegulationFixture, ShowingLoopsLeavesTheirIntegratorsAloneOnlyAClickChangesTheStructure)
{
    // Loop A has D on and integrator 7; loop B has D off and integrator 9.
    OpenLoops({{"A", 1, true, true, true, 7}, {"B", 1, true, true, false, 9}});
    const Regulator a = supervisor->Loop(0), b = supervisor->Loop(1);
    // Switching rows ticks and unticks DCheckBox in code; the equality checks below show this does
    // not count as the operator's click, so neither loop changes.
    ClickRow(1);
    EXPECT_FALSE(Control<QCheckBox>("DCheckBox")->isChecked());
    ClickRow(0);
    EXPECT_TRUE(Control<QCheckBox>("DCheckBox")->isChecked());
    ClickRow(1);
    EXPECT_EQ(supervisor->Loop(0), a);
    EXPECT_EQ(supervisor->Loop(1), b);
    EXPECT_EQ(supervisor->Loop(1).ITerm(), 9);

    // The operator's click restarts the shown loop's integrator, and only that one's.
    QTest::mouseClick(Control<QCheckBox>("DCheckBox"), Qt::LeftButton);
    // After the click only loop B has D on, and its integrator goes from 9 to 1.
    bool p = false, s = false, d = false;
    supervisor->Loop(1).Structure(p, s, d);
    EXPECT_TRUE(d);
    EXPECT_EQ(supervisor->Loop(1).ITerm(), 1);
    EXPECT_EQ(supervisor->Loop(0), a);
}

TEST_F(RegulationFixture, DeletingTheMiddleLoopKeepsTheLastUnchangedAndShowsTheFirst)
{
    // Loop B is deleted from row 1; C, the last, must come through equal in every field at its new
    // index 1.
    OpenLoops({{"A", 1, true, true, true, 4}, {"B", 2, true, false, true, 5}, {"C", 3, false, true, true, 6}});
    const Regulator c = supervisor->Loop(2);
    ClickRow(1);
    reg->MenuAction("DeleteLoop")->trigger();
    ASSERT_EQ(supervisor->LoopCount(), 2);
    EXPECT_EQ(supervisor->Loop(1), c);
    EXPECT_EQ(reg->LoopList()->rowCount(), 2);
    EXPECT_EQ(reg->LoopList()->item(1, 0)->text(), "C");
    // After the delete the list selects row 0 and the editor shows A, whose gain 1 appears in
    // EditK.
    EXPECT_EQ(reg->LoopList()->currentRow(), 0);
    EXPECT_EQ(Control("EditK")->text(), "1");

    // The last loop is never deleted, from the menu or the list's own menu.
    reg->MenuAction("NewLoops")->trigger();
    // NewLoops leaves a single loop; both delete actions below must leave it as it was.
    const Regulator only = supervisor->Loop(0);
    reg->MenuAction("DeleteLoop")->trigger();
    reg->MenuAction("DeleteLoopPopup")->trigger();
    EXPECT_EQ(supervisor->LoopCount(), 1);
    EXPECT_EQ(supervisor->Loop(0), only);
}

TEST_F(RegulationFixture, PickerOffersAModulesChannelsWithoutThePinModeAndStoresOnlyWithDevices)
{
    SystemModel &system = Model();
    int bad = -1;
    // Gives the three modules address numbers and names; bad would receive the index of a refused
    // entry.
    ASSERT_TRUE(system.AssignAddresses({"1", "7", "6"}, {"Kotelna", "Stanice", "Byt 1"}, bad));
    QTest::mouseDClick(Control("EditW"), Qt::LeftButton);
    ChannelPicker *picker = reg->Editor()->Picker();
    ASSERT_TRUE(picker->isVisible());
    // The first 22 addresses offered run from 33 to 55 with 47 left out, 23 numbers minus one. Row
    // 1 is thus 34 and row 2 is 35, the channels stored below.
    std::vector<std::uint16_t> first(picker->CurrentRows().addresses.begin(),
                                     picker->CurrentRows().addresses.begin() + 22);
    std::vector<std::uint16_t> expected;
    for (int a = 33; a <= 55; ++a)
        if (a != 47)
            expected.push_back(static_cast<std::uint16_t>(a));
    EXPECT_EQ(first, expected);
    // The last of these 22 rows, address 55, has no name.
    EXPECT_TRUE(picker->CurrentRows().names[21].isEmpty());
    ChoosePickerRow(picker, 2);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(supervisor->Loop(0).WChannel(), 35);
    bool found = false;
    EXPECT_EQ(Control("EditW")->text(), system.ChannelName(35, found));
    EXPECT_EQ(Control("EditW")->cursorPosition(), 0); // the start of a long name shows

    // The same picker serves the binary input fields; row 1 stores 34 in input 3.
    QTest::mouseDClick(Control("EditBinInput3"), Qt::LeftButton);
    ChoosePickerRow(picker, 1);
    EXPECT_EQ(supervisor->Loop(0).BinInputChannel(3), 34);

    // Without devices the list keeps its rows and a choice stores nothing.
    system.ReplaceDeviceTable({});
    // With no devices the picker still opens and closes on a choice, but the Y channel stays 0.
    QTest::mouseDClick(Control("EditY"), Qt::LeftButton);
    ChoosePickerRow(picker, 0);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(supervisor->Loop(0).YChannel(), 0);
}

TEST_F(RegulationFixture, ViewModeKeepsParametersAndNamesWhileTheListMenuStillAdds)
{
    // Before view mode a typed name reaches the loop.
    TypeIntoCell(reg->LoopList(), 0, 0, "Kotel");
    EXPECT_EQ(supervisor->Loop(0).Name(), "Kotel");

    reg->SetViewOnly(true);
    // The values stay legible and take nothing: no typing, no click, no picker.
    EXPECT_TRUE(reg->Editor()->isEnabled());
    const Regulator before = supervisor->Loop(0);
    const bool d = Control<QCheckBox>("DCheckBox")->isChecked();
    Type(Control("EditK"), "7");
    QTest::mouseClick(Control<QCheckBox>("DCheckBox"), Qt::LeftButton);
    QTest::mouseClick(Control<QRadioButton>("ManualControlRadioButton"), Qt::LeftButton);
    QTest::mouseDClick(Control("EditW"), Qt::LeftButton);
    EXPECT_FALSE(reg->Editor()->Picker()->isVisible());
    EXPECT_EQ(supervisor->Loop(0), before);
    // Besides the loop, the checkbox itself keeps its state after the click.
    EXPECT_EQ(Control<QCheckBox>("DCheckBox")->isChecked(), d);
    for (const char *item : {"NewLoops", "OpenLoops", "SaveLoops", "SetAsDefault", "AddLoop", "DeleteLoop"})
        EXPECT_FALSE(reg->MenuAction(item)->isEnabled()) << item;
    EXPECT_TRUE(reg->MenuAction("ExitWindow")->isEnabled());
    // A name typed in view mode is refused and the cell goes back to the loop's name.
    TypeIntoCell(reg->LoopList(), 0, 0, "Byt");
    EXPECT_EQ(supervisor->Loop(0).Name(), "Kotel");
    EXPECT_EQ(reg->LoopList()->item(0, 0)->text(), "Kotel");
    // The list's own add item still works in view mode; the new loop becomes index 1 and is
    // selected.
    reg->MenuAction("NewLoopPopup")->trigger();
    EXPECT_EQ(supervisor->LoopCount(), 2);
    EXPECT_EQ(reg->LoopList()->currentRow(), 1);
}

TEST_F(RegulationFixture, SetAsDefaultStoresThePathOnlyWhenTheFileWasSaved)
{
    // No path has been chosen yet, so the dialog counts as cancelled: a warning and no settings
    // key.
    reg->MenuAction("SetAsDefault")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[0].text, "Canceled");
    EXPECT_FALSE(Ini().HasKey("Options", "RegLoopsConfigFile"));

    supervisor->EditLoop(0, [](Regulator &r) { r.SetName("Uložená"); });
    chosenPath = dir.filePath("default.zv2");
    reg->MenuAction("SetAsDefault")->trigger();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].icon, QMessageBox::Information);
    EXPECT_EQ(messages[1].text, "Set as default successfully");
    EXPECT_EQ(Ini().ReadString("Options", "RegLoopsConfigFile", {}), chosenPath);
    EXPECT_EQ(reg->DefaultLoopsFile(), chosenPath);
    // The filter text handed to the file dialog is compared verbatim.
    EXPECT_EQ(dialogs.back().second,
              "Reg loops config file ( *.zv2 )|*.zv2|Text file ( *.txt)|*.txt|All files ( *.* )|*.*#zv2");

    // A file that cannot be written is told, and is no default.
    chosenPath = dir.filePath("no-such-dir/other.zv2");
    reg->MenuAction("SetAsDefault")->trigger();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].icon, QMessageBox::Critical);
    // The failed write leaves the previous default in the settings file.
    EXPECT_EQ(Ini().ReadString("Options", "RegLoopsConfigFile", {}), dir.filePath("default.zv2"));
}

TEST_F(RegulationFixture, LiveValuesAndTrendFollowEveryCycle)
{
    SystemModel &system = Model();
    system.AddSetValue();
    system.AddSetValue();
    // y is the index of the last set value, which receives the "y" reading.
    const int y = system.SetValueCount() - 1;
    system.WriteSetValue(0, "w", 21.1, 18);
    system.WriteSetValue(y, "y", 20.2, 18);
    // W reads the first set value, Y the last and U the one after the first; manual output mode
    // with 23 makes the output a fixed 23.
    supervisor->EditLoop(0, [y](Regulator &r) {
        r.SetWChannel(kFirstSetValueAddress);
        r.SetYChannel(static_cast<std::uint16_t>(kFirstSetValueAddress + y));
        r.SetUChannel(kFirstSetValueAddress + 1);
        r.SetManualControl(23);
        r.SetOutputMode(OutputMode::ManualControl);
    });
    reg->SelectLoop(0);
    // Start1 starts the cycles; WaitForCycle(1) and then RunCycle give the trend two samples.
    Trigger("Start1");
    WaitForCycle(1);
    RunCycle();
    LoopLiveView *live = reg->Live();
    EXPECT_EQ(live->OutputLabel()->text(), "23");
    // 21.1 - 20.2 is 0.900000000000002 in doubles; the operator reads 0.9.
    EXPECT_EQ(live->ErrorLabel()->text(), FormatReal(0.9, DefaultDecimalSeparator()));
    EXPECT_EQ(live->Trend()->Line(0).size(), 2u);
    EXPECT_EQ(live->Trend()->Line(0).front(), 21.1);
    EXPECT_EQ(live->Trend()->Line(2).front(), 23);
}
