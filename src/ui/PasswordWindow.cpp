/*
 * Runs the modal password dialog over the supervisor's access control. "OK" hands the typed text
 * to Unlock and reacts to the outcome, "Zamčít" locks, and Cancel rejects. A one-second timer
 * keeps calling ShowRetryWait while the access control reports a wait, so "OK" stays disabled and
 * the label counts down until a try is allowed. The dialog is accepted after an unlock or a lock,
 * and rejected after Cancel or a damaged store.
 */
#include "ui/PasswordWindow.h"

#include "supervisor/Supervisor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvanor {

PasswordWindow::PasswordWindow(Supervisor &supervisor, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), supervisor_(supervisor)
{
    setObjectName(QStringLiteral("PasswordForm"));
    setWindowTitle(QStringLiteral("Heslo"));
    setModal(true);
    dialogs_ = OperatorDialogs::ForWindow(this, supervisor_.ProgramDir());

    auto *label = new QLabel(QStringLiteral("Vložte heslo:"), this);
    passwordEdit_ = new QLineEdit(this);
    passwordEdit_->setObjectName(QStringLiteral("PasswordEdit"));
    passwordEdit_->setEchoMode(QLineEdit::Password);
    label->setBuddy(passwordEdit_);
    waitLabel_ = new QLabel(this);
    waitLabel_->setObjectName(QStringLiteral("WaitLabel"));
    waitLabel_->setWordWrap(true);
    // Room for the wait from the start, so that the window does not change its size.
    waitLabel_->setMinimumHeight(2 * waitLabel_->fontMetrics().lineSpacing());

    passwordButton_ = new QPushButton(QStringLiteral("OK"), this);
    passwordButton_->setObjectName(QStringLiteral("PasswordButton"));
    // Enter submits the password; the other two buttons have autoDefault off, so having focus does
    // not make them take Enter.
    passwordButton_->setDefault(true);
    lockButton_ = new QPushButton(QStringLiteral("Zamčít"), this);
    lockButton_->setObjectName(QStringLiteral("LockButton"));
    lockButton_->setAutoDefault(false);
    cancelButton_ = new QPushButton(QStringLiteral("&Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    cancelButton_->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(passwordButton_);
    buttons->addWidget(lockButton_);
    buttons->addWidget(cancelButton_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(passwordEdit_);
    layout->addWidget(waitLabel_);
    layout->addLayout(buttons);
    setFixedWidth(280);

    connect(passwordButton_, &QPushButton::clicked, this, &PasswordWindow::PasswordButtonClick);
    connect(lockButton_, &QPushButton::clicked, this, &PasswordWindow::LockButtonClick);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    // The timer only runs while ShowRetryWait sees a wait left, and the same call stops it once
    // the wait reaches zero.
    countdown_.setInterval(1000);
    connect(&countdown_, &QTimer::timeout, this, &PasswordWindow::ShowRetryWait);
}

void PasswordWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred at every show, so the dialog follows its owner wherever the owner has moved.
    centreOnOwner();
    // A wait left over from an earlier try disables "OK" as soon as the dialog appears and
    // restarts the countdown.
    ShowRetryWait();
    passwordEdit_->setFocus();
}

void PasswordWindow::centreOnOwner()
{
    const QWidget *owner = parentWidget();
    if (!owner)
        return;
    const QRect frame = owner->frameGeometry();
    // Example: owner frame left 100, width 800; dialog frame width 300 gives x = 100 + 400 - 150 =
    // 350, and y follows the same rule.
    move(frame.left() + frame.width() / 2 - frameGeometry().width() / 2,
         frame.top() + frame.height() / 2 - frameGeometry().height() / 2);
}

void PasswordWindow::ShowRetryWait()
{
    const auto wait = supervisor_.Access().RetryWait();
    // Any count above zero blocks a try; zero means the next try may go ahead.
    const bool waiting = wait.count() > 0;
    passwordButton_->setEnabled(!waiting);
    if (waiting) {
        waitLabel_->setText(AccessControl::WaitMessage(wait));
        countdown_.start();
    } else {
        waitLabel_->clear();
        countdown_.stop();
    }
}

void PasswordWindow::PasswordButtonClick()
{
    const UnlockResult result = supervisor_.Access().Unlock(passwordEdit_->text());
    switch (result.outcome) {
    case UnlockOutcome::Unlocked:
        passwordEdit_->clear();
        // A store error does not undo the unlock: it is only shown as a warning before the dialog
        // accepts.
        if (!result.storeError.isEmpty())
            dialogs_.message(QMessageBox::Warning, result.storeError, QMessageBox::Ok);
        accept();
        break;
    case UnlockOutcome::Wrong:
        passwordEdit_->clear();
        // The wait is refreshed before the modal message, so "OK" is already disabled and counting
        // down behind the box.
        ShowRetryWait();
        dialogs_.message(QMessageBox::Critical, result.message, QMessageBox::Ok);
        break;
    case UnlockOutcome::Damaged:
        dialogs_.message(QMessageBox::Critical, result.message, QMessageBox::Ok);
        passwordEdit_->clear();
        // After a damaged store the dialog is rejected, so the caller sees it the same way as
        // Cancel.
        reject();
        break;
    case UnlockOutcome::TooSoon:
        // Too soon: no message and the typed text is kept; only the wait label and "OK" are
        // brought up to date.
        ShowRetryWait();
        break;
    }
}

void PasswordWindow::LockButtonClick()
{
    // Locks whatever the current state is, then accepts without asking.
    supervisor_.Access().Lock();
    passwordEdit_->clear();
    accept();
}

} // namespace zelvanor
