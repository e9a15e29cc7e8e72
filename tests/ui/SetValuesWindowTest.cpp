// The set values window over the model's set-value table: the grid and its typed cells, the
// control-channel picker, the row commands, and the marks of values a loop wrote.
#include "GridTyping.h"
#include "MainWindowFixture.h"

#include "ui/SetValuesWindow.h"

#include <QHeaderView>
#include <QPushButton>

using namespace zelvanor;
using test::MainWindowFixture;
using test::TypeIntoCell;

namespace {

// A single Set edit on the Options section that Open writes into the settings file before the main
// window is built.
const QList<SettingsEdit> kMonthlySwitch = {{SettingsEdit::Kind::Set, "Options", "LogFileIncrement", "1"}};

} // namespace

class SetValuesFixture : public MainWindowFixture {
protected:
    // Builds exactly two set values: row 0 named Kotel with day 21, night 18, and row 1 named Byt
    // with day 22, night 19. Each has a control channel and invert left off.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Open(kMonthlySwitch));
        SystemModel &system = Model();
        // Clears the table so the rows written below are the only ones. AddSetValue must run
        // before anything is written at index 1.
        system.ResetSetValues();
        system.WriteSetValue(0, "Kotel", 21, 18);
        system.WriteSetValueControl(0, kBoilerBase + 1, false);
        system.AddSetValue();
        system.WriteSetValue(1, "Byt", 22, 19);
        system.WriteSetValueControl(1, kRoomBase + 2, false);
        sv = window->SetValues();
        sv->show();
        grid = sv->Grid();
    }
    // Dereferences the cell item directly, so every cell read must already hold an item.
    QString Cell(int row, int column) const { return grid->item(row, column)->text(); }
    void Control(int index, std::uint16_t &channel, bool &invert)
    {
        Model().ReadSetValueControl(index, channel, invert);
    }

    SetValuesWindow *sv = nullptr;
    QTableWidget *grid = nullptr;
};

TEST_F(SetValuesFixture, GridShowsTheTableAndTypedCellsReachTheModel)
{
    EXPECT_EQ(sv->windowTitle(), "Zelvanor Konstanty a propojovací proměnné");
    const QStringList headers = {"Název", "Den", "Noc", "Kanál řízení spotřeby - řízení módu Den/Noc", "Inv (Y/N)"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(grid->horizontalHeaderItem(c)->text(), headers[c]);
    bool found = false;
    const QString roomChannel = Model().ChannelName(kRoomBase + 2, found);
    EXPECT_EQ(Cell(1, 0), "Byt");
    EXPECT_EQ(Cell(1, 1), "22");
    EXPECT_EQ(Cell(1, 2), "19");
    EXPECT_EQ(Cell(1, 3), roomChannel);
    EXPECT_EQ(Cell(1, 4), "N");

    QString name;
    double day = 0, night = 0;
    // A decimal comma is accepted, so "21,5" is stored as 21.5. Text that cannot be parsed, like
    // "abc", stores 0 in place of the earlier 18.
    TypeIntoCell(grid, 0, 1, "21,5");
    TypeIntoCell(grid, 0, 2, "abc");
    Model().ReadSetValue(0, name, day, night);
    EXPECT_EQ(name, "Kotel");
    EXPECT_EQ(day, 21.5);
    EXPECT_EQ(night, 0);

    std::uint16_t channel = 0;
    bool invert = false;
    // A typed "y" is shown upper-cased, sets invert and leaves the channel and its displayed name
    // unchanged.
    TypeIntoCell(grid, 1, 4, "y");
    EXPECT_EQ(Cell(1, 4), "Y");
    Control(1, channel, invert);
    EXPECT_TRUE(invert);
    EXPECT_EQ(channel, kRoomBase + 2);
    EXPECT_EQ(Cell(1, 3), roomChannel);
    // Longer text is also upper-cased for display, yet the model's invert turns back off.
    TypeIntoCell(grid, 1, 4, "yes");
    EXPECT_EQ(Cell(1, 4), "YES");
    Control(1, channel, invert);
    EXPECT_FALSE(invert);
}

TEST_F(SetValuesFixture, RowCommandsActOnTheSelectedSetValueAndKeepTheLast)
{
    grid->setCurrentCell(1, 0);
    // Button1 clears only the selected row's control: channel 0, invert off, a blank name cell and
    // "N". Row 0 keeps its channel.
    sv->findChild<QPushButton *>("Button1")->click();
    std::uint16_t channel = 0;
    bool invert = true;
    Control(1, channel, invert);
    EXPECT_EQ(channel, 0);
    EXPECT_FALSE(invert);
    EXPECT_EQ(Cell(1, 3), "");
    EXPECT_EQ(Cell(1, 4), "N");
    Control(0, channel, invert);
    EXPECT_EQ(channel, kBoilerBase + 1);

    // The current row is still 1, so Delete removes Byt. A second Delete on the single remaining
    // row leaves the count at 1.
    sv->findChild<QPushButton *>("DeleteButton")->click();
    ASSERT_EQ(Model().SetValueCount(), 1);
    EXPECT_EQ(Cell(0, 0), "Kotel");
    grid->setCurrentCell(0, 0);
    sv->findChild<QPushButton *>("DeleteButton")->click();
    EXPECT_EQ(Model().SetValueCount(), 1);

    // Add appends a row named "Default W Value" and makes it the current row.
    sv->findChild<QPushButton *>("AddButton")->click();
    EXPECT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(Cell(1, 0), "Default W Value");
}

TEST_F(SetValuesFixture, ControlChannelComesFromThePickerWithTheTypedPolarity)
{
    // The polarity typed before picking is kept when the picked channel is stored.
    TypeIntoCell(grid, 0, 4, "y");
    sv->CellDoubleClicked(0, SetValuesWindow::kControl);
    ChannelPicker *picker = sv->Picker();
    ASSERT_TRUE(picker->isVisible());
    picker->setCurrentCell(22, 0); // the second power module's first channel
    picker->Choose();
    EXPECT_FALSE(picker->isVisible());
    std::uint16_t channel = 0;
    bool invert = false;
    Control(0, channel, invert);
    EXPECT_EQ(channel, kSubstationBase + 1);
    EXPECT_TRUE(invert);
    bool found = false;
    EXPECT_EQ(Cell(0, 3), Model().ChannelName(kSubstationBase + 1, found));
}

TEST_F(SetValuesFixture, ValuesALoopWroteAreMarkedAndShownAtTheNextRefresh)
{
    // A loop writes 23 through set value 0's channel: day 23, night 20.
    supervisor->EditLoop(0, [](Regulator &r) {
        r.SetWChannel(kFirstSetValueAddress);
        r.SetYChannel(kFirstSetValueAddress);
        r.SetUChannel(kFirstSetValueAddress);
        r.SetManualControl(23);
        r.SetOutputMode(OutputMode::ManualControl);
    });
    // After the first cycle the model holds the loop's values. The grid still shows the old 21 and
    // 18, but both cells are marked as written. Row 1, which the loop did not touch, stays
    // unmarked.
    Trigger("Start1");
    WaitForCycle(1);
    QString name;
    double day = 0, night = 0;
    Model().ReadSetValue(0, name, day, night);
    ASSERT_EQ(day, 23);
    ASSERT_EQ(night, 20);
    EXPECT_EQ(Cell(0, 1), "21");
    EXPECT_EQ(Cell(0, 2), "18");
    EXPECT_TRUE(SetValuesWindow::IsMarkedAsWritten(grid, 0, 1));
    EXPECT_TRUE(SetValuesWindow::IsMarkedAsWritten(grid, 0, 2));
    EXPECT_FALSE(SetValuesWindow::IsMarkedAsWritten(grid, 1, 1));

    // Refresh loads the model's values into the grid and removes the written mark.
    sv->Refresh();
    EXPECT_EQ(Cell(0, 1), "23");
    EXPECT_EQ(Cell(0, 2), "20");
    EXPECT_FALSE(SetValuesWindow::IsMarkedAsWritten(grid, 0, 1));
}
