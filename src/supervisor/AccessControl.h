// AccessControl: who may edit the configuration. Access is locked from the start of every run
// until the operator gives the password; wrong passwords are slowed down: from the third one
// within a minute each further try has to wait, twice as long as the one before.
// Thread: the supervisor's (the GUI thread); a check takes a moment of hashing.
#pragma once

#include "settings/Password.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>

namespace zelvanor {

class SettingsFile;

enum class UnlockOutcome {
    Unlocked, // the password is right: access is open
    Wrong,    // "Wrong password": the state is unchanged
    Damaged,  // "Ini file damaged": access is locked
    TooSoon,  // tried before the wait after the last wrong password was over; nothing was checked
};

struct UnlockResult {
    UnlockOutcome outcome = UnlockOutcome::TooSoon;
    QString message;    // what the operator is told; empty when unlocked
    QString storeError; // unlocked, but the stored password could not be brought up to date
};

class AccessControl : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Wrong passwords within this time count together; the third one starts the waits.
    static constexpr std::chrono::seconds kFailureWindow{60};
    static constexpr int kFreeFailures = 2;
    static constexpr std::chrono::seconds kFirstWait{5};
    static constexpr std::chrono::seconds kLongestWait{300};

    explicit AccessControl(SettingsFile &settings, QObject *parent = nullptr);

    bool Locked() const { return locked_; }
    UnlockResult Unlock(const QString &password);
    void Lock();
    // The old password must be right (a wrong one counts as a wrong password) and the new one
    // typed twice alike; the empty password is refused. Access stays as it is.
    PasswordChangeResult ChangePassword(const QString &oldPassword, const QString &newPassword, const QString &retyped);

    // How long the next try has to wait; zero when it may come now.
    std::chrono::milliseconds RetryWait() const;
    // The text that tells the operator of the wait.
    static QString WaitMessage(std::chrono::milliseconds wait);

    void SetClock(Clock clock) { clock_ = std::move(clock); }

signals:
    void lockedChanged(bool locked);

private:
    void setLocked(bool locked);
    void countFailure();

    Password password_;
    Clock clock_;
    bool locked_ = true;
    std::deque<std::chrono::steady_clock::time_point> failures_; // within the last minute
    std::chrono::steady_clock::time_point notBefore_{};
};

} // namespace zelvanor
