// The main window over a real supervisor whose "COM1" is the simulated building's
// pseudo-terminal: two power modules (address numbers 5 and 7) and a room unit (6). The
// operator boxes and file dialogs are answered by the fixture, so nothing waits for a click.
#pragma once

#include "supervisor/Supervisor.h"
#include "support/SimulatedBus.h"
#include "support/SupervisorProbe.h"
#include "ui/ChannelPicker.h"
#include "ui/GraphPanel.h"
#include "ui/MainWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace zelvanor::test {

struct ShownMessage {
    QMessageBox::Icon icon;
    QString text;
};

class MainWindowFixture : public ::testing::Test {
protected:
    static constexpr std::uint16_t kBoilerSerial = 0x0123;
    static constexpr std::uint16_t kRoomSerial = 0x4001;
    static constexpr std::uint16_t kBoilerBase = ModuleBase(5);
    static constexpr std::uint16_t kSubstationBase = ModuleBase(7);
    static constexpr std::uint16_t kRoomBase = ModuleBase(6);

    static TestModules building()
    {
        return {{kBoilerSerial, 5, "Kotelna"}, {0x0124, 7, "Stanice"}, {kRoomSerial, 6, "Byt 1"}};
    }

    MainWindowFixture() : bus(building()) {}

    // Writes the settings file (the port first, then extra), builds the supervisor and the
    // window, shows it and waits for its first activation.
    void Open(const QList<SettingsEdit> &extra = {}, const QString &portPath = {})
    {
        ASSERT_TRUE(bus.started) << bus.server.LastError().toStdString();
        ASSERT_TRUE(dir.isValid());
        QList<SettingsEdit> edits = {
            {SettingsEdit::Kind::Set, "Ports", "COM1", portPath.isEmpty() ? bus.server.SlavePath() : portPath},
            {SettingsEdit::Kind::Set, "Ports", "TransmitterSwitch", "None"},
        };
        edits += extra;
        SettingsFile ini(SettingsFile::PathIn(dir.path()));
        ASSERT_TRUE(ini.WriteValues(edits).ok);

        SupervisorOptions options;
        options.programDir = dir.path();
        options.pacing = TestPacing();
        options.samplePeriod = std::chrono::hours(1); // the tests tick by hand
        options.clock = [this] { return now; };
        supervisor = std::make_unique<Supervisor>(options);
        ASSERT_TRUE(BuildModel(test::SupervisorProbe::System(*supervisor), building()));

        window = std::make_unique<MainWindow>(*supervisor);
        window->SetMessageFunction([this](QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons) {
            messages.push_back({icon, text});
            return answer;
        });
        window->SetFileDialogFunction(
            [this](MainWindow::FileDialogKind kind, const QString &filter, const QString &suffix) {
                dialogs.push_back({kind == MainWindow::FileDialogKind::Save, filter + QLatin1Char('#') + suffix});
                return chosenPath;
            });
        window->SetClock([this] { return now; });
        window->show();
        ASSERT_TRUE(WaitFor([&] { return !Panel(StatusPanel::BaudRate).isEmpty(); }));
    }

    void TearDown() override
    {
        if (window)
            window->close();
        window.reset();
        supervisor.reset();
    }

    // The settings file as the program left it on disk.
    SettingsFile Ini() const { return SettingsFile(SettingsFile::PathIn(dir.path())); }
    SystemModel &Model() { return test::SupervisorProbe::System(*supervisor); }

    using StatusPanel = MainWindow::StatusPanel;
    QString Panel(StatusPanel panel) const { return window->PanelLabel(panel)->text(); }
    QString LastMessage() const { return messages.empty() ? QString() : messages.back().text; }
    void Trigger(const char *item)
    {
        QAction *action = window->MenuAction(QLatin1String(item));
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
    }
    // The sample tick of a running system: one cycle, waited for until its last report
    // (the connection count) has reached the window.
    void RunCycle()
    {
        const auto before = test::SupervisorProbe::CompletedCycles(*supervisor);
        supervisor->SampleTick();
        WaitForCycle(before + 1);
    }
    void WaitForCycle(std::uint32_t cycles)
    {
        ASSERT_TRUE(WaitFor([&] { return test::SupervisorProbe::CompletedCycles(*supervisor) >= cycles; }));
        const QString connects = QStringLiteral("Succes connect: %1").arg(cycles);
        ASSERT_TRUE(WaitFor([&] { return Panel(StatusPanel::Connects) == connects; }))
            << Panel(StatusPanel::Connects).toStdString();
    }
    // Double-clicks row r of the open picker.
    void ChooseRow(int row)
    {
        ChannelPicker *picker = window->Picker();
        ASSERT_TRUE(picker->isVisible());
        ASSERT_LT(row, picker->rowCount());
        picker->scrollToItem(picker->item(row, 0));
        const QPoint at = picker->visualItemRect(picker->item(row, 0)).center();
        QTest::mouseClick(picker->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(picker->viewport(), Qt::LeftButton, {}, at);
    }

    QTemporaryDir dir;
    SimulatedBus bus;
    QDateTime now{QDate(2008, 4, 5), QTime(9, 7)};
    std::unique_ptr<Supervisor> supervisor;
    std::unique_ptr<MainWindow> window;
    std::vector<ShownMessage> messages;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    std::vector<std::pair<bool, QString>> dialogs; // save?, filter#suffix
    QString chosenPath;
};

} // namespace zelvanor::test
