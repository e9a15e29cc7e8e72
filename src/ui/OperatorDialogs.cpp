/*
 * Gives windows real operator dialogs and the shared step that makes a saved file the default.
 * ForWindow builds both functions of an OperatorDialogs as lambdas over the owner widget, so a
 * window or a test can replace either one. The file lambda turns the windows'
 * "description|pattern" filter text into Qt's form through NameFilters. MakeSavedFileDefault calls
 * storeDefault only after a save that came to Saved. It tells the operator each outcome through
 * the message function, except a failed save, which has already been reported.
 */
#include "ui/OperatorDialogs.h"

#include "supervisor/Supervisor.h"

#include <QFileDialog>

namespace zelvanor {

bool MakeSavedFileDefault(const OperatorDialogs &dialogs, SaveOutcome saved,
                          const std::function<SettingsResult()> &storeDefault)
{
    switch (saved) {
    case SaveOutcome::Cancelled:
        dialogs.message(QMessageBox::Warning, QStringLiteral("Canceled"), QMessageBox::Ok);
        return false;
    case SaveOutcome::Failed:
        // The error box has told why; a file that was not written is no default.
        return false;
    case SaveOutcome::Saved:
        break;
    }
    // This line is reached only through the Saved case, so a cancelled or failed save never
    // changes the stored default.
    if (const SettingsResult stored = storeDefault(); !stored.ok) {
        dialogs.message(QMessageBox::Critical, stored.message, QMessageBox::Ok);
        return false;
    }
    dialogs.message(QMessageBox::Information, QStringLiteral("Set as default successfully"), QMessageBox::Ok);
    return true;
}

QStringList NameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken in pairs, and a description left over without a pattern is dropped. For
    // example, "Text (*.txt)|*.txt|All" gives one filter.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        // A bare "*" matches names without a dot as well. So "All files (*.*)|*.*" becomes "All
        // files (*.*) (*)".
        if (pattern == QLatin1String("*.*"))
            pattern = QStringLiteral("*");
        out << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), pattern);
    }
    return out;
}

OperatorDialogs OperatorDialogs::ForWindow(QWidget *owner, const QString &directory)
{
    OperatorDialogs dialogs;
    // The box runs modally, and its exec result is read back as the pressed button. Every box has
    // the title "Zelvanor".
    dialogs.message = [owner](QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, QStringLiteral("Zelvanor"), text, buttons, owner);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    dialogs.file = [owner, directory](FileDialogKind kind, const QString &filter, const QString &suffix) {
        QFileDialog dialog(owner);
        dialog.setDirectory(directory);
        dialog.setNameFilters(NameFilters(filter));
        dialog.setDefaultSuffix(suffix);
        // A save dialog accepts a new name, while an open dialog accepts only an existing file.
        dialog.setAcceptMode(kind == FileDialogKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(kind == FileDialogKind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // A rejected dialog, or one accepted with nothing selected, yields the empty text that
        // callers read as cancelled.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    return dialogs;
}

} // namespace zelvanor
