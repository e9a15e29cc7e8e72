// The main window with its options, password and fault report windows, whose boxes and file
// dialogs the fixture answers and records like the main window's.
#pragma once

#include "MainWindowFixture.h"
#include "ui/FaultReportWindow.h"
#include "ui/OptionsWindow.h"
#include "ui/PasswordWindow.h"

namespace zelvanor::test {

class SettingsWindowsFixture : public MainWindowFixture {
protected:
    void OpenWindows(const QList<SettingsEdit> &extra = {}, const QString &portPath = {})
    {
        Open(extra, portPath);
        OperatorDialogs recording;
        recording.message = [this](QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons) {
            messages.push_back({icon, text});
            return answer;
        };
        recording.file = [this](FileDialogKind kind, const QString &filter, const QString &suffix) {
            dialogs.push_back({kind == FileDialogKind::Save, filter + QLatin1Char('#') + suffix});
            return chosenPath;
        };
        options = window->Options();
        password = window->PasswordEntry();
        faults = window->FaultReport();
        options->SetDialogs(recording);
        password->SetDialogs(recording);
        faults->SetDialogs(recording);
    }

    QString Ini(const char *section, const char *key) const
    {
        return SettingsFile(SettingsFile::PathIn(dir.path())).ReadString(section, key, QStringLiteral("<none>"));
    }
    bool EditItemsEnabled(bool enabled) const
    {
        for (const char *item : {"ServisModeEdit", "RegulationEdit", "OptionsEdit", "FaultReportEdit"}) {
            const QAction *action = window->MenuAction(QLatin1String(item));
            // Items of windows that this build lacks stay disabled whatever the password.
            const bool expected = enabled && !action->property("unavailable").toBool();
            if (action->isEnabled() != expected)
                return false;
        }
        return true;
    }

    OptionsWindow *options = nullptr;
    PasswordWindow *password = nullptr;
    FaultReportWindow *faults = nullptr;
};

} // namespace zelvanor::test
