// The logged-data interpreter window offscreen on generated logs: loading, choosing lines
// through the picker, the day and week views and their steps, a point's record, the count of
// skipped records, export through the menu, the auto refresh of a growing file while another
// window is active, and its place in the settings file and the main window's menu.
#include "ui/LogViewerWindow.h"
#include "settings/SettingsFile.h"
#include "supervisor/Supervisor.h"
#include "support/GeneratedLog.h"
#include "system/LogCsvExport.h"
#include "ui/LogGraphPanel.h"
#include "ui/MainWindowFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <qcustomplot.h>

#include <gtest/gtest.h>

using namespace zelvanor;
using zelvanor::test::GeneratedLog;

namespace {

// Builds an interpreter window over a supervisor whose program directory is a fresh temporary one,
// so each test starts from a settings file holding only the window's place; every operator box and
// file dialog is answered by the fixture's members.
class LogViewerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SettingsFile ini(SettingsFile::PathIn(dir.path()));
        // These two values place the window; StartsEmptyWithItsMenusAndPlace expects exactly
        // 70,20, so they must be on disk before the window is built.
        ASSERT_TRUE(ini.WriteValues({{SettingsEdit::Kind::Set, "InterpretForm", "X", "70"},
                                     {SettingsEdit::Kind::Set, "InterpretForm", "Y", "20"}})
                        .ok);
        SupervisorOptions options;
        options.programDir = dir.path();
        supervisor = std::make_unique<Supervisor>(options);
        // The window holds the supervisor by reference; window is declared after supervisor, so it
        // is destroyed first.
        window = std::make_unique<LogViewerWindow>(*supervisor);
        // Each box text is recorded and `answer` is returned, so a test sets `answer` before an
        // action that asks, such as the export's Yes (the view) or No (the whole file).
        window->SetMessageFunction([this](QMessageBox::Icon, const QString &text, QMessageBox::StandardButtons) {
            messages << text;
            return answer;
        });
        // Records the asked suffix and returns `chosenPath`, which stays empty until a test sets
        // it.
        window->SetFileDialogFunction([this](LogViewerWindow::FileDialogKind, const QString &, const QString &suffix) {
            suffixes << suffix;
            return chosenPath;
        });
    }

    // Chooses channel row `row` for line j of graph g as the operator does.
    void Choose(int g, int j, int row)
    {
        window->Graph(g)->SelectAction(j)->trigger();
        // The ASSERT only leaves this helper, so a hidden picker still lets the test body run on.
        ASSERT_TRUE(window->Picker()->isVisibleTo(window.get()));
        window->Picker()->setCurrentCell(row, 0);
        // Calls the picker's double-click handler directly rather than sending mouse events.
        window->ChannelsDblClick();
    }

    int Points(int g, int j) const { return window->Graph(g)->Line(j)->dataCount(); }
    QCPRange Keys(int g) const { return window->Graph(g)->Chart()->xAxis->range(); }

    QTemporaryDir dir;
    std::unique_ptr<Supervisor> supervisor;
    std::unique_ptr<LogViewerWindow> window;
    QStringList messages;
    QStringList suffixes;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QString chosenPath;
    // Built from `dir`, which is declared above it and so exists by then.
    QString path = dir.filePath("ZelvanorLog_2008_4.zv4");
};

TEST_F(LogViewerFixture, StartsEmptyWithItsMenusAndPlace)
{
    EXPECT_EQ(window->windowTitle(), "Zelvanor Logged Data INTERPRETER");
    EXPECT_EQ(window->pos(), QPoint(70, 20));
    struct Item {
        const char *name, *caption, *shortcut;
    };
    for (const Item &item : {Item{"Load1", "Načíst", "Ctrl+L"}, Item{"ExportCsv1", "Exportovat CSV", ""},
                             Item{"Exit1", "&Exit", "Ctrl+E"}, Item{"Width2", "Tloušťka 2", ""}}) {
        const QAction *action = window->MenuAction(item.name);
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(item.caption));
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromUtf8(item.shortcut)));
    }
    EXPECT_TRUE(window->MenuAction("Width2")->isChecked());
    EXPECT_EQ(window->Graph(0)->Line(0)->pen().width(), 2);
    for (int g = 0; g < 3; ++g) {
        for (int j = 0; j < 5; ++j) {
            EXPECT_TRUE(window->Graph(g)->Legend(j)->text().isEmpty());
            EXPECT_FALSE(window->Graph(g)->EnabledAction(j)->isChecked());
        }
    }
    // The day view spans 1440 keys, one per minute; the week view spans 10080, seven times that.
    EXPECT_EQ(Keys(0).upper, 1440);
    EXPECT_FALSE(window->RefreshTimer().isActive());

    // Select before any file: an empty picker, nothing drawn.
    Choose(0, 0, 0);
    EXPECT_EQ(window->Picker()->rowCount(), 0);
    EXPECT_EQ(Points(0, 0), 0);
}

TEST_F(LogViewerFixture, LoadChooseStepAndClick)
{
    GeneratedLog log(1, 1, 1);
    ASSERT_TRUE(log.Write(path, 3000));
    chosenPath = path;
    window->MenuAction("Load1")->trigger();
    EXPECT_EQ(suffixes, QStringList{"zv4"});
    EXPECT_EQ(window->DataFileLabel()->text(), QDir::toNativeSeparators(path));

    Choose(0, 0, 0);
    // The rows come from the loaded file, 33 for this log.
    EXPECT_EQ(window->Picker()->rowCount(), 33);
    EXPECT_FALSE(window->Picker()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->Graph(0)->EnabledAction(0)->isChecked());
    EXPECT_EQ(window->Graph(0)->Legend(0)->text(), "Servo 1 ch 1");
    // One day of records fills the page, one point per key, with keys 0 to 1439.
    ASSERT_EQ(Points(0, 0), 1440);
    EXPECT_EQ(window->Graph(0)->Line(0)->data()->at(1439)->key, 1439);
    Choose(2, 4, 31);
    EXPECT_EQ(window->Graph(2)->Legend(4)->text(), "W 1");
    // The axis keeps a tenth of the span below the lowest value: the span of 0.031 to 1439.031 is
    // 1439, so the lower bound is 0.031 - 143.9.
    EXPECT_NEAR(window->Graph(2)->Chart()->yAxis->range().lower, 0.031 - 143.9, 1e-9); // 0.031 .. 1439.031

    window->findChild<QPushButton *>("DayInc")->click();
    // One day forward moves the page to record 1440; on this line a record's value equals its
    // index, so the first point is 1440.
    EXPECT_EQ(window->View().Offset(), 1440);
    EXPECT_EQ(window->Graph(0)->Line(0)->data()->at(0)->value, 1440);
    // A week forward would reach 11520, past the 3000 records, so the offset stops at 2880, the
    // day page that holds record 2999, and draws its 120 records.
    window->findChild<QPushButton *>("WeekInc")->click(); // stops at the page of the last record
    EXPECT_EQ(window->View().Offset(), 2880);
    EXPECT_EQ(Points(0, 0), 120);

    // Key 5 on the page at offset 2880 is record 2885; at one record a minute that is two days and
    // five minutes after the first record.
    window->SeriesClick(0, 0, 5); // record 2885: 3.4.2008 0:05
    EXPECT_EQ(window->Graph(0)->ValueEdit()->text(), "2885");
    EXPECT_EQ(window->Graph(0)->TimeEdit()->text(), "0:05");
    EXPECT_EQ(window->Graph(0)->DateEdit()->text(), "3.4.2008");

    window->findChild<QRadioButton *>("WeekRadioButton")->click();
    EXPECT_EQ(Keys(1).upper, 10080);
    window->findChild<QPushButton *>("WeekDec")->click();
    // A week back from 2880 stops at 0, and the week page holds all 3000 records.
    EXPECT_EQ(window->View().Offset(), 0);
    EXPECT_EQ(Points(0, 0), 3000);

    window->Graph(0)->EnabledAction(0)->trigger(); // off: drawn at once
    EXPECT_EQ(Points(0, 0), 0);
    EXPECT_TRUE(window->Graph(0)->Legend(0)->text().isEmpty());

    window->MenuAction("Width4")->trigger();
    EXPECT_EQ(window->Graph(2)->Line(3)->pen().width(), 4);

    // "Načíst" again: every line off and unmarked, the view and width stay.
    window->Graph(2)->MarksAction(4)->trigger();
    ASSERT_TRUE(window->Graph(2)->MarksVisible(4));
    // Loading again turns off and unmarks every line but keeps the week view and width 4.
    window->MenuAction("Load1")->trigger();
    EXPECT_EQ(Points(2, 4), 0);
    EXPECT_FALSE(window->Graph(2)->EnabledAction(4)->isChecked());
    EXPECT_FALSE(window->Graph(2)->MarksVisible(4));
    EXPECT_FALSE(window->Graph(2)->MarksAction(4)->isChecked());
    EXPECT_EQ(Keys(0).upper, 10080);
    EXPECT_EQ(window->LineWidth(), 4);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(LogViewerFixture, ShowsSkippedRecordsAndUnreadableFiles)
{
    GeneratedLog log(0, 1, 1);
    GeneratedLog other(0, 1, 2);
    // The middle record comes from a log built with other arguments, so it is the one record
    // counted as skipped.
    ASSERT_TRUE(GeneratedLog::WriteBytes(path, log.Header() + log.Record(0) + other.Record(1) + log.Record(2)));
    window->LoadFile(path);
    EXPECT_TRUE(window->SkippedLabel()->text().startsWith("1 record(s) skipped"))
        << window->SkippedLabel()->text().toStdString();

    // A missing file gives one box that names it; the file label still shows the path and the
    // skipped label is cleared.
    window->LoadFile(dir.filePath("none.zv4"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("none.zv4"));
    EXPECT_TRUE(window->DataFileLabel()->text().endsWith("none.zv4"));
    EXPECT_TRUE(window->SkippedLabel()->text().isEmpty());
}

TEST_F(LogViewerFixture, ExportsTheViewOrTheWholeFile)
{
    GeneratedLog log(0, 1, 1);
    ASSERT_TRUE(log.Write(path, 2000));
    window->LoadFile(path);
    // With no line enabled the export only asks to select one.
    window->MenuAction("ExportCsv1")->trigger(); // nothing enabled yet
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Select"));

    Choose(0, 0, 1);
    window->findChild<QPushButton *>("DayInc")->click();
    struct Case {
        QMessageBox::StandardButton answer;
        int lines; // with the header line
        const char *first;
    };
    // Yes exports the page after DayInc, records 1440 to 1999 (560 lines); No exports all 2000
    // from the first record.
    for (const Case &c : {Case{QMessageBox::Yes, 1 + 560, "2008-04-02T00:00:00,1440.001"},
                          Case{QMessageBox::No, 1 + 2000, "2008-04-01T00:00:00,0.001"}}) {
        answer = c.answer;
        chosenPath = dir.filePath("out.csv");
        window->MenuAction("ExportCsv1")->trigger();
        QFile f(chosenPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Each line ends in CRLF, so splitting on '\n' leaves a "\r" on every line and an empty
        // last piece, hence the size minus one.
        const QList<QByteArray> lines = f.readAll().split('\n');
        EXPECT_EQ(lines.size() - 1, c.lines);
        EXPECT_EQ(lines[0], "DateTime,Room 1 ch 2\r");
        EXPECT_EQ(lines[1], QByteArray(c.first) + "\r");
    }
    EXPECT_EQ(suffixes.last(), "csv");
}

TEST_F(LogViewerFixture, AutoRefreshFollowsTheFileWhileAnotherWindowIsActive)
{
    GeneratedLog log(0, 1, 1);
    ASSERT_TRUE(log.Write(path, 100));
    window->LoadFile(path);
    Choose(1, 2, 0);
    window->AutoRefreshCheckBox()->click();
    EXPECT_TRUE(window->RefreshTimer().isActive());
    // The refresh timer runs once a minute.
    EXPECT_EQ(window->RefreshTimer().interval(), 60000);

    window->FormDeactivate();
    // Deactivation releases the file's mapping, so the log can grow while another window is
    // active.
    EXPECT_FALSE(window->View().IsMapped());
    ASSERT_TRUE(GeneratedLog::AppendBytes(path, log.Records(100, 5)));
    // A timer tick rereads the grown file, 100 + 5 records, and releases it again because the
    // window is still inactive.
    window->RefreshTimerTimer();
    EXPECT_EQ(Points(1, 2), 105);
    EXPECT_FALSE(window->View().IsMapped()); // let go again: the window is not active

    window->AutoRefreshCheckBox()->click();
    EXPECT_FALSE(window->RefreshTimer().isActive());
}

TEST_F(LogViewerFixture, ClosingKeepsThePlacement)
{
    window->show();
    window->move(90, 60);
    // Closing writes the window's place to the "InterpretForm" section, the one SetUp seeded.
    window->close();
    SettingsFile ini(SettingsFile::PathIn(dir.path()));
    const WindowPlacement placement = ini.ReadWindowPlacement("InterpretForm");
    EXPECT_EQ(placement.x, window->x());
    EXPECT_EQ(placement.y, window->y());
    EXPECT_EQ(placement.windowState, 0);
}

class InterpreterMenu : public zelvanor::test::MainWindowFixture {};

TEST_F(InterpreterMenu, OpensTheWindowThatClosingOnlyHides)
{
    Open();
    ASSERT_NE(window->LogViewer(), nullptr);
    EXPECT_FALSE(window->LogViewer()->isVisible());
    // The window exists from Open on, hidden, and this menu item only shows it.
    Trigger("Interpretloggeddata1");
    EXPECT_TRUE(window->LogViewer()->isVisible());
    // Closing hides the window; the main window still holds it.
    window->LogViewer()->close();
    EXPECT_FALSE(window->LogViewer()->isVisible());
}

} // namespace
