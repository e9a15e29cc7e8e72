// The channel picker, the current-value slots and the graphs of the main window, against
// the simulated building and set values with prepared histories.
#include "MainWindowFixture.h"

#include "common/NumberText.h"

#include <QHelpEvent>
#include <QToolTip>
#include <qcustomplot.h>

using namespace zelvanor;
using test::MainWindowFixture;

namespace {

const QList<SettingsEdit> kMonthlySwitch = {{SettingsEdit::Kind::Set, "Options", "LogFileIncrement", "1"}};

// A set value whose history holds value(p) at position p.
SystemModel::SetValueEntry preparedSetValue(const QString &name, const std::function<double(int)> &value)
{
    SystemModel::SetValueEntry entry;
    entry.value.name = name;
    for (int p = kHistoryLength - 1; p >= 0; --p) {
        entry.value.dayValue = value(p);
        entry.value.Sample();
    }
    return entry;
}

QString text(double v)
{
    return FormatReal(v, DefaultDecimalSeparator());
}

} // namespace

class PickerFixture : public MainWindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Open(kMonthlySwitch));
        std::vector<SystemModel::SetValueEntry> entries(3);
        for (int i = 0; i < 3; ++i)
            entries[i].value.name = QStringLiteral("Set value %1").arg(i);
        test::SupervisorProbe::System(*supervisor).ReplaceSetValues(entries);
    }
};

TEST_F(PickerFixture, RowsFollowModulesRoomUnitsAndSetValues)
{
    QTest::mouseDClick(window->ValueField(0), Qt::LeftButton);
    ChannelPicker *picker = window->Picker();
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->x(), 664);
    ASSERT_EQ(picker->rowCount(), 55);
    const auto &rows = picker->CurrentRows();
    ASSERT_EQ(rows.addresses.size(), 55u);

    // First power module (base 160): rows 0..13 are channels 1..14, rows 14..21 are
    // channels 16..23 and the last of them is the empty row.
    for (int r = 0; r <= 13; ++r)
        EXPECT_EQ(rows.addresses[r], kBoilerBase + 1 + r) << r;
    for (int r = 14; r <= 21; ++r)
        EXPECT_EQ(rows.addresses[r], kBoilerBase + 2 + r) << r;
    EXPECT_TRUE(picker->item(21, 0)->text().isEmpty());
    EXPECT_EQ(rows.addresses[21], kBoilerBase + 23);
    EXPECT_EQ(rows.addresses[22], kSubstationBase + 1);

    QStringList roomNames;
    ASSERT_TRUE(test::SupervisorProbe::System(*supervisor).RoomUnitChannelNames(0, roomNames));
    EXPECT_EQ(rows.addresses[44], kRoomBase + 1);
    EXPECT_EQ(picker->item(44, 0)->text(), roomNames[0]);
    EXPECT_EQ(rows.addresses[51], kRoomBase + 8);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows.addresses[52 + i], kFirstSetValueAddress + i);
        EXPECT_EQ(picker->item(52 + i, 0)->text(), QStringLiteral("Set value %1").arg(i));
    }
}

TEST_F(PickerFixture, EscHidesThePickerAndBindsNothing)
{
    QTest::mouseDClick(window->ValueField(4), Qt::LeftButton);
    ChannelPicker *picker = window->Picker();
    ASSERT_TRUE(picker->isVisible());
    picker->setCurrentCell(44, 0);
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(supervisor->Display().slotAddresses[4], 0);
    EXPECT_EQ(window->ValueLabel(4)->text(), "Value5");
}

TEST_F(PickerFixture, BoundSlotShowsTheChannelNameAndItsValueEveryCycle)
{
    // Word 1 of a room unit's answer is its inner temperature, channel 2.
    const std::uint16_t inner = kRoomBase + 2;
    SystemModel &system = test::SupervisorProbe::System(*supervisor);
    bool found = false;
    ASSERT_TRUE(bus.building.PinAnswerWord(kRoomSerial, 1, 215));
    Trigger("Start1");
    WaitForCycle(1);
    // A loaded machine may miss an answer now and then; the next cycle reads it.
    for (int cycle = 0; cycle < 5 && system.ChannelValue(inner, 0, found) != 21.5; ++cycle)
        RunCycle();
    ASSERT_EQ(system.ChannelValue(inner, 0, found), 21.5);

    QTest::mouseDClick(window->ValueField(2), Qt::LeftButton);
    ChooseRow(45);
    EXPECT_FALSE(window->Picker()->isVisible());
    EXPECT_EQ(supervisor->Display().slotAddresses[2], inner);
    EXPECT_EQ(window->ValueLabel(2)->text(), system.ChannelName(inner, found));
    EXPECT_EQ(window->ValueField(2)->text(), text(21.5));
    EXPECT_TRUE(window->ValueField(2)->toolTip().contains("Byt 1"));
    EXPECT_TRUE(window->ValueField(2)->toolTip().contains(QString::number(inner)));

    // Every cycle refreshes the field from the newest sample.
    ASSERT_TRUE(bus.building.PinAnswerWord(kRoomSerial, 1, -35));
    for (int cycle = 0; cycle < 5 && system.ChannelValue(inner, 0, found) != -3.5; ++cycle)
        RunCycle();
    ASSERT_EQ(system.ChannelValue(inner, 0, found), -3.5);
    EXPECT_EQ(window->ValueField(2)->text(), text(-3.5));
}

TEST_F(PickerFixture, EmptyRowBindsAChannelWithoutNameOrValue)
{
    QTest::mouseDClick(window->ValueField(0), Qt::LeftButton);
    ChooseRow(21);
    EXPECT_EQ(supervisor->Display().slotAddresses[0], kBoilerBase + 23);
    EXPECT_TRUE(window->ValueLabel(0)->text().isEmpty());
    EXPECT_EQ(window->ValueField(0)->text(), "0");
}

class GraphFixture : public MainWindowFixture {
protected:
    void SetUp() override
    {
        // The monthly switch lets Start run without a chosen log file.
        ASSERT_NO_FATAL_FAILURE(Open(kMonthlySwitch));
        // Line A runs 10..20 (20 newest, 15 oldest), line B 30..40 (40 oldest); the newest
        // and oldest samples stand apart from their neighbours, so a click finds them.
        std::vector<SystemModel::SetValueEntry> entries;
        entries.push_back(preparedSetValue("Line A", [](int p) { return p == 0 ? 20.0 : p == 3499 ? 15.0 : 10.0; }));
        entries.push_back(preparedSetValue("Line B", [](int p) { return p == 0 ? 30.0 : p == 3499 ? 40.0 : 35.0; }));
        test::SupervisorProbe::System(*supervisor).ReplaceSetValues(entries);
    }
    // Binds line `line` of graph `graph` through its popup menu and the picker.
    void Bind(int graph, int line, int row)
    {
        window->Graph(graph)->SelectAction(line)->trigger();
        ChooseRow(row);
    }
    QPoint PixelOf(int graph, int line, int key, double value) const
    {
        QCPGraph *g = window->Graph(graph)->Line(line);
        return QPoint(qRound(g->keyAxis()->coordToPixel(key)), qRound(g->valueAxis()->coordToPixel(value)));
    }
};

TEST_F(GraphFixture, AxisSpansBothLinesWithATenthOfTheirRangeAround)
{
    const int setValueRow = 2 * 22 + 8;
    Bind(1, 0, setValueRow);
    Bind(1, 1, setValueRow + 1);
    const DisplaySettings::Graph &lines = supervisor->Display().graphs[1];
    EXPECT_EQ(lines[0].address, kFirstSetValueAddress);
    EXPECT_EQ(lines[1].address, kFirstSetValueAddress + 1);
    EXPECT_TRUE(lines[1].enabled);
    EXPECT_TRUE(window->Graph(1)->EnabledAction(1)->isChecked());

    // Nothing changes before the tick.
    EXPECT_EQ(window->Graph(1)->Line(0)->dataCount(), 0);
    supervisor->SampleTick();
    EXPECT_EQ(window->Graph(1)->Line(0)->dataCount(), kHistoryLength);
    EXPECT_EQ(window->Graph(1)->Line(1)->dataCount(), kHistoryLength);
    EXPECT_DOUBLE_EQ(window->Graph(1)->AxisLower(), 7);
    EXPECT_DOUBLE_EQ(window->Graph(1)->AxisUpper(), 43);
    // Oldest sample on the left, newest on the right.
    EXPECT_EQ(window->Graph(1)->Line(1)->data()->at(0)->value, 40);
    EXPECT_EQ(window->Graph(1)->Line(1)->data()->at(kHistoryLength - 1)->value, 30);
    // A graph without a bound line keeps its range and draws nothing.
    EXPECT_DOUBLE_EQ(window->Graph(2)->AxisLower(), 0);
    EXPECT_DOUBLE_EQ(window->Graph(2)->AxisUpper(), 10);

    // Disabling line 2 takes it out at the next tick.
    window->Graph(1)->EnabledAction(1)->trigger();
    EXPECT_FALSE(lines[1].enabled);
    supervisor->SampleTick();
    EXPECT_EQ(window->Graph(1)->Line(1)->dataCount(), 0);
    EXPECT_DOUBLE_EQ(window->Graph(1)->AxisLower(), 9);
    EXPECT_DOUBLE_EQ(window->Graph(1)->AxisUpper(), 21);
}

TEST_F(GraphFixture, FlatLineAndEmptyRowDraw)
{
    test::SupervisorProbe::System(*supervisor).ReplaceSetValues({preparedSetValue("Flat", [](int) { return 5.0; })});
    DisplaySettings::Graph &lines = supervisor->Display().graphs[3];
    lines[0].address = kFirstSetValueAddress;
    lines[1] = {true, kBoilerBase + 23}; // the empty row of a power module: no samples
    supervisor->SampleTick();
    EXPECT_EQ(window->Graph(3)->Line(0)->dataCount(), kHistoryLength);
    EXPECT_EQ(window->Graph(3)->Line(1)->dataCount(), 0);
    EXPECT_DOUBLE_EQ(window->Graph(3)->AxisLower(), 4);
    EXPECT_DOUBLE_EQ(window->Graph(3)->AxisUpper(), 6);
}

TEST_F(GraphFixture, PointClickShowsValueTimeDateAndChannel)
{
    DisplaySettings::Graph &lines = supervisor->Display().graphs[0];
    lines[0].address = kFirstSetValueAddress;
    lines[1] = {true, kFirstSetValueAddress + 1};
    supervisor->SampleTick();
    QCustomPlot *chart = window->Graph(0)->Chart();
    chart->replot();

    struct Case {
        int line;
        int key;
        double value;
        int nudge; // the last pixel of the plot lies inside it
        const char *time;
        const char *date;
        const char *caption;
    };
    const Case cases[] = {
        {0, kHistoryLength - 1, 20, -1, "9:07", "5.4.2008", "Line A"}, // newest: now
        {1, 0, 40, 1, "22:48", "2.4.2008", "Line B"},                  // oldest: 3499 minutes ago
    };
    for (const Case &c : cases) {
        const QPoint at = PixelOf(0, c.line, c.key, c.value) + QPoint(c.nudge, 0);
        QTest::mouseClick(chart, Qt::LeftButton, {}, at);
        EXPECT_EQ(window->Graph(0)->ValueEdit()->text(), text(c.value)) << c.caption;
        EXPECT_EQ(window->Graph(0)->TimeEdit()->text(), c.time) << c.caption;
        EXPECT_EQ(window->Graph(0)->DateEdit()->text(), c.date) << c.caption;
        EXPECT_EQ(window->Graph(0)->Caption()->text(), c.caption);

        // Resting on the point: its channel, address and value.
        QHelpEvent help(QEvent::ToolTip, at, chart->mapToGlobal(at));
        QCoreApplication::sendEvent(chart, &help);
        const QString tip = QToolTip::text();
        EXPECT_TRUE(tip.contains(c.caption)) << tip.toStdString();
        EXPECT_TRUE(tip.contains(QString::number(kFirstSetValueAddress + c.line))) << tip.toStdString();
        EXPECT_TRUE(tip.contains(text(c.value))) << tip.toStdString();
    }
}

TEST_F(GraphFixture, LineWidthItemSetsAllLinesAndKeepsOneCheckMark)
{
    EXPECT_TRUE(window->MenuAction("Width2")->isChecked());
    Trigger("Width4");
    for (int g = 0; g < 5; ++g)
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(window->Graph(g)->Line(j)->pen().width(), 4) << g << j;
    for (int w = 1; w <= 5; ++w)
        EXPECT_EQ(window->MenuAction(QStringLiteral("Width%1").arg(w))->isChecked(), w == 4) << w;
}

TEST_F(GraphFixture, LineOneStaysEnabledAndMarksToggle)
{
    GraphPanel *panel = window->Graph(2);
    EXPECT_TRUE(panel->EnabledAction(0)->isChecked());
    EXPECT_FALSE(panel->EnabledAction(0)->isEnabled());
    EXPECT_FALSE(panel->EnabledAction(3)->isChecked());
    EXPECT_FALSE(panel->MarksVisible(3));
    panel->MarksAction(3)->trigger();
    EXPECT_TRUE(panel->MarksVisible(3));
    EXPECT_TRUE(panel->MarksAction(3)->isChecked());
    panel->MarksAction(3)->trigger();
    EXPECT_FALSE(panel->MarksVisible(3));
}

// A running system after a clear: only the samples the cycles took are drawn, newest at
// the right edge, and the axis ranges on them, not on the zeros of the cleared positions.
// Both lines are set values that every cycle samples, answered or not, so no missed
// answer of the bus can change the picture.
TEST_F(GraphFixture, DrawsOnlySamplesTakenSinceTheLastClear)
{
    SystemModel &system = test::SupervisorProbe::System(*supervisor);
    std::vector<SystemModel::SetValueEntry> fresh(1);
    fresh[0].value.name = "Supply";
    fresh[0].value.SetValues(20, 20);
    system.ReplaceSetValues(fresh);
    const std::uint16_t daySetTemperature = kRoomBase + 4;
    ASSERT_TRUE(system.SetChannelValue(daySetTemperature, 21));
    DisplaySettings::Graph &lines = supervisor->Display().graphs[0];
    lines[0].address = kFirstSetValueAddress;
    lines[1] = {true, daySetTemperature};
    GraphPanel *panel = window->Graph(0);
    const auto values = [](QCPGraph *line) {
        std::vector<std::pair<double, double>> points;
        for (auto it = line->data()->constBegin(); it != line->data()->constEnd(); ++it)
            points.emplace_back(it->key, it->value);
        return points;
    };
    using Points = std::vector<std::pair<double, double>>;

    // Start's tick draws before the first cycle: nothing sampled, nothing drawn, the axis
    // stays where it was.
    Trigger("Start1");
    WaitForCycle(1);
    EXPECT_EQ(panel->Line(0)->dataCount(), 0);
    EXPECT_EQ(panel->Line(1)->dataCount(), 0);
    EXPECT_DOUBLE_EQ(panel->AxisLower(), 0);
    EXPECT_DOUBLE_EQ(panel->AxisUpper(), 10);

    // One sample: a dot, since one point makes no line.
    ASSERT_TRUE(system.WriteSetValue(0, "Supply", 22, 22));
    RunCycle();
    EXPECT_EQ(values(panel->Line(0)), (Points{{3499, 20}}));
    EXPECT_NE(panel->Line(0)->scatterStyle().shape(), QCPScatterStyle::ssNone);

    ASSERT_TRUE(system.WriteSetValue(0, "Supply", 24, 24));
    RunCycle();
    RunCycle();
    EXPECT_EQ(values(panel->Line(0)), (Points{{3497, 20}, {3498, 22}, {3499, 24}}));
    EXPECT_EQ(values(panel->Line(1)), (Points{{3497, 21}, {3498, 21}, {3499, 21}}));
    EXPECT_EQ(panel->Line(0)->scatterStyle().shape(), QCPScatterStyle::ssNone);
    EXPECT_DOUBLE_EQ(panel->AxisLower(), 19.6);
    EXPECT_DOUBLE_EQ(panel->AxisUpper(), 24.4);
    // The three samples fill the width.
    EXPECT_DOUBLE_EQ(panel->Chart()->xAxis->range().lower, 3497);
    EXPECT_DOUBLE_EQ(panel->Chart()->xAxis->range().upper, 3499);

    // The leftmost point drawn is two cycles old.
    panel->Chart()->replot();
    const QPoint oldest = PixelOf(0, 0, 3497, 20) + QPoint(1, 0);
    QTest::mouseClick(panel->Chart(), Qt::LeftButton, {}, oldest);
    EXPECT_EQ(panel->Caption()->text(), "Supply");
    EXPECT_EQ(panel->TimeEdit()->text(), "9:05");

    // "Smazat historii zobrazovaných dat": the next tick has nothing to draw and keeps the
    // range; the one after draws the single sample taken since.
    answer = QMessageBox::Yes;
    Trigger("DeleteData1");
    RunCycle();
    EXPECT_EQ(panel->Line(0)->dataCount(), 0);
    EXPECT_EQ(panel->Line(1)->dataCount(), 0);
    EXPECT_DOUBLE_EQ(panel->AxisLower(), 19.6);
    EXPECT_DOUBLE_EQ(panel->AxisUpper(), 24.4);
    RunCycle();
    EXPECT_EQ(values(panel->Line(0)), (Points{{3499, 24}}));
    EXPECT_EQ(values(panel->Line(1)), (Points{{3499, 0}}));
    EXPECT_DOUBLE_EQ(panel->AxisLower(), -2.4);
    EXPECT_DOUBLE_EQ(panel->AxisUpper(), 26.4);
}
