// OperatorDialogs: how a window asks the operator (message boxes, file dialogs), as two
// replaceable functions so that tests answer them without a click; and the file filters
// in the "description|pattern|..." form the windows give. GUI thread only.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace zelvanor {

struct SettingsResult;

enum class FileDialogKind { Open, Save };
// What a window's save command came to.
enum class SaveOutcome { Saved, Cancelled, Failed };

using MessageFunction = std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString &text,
                                                                  QMessageBox::StandardButtons buttons)>;
// Returns the chosen path, or an empty text when the dialog was cancelled. A save dialog
// asks before it overwrites a file.
using FileDialogFunction =
    std::function<QString(FileDialogKind kind, const QString &filter, const QString &defaultSuffix)>;

struct OperatorDialogs {
    MessageFunction message;
    FileDialogFunction file;

    // Real boxes and dialogs over owner, the file dialogs starting in directory.
    static OperatorDialogs ForWindow(QWidget *owner, const QString &directory);
};

// "Nastavit jako výchozí" after the save it begins with: a cancelled save is told, a failed
// one has told why; a saved file becomes the default through storeDefault, and the operator
// is told how that went. True when the file is the default now.
bool MakeSavedFileDefault(const OperatorDialogs &dialogs, SaveOutcome saved,
                          const std::function<SettingsResult()> &storeDefault);

// "desc|pattern|desc|pattern" as the name filters of a Qt file dialog.
QStringList NameFilters(const QString &filter);

} // namespace zelvanor
