// PasswordWindow: the "Heslo" window that unlocks or locks the editing of the configuration.
// After repeated wrong passwords it shows how long the next try has to wait, and keeps "OK"
// disabled until then. GUI thread only.
#pragma once

#include "ui/OperatorDialogs.h"

#include <QDialog>
#include <QTimer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelvanor {

class Supervisor;

class PasswordWindow : public QDialog {
    Q_OBJECT
public:
    explicit PasswordWindow(Supervisor &supervisor, QWidget *parent = nullptr);

    void SetDialogs(OperatorDialogs dialogs) { dialogs_ = std::move(dialogs); }

    // "OK": checks the typed password.
    void PasswordButtonClick();
    // "Zamčít": locks and closes without asking.
    void LockButtonClick();

    QLineEdit *PasswordEdit() const { return passwordEdit_; }
    QPushButton *PasswordButton() const { return passwordButton_; }
    QLabel *WaitLabel() const { return waitLabel_; }
    // Shows the wait that is left (OK disabled) or clears it; the countdown calls it each second.
    void ShowRetryWait();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void centreOnOwner();

    Supervisor &supervisor_;
    OperatorDialogs dialogs_;
    QLineEdit *passwordEdit_ = nullptr;
    QPushButton *passwordButton_ = nullptr;
    QPushButton *lockButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QLabel *waitLabel_ = nullptr;
    QTimer countdown_;
};

} // namespace zelvanor
