// The room temperatures window over the supervisor's schedule: the table of set
// temperatures and power-save channels, the day/night buttons, the schedule edits and the
// room temperatures file.
#include "GridTyping.h"
#include "MainWindowFixture.h"

#include "schedule/TemperatureSchedule.h"
#include "ui/RoomTemperaturesWindow.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>

using namespace zelvanor;
using test::MainWindowFixture;
using test::TypeIntoCell;

namespace {

// As in the regulation tests, the settings file holds Options/LogFileIncrement set to "1" before
// the window opens.
const QList<SettingsEdit> kMonthlySwitch = {{SettingsEdit::Kind::Set, "Options", "LogFileIncrement", "1"}};

} // namespace

class RoomTemperaturesFixture : public MainWindowFixture {
protected:
    // The window is shown so its picker's visibility can be checked; table is kept for the cell
    // helpers.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Open(kMonthlySwitch));
        rt = window->RoomTemperatures();
        rt->show();
        table = rt->Table();
    }
    // Text of the table item; the cells read here are ones the window fills with items.
    QString Cell(int row, int column) const { return table->item(row, column)->text(); }
    // The supervisor's current value at a channel address.
    double Channel(std::uint16_t address) const { return supervisor->ReadChannel(address).value; }
    // The supervisor's settings for one table row, as the window's edits have stored them.
    RoomTemperatureRow Row(int row) const
    {
        return supervisor->RoomTemperatureRows().at(static_cast<std::size_t>(row));
    }

    RoomTemperaturesWindow *rt = nullptr;
    QTableWidget *table = nullptr;
};

TEST_F(RoomTemperaturesFixture, TypedSetTemperaturesReachTheRoomUnitBetweenCycles)
{
    EXPECT_EQ(rt->windowTitle(), "Zelvanor Tabulka žádaných hodnot v bytových jednotkách");
    const QStringList headers = {"kanál", "Den [°C]", "Noc [°C]", "Kanál řídící úsporný režim", "Inv (Y/N)"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(table->horizontalHeaderItem(c)->text(), headers[c]);
    ASSERT_EQ(table->rowCount(), 1);
    bool found = false;
    // Column 0 names the room unit by its channel at kRoomBase + 8.
    EXPECT_EQ(Cell(0, 0), Model().ChannelName(kRoomBase + 8, found));

    Trigger("Start1");
    WaitForCycle(1);
    // Typed while cycles run: "21,5" with a decimal comma gives 21.5 at kRoomBase + 4, and "abc"
    // in the night column gives 0 at kRoomBase + 5.
    TypeIntoCell(table, 0, 1, "21,5");
    TypeIntoCell(table, 0, 2, "abc");
    EXPECT_EQ(Channel(kRoomBase + 4), 21.5);
    EXPECT_EQ(Channel(kRoomBase + 5), 0);
    // The next cycle keeps them and switches the day value to channel 8.
    RunCycle();
    EXPECT_EQ(Channel(kRoomBase + 4), 21.5);
    EXPECT_EQ(Channel(kRoomBase + 8), 21.5);
}

TEST_F(RoomTemperaturesFixture, PolarityAndPowerSaveChannelOfARow)
{
    // The cell is upper-cased; only the single letter Y sets the inversion, so "yes" shows "YES"
    // and clears it.
    TypeIntoCell(table, 0, 4, "y");
    EXPECT_EQ(Cell(0, 4), "Y");
    EXPECT_EQ(Row(0).powerSaveInvert, true);
    TypeIntoCell(table, 0, 4, "yes");
    EXPECT_EQ(Cell(0, 4), "YES");
    EXPECT_EQ(Row(0).powerSaveInvert, false);

    rt->CellDoubleClicked(0, RoomTemperaturesWindow::kPowerSave);
    ASSERT_TRUE(rt->Picker()->isVisible());
    // The picker's row count grows by one with each set value in the model.
    EXPECT_EQ(rt->Picker()->rowCount(), 22 * 2 + 8 + Model().SetValueCount());
    rt->Picker()->setCurrentCell(0, 0);
    // Row 0 of the picker stores kBoilerBase + 1 as the power-save channel, and column 3 shows its
    // name.
    rt->Picker()->Choose();
    EXPECT_EQ(Row(0).powerSaveChannel, kBoilerBase + 1);
    bool found = false;
    EXPECT_EQ(Cell(0, 3), Model().ChannelName(kBoilerBase + 1, found));

    // The delete item acts on the current cell, so column 3 is selected first; the channel returns
    // to 0 and the cell empties.
    table->setCurrentCell(0, 3);
    rt->MenuAction("DeletePowerSaveChannel")->trigger();
    EXPECT_EQ(Row(0).powerSaveChannel, 0);
    EXPECT_EQ(Cell(0, 3), "");
}

TEST_F(RoomTemperaturesFixture, DayAndNightButtonsSwitchEveryRoomUnitAndSetValue)
{
    SystemModel &system = Model();
    system.AddSetValue();
    // Reads the day/night mode, room unit 0's mode and every set value's mode under the model
    // lock, so one call sees them all at one moment.
    auto modes = [&] {
        auto lock = system.ModelLock();
        std::vector<int> m{ModeWord(system.DayNightMode()), system.RoomUnitAt(0)->mode};
        for (int i = 0; i < system.SetValueCount(); ++i)
            m.push_back(system.SetValueAt(i)->mode);
        return m;
    };
    // Each button sets all four words at once and recolours the mode label.
    rt->findChild<QPushButton *>("StartNightModeButton")->click();
    EXPECT_EQ(modes(), std::vector<int>(4, ModeWord(DayNight::Night)));
    EXPECT_EQ(rt->ModeLabel()->text(), "NOC");
    EXPECT_TRUE(rt->ModeLabel()->styleSheet().contains("blue"));
    rt->findChild<QPushButton *>("StartDayModeButton")->click();
    EXPECT_EQ(modes(), std::vector<int>(4, ModeWord(DayNight::Day)));
    EXPECT_EQ(rt->ModeLabel()->text(), "DEN");
    EXPECT_TRUE(rt->ModeLabel()->styleSheet().contains("red"));
}

TEST_F(RoomTemperaturesFixture, ScheduleEditsTheFileAndTheDefault)
{
    const TemperatureSchedule &schedule = test::SupervisorProbe::Schedule(*supervisor);
    // 5 April 2008 is a Saturday: its day start counts at once.
    QLineEdit *saturday = rt->findChild<QLineEdit *>("SaturdayDayModeStartEdit");
    ASSERT_NE(saturday, nullptr);
    saturday->selectAll();
    // Four digits typed into the Saturday edit come out as "07:15" in schedule slot 10 and set the
    // day start hour and minute.
    QTest::keyClicks(saturday, "0715");
    EXPECT_EQ(schedule.ScheduleText(10), "07:15");
    EXPECT_EQ(schedule.DayStartHour(), 7);
    EXPECT_EQ(schedule.DayStartMinute(), 15);
    // Clicking the automatic box turns the schedule's automatic mode off.
    QTest::mouseClick(rt->AutomaticBox(), Qt::LeftButton);
    EXPECT_FALSE(schedule.Automatic());

    // "Nastavit jako výchozí" with a cancelled dialog changes nothing.
    rt->MenuAction("SetAsDefault")->trigger();
    // With no path chosen the dialog counts as cancelled and no key is written.
    EXPECT_FALSE(Ini().HasKey("Options", "TemperatureSettingsFile"));
    chosenPath = dir.filePath("rooms.zv6");
    rt->MenuAction("SetAsDefault")->trigger();
    EXPECT_EQ(Ini().ReadString("Options", "TemperatureSettingsFile", {}), chosenPath);
    // Unlike the regulation window, a successful set-as-default here shows no message box.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(dialogs.back().second, "Zelvanor set temperatures files (*.zv6)|*.zv6|Text files (*.txt)|*.txt|"
                                     "All files (*.*)|*.*#zv6");

    // Read back after a change: the schedule edits show the file's times.
    supervisor->SetScheduleText(10, "09:00");
    // SetScheduleText moved slot 10 to 09:00; reopening the file set as default puts 07:15 back,
    // so that file was written with the edits above.
    rt->MenuAction("OpenTemperatures")->trigger();
    EXPECT_EQ(saturday->text(), "07:15");
    EXPECT_EQ(schedule.DayStartHour(), 7);
    EXPECT_EQ(rt->DefaultTemperaturesFile(), chosenPath);
}

TEST_F(RoomTemperaturesFixture, NoRoomUnitShowsOneEmptyRowThatTakesNothing)
{
    // The table keeps only the boiler, so no room unit remains; ReloadTable rebuilds the rows from
    // it.
    Model().ReplaceDeviceTable({kBoilerSerial});
    rt->ReloadTable();
    ASSERT_EQ(table->rowCount(), 1);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(Cell(0, c), "") << c;
        // Each placeholder cell lacks ItemIsEditable, so nothing can be typed into it.
        EXPECT_FALSE(table->item(0, c)->flags() & Qt::ItemIsEditable) << c;
    }
}
