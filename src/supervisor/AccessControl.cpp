/*
 * Holds the lock state and slows down password guessing. Unlock and ChangePassword both first ask
 * RetryWait, and they refuse without checking while notBefore_ is ahead of the clock. Each wrong
 * password goes through countFailure, which keeps the failure times within kFailureWindow and sets
 * notBefore_. setLocked emits lockedChanged only on a real change, and the clock can be replaced
 * through SetClock.
 */
#include "supervisor/AccessControl.h"

#include <algorithm>

namespace zelvanor {

AccessControl::AccessControl(SettingsFile &settings, QObject *parent)
    : QObject(parent), password_(settings), clock_([] { return std::chrono::steady_clock::now(); })
{
}

void AccessControl::setLocked(bool locked)
{
    if (locked_ == locked)
        return;
    locked_ = locked;
    emit lockedChanged(locked_);
}

void AccessControl::Lock()
{
    setLocked(true);
}

std::chrono::milliseconds AccessControl::RetryWait() const
{
    const auto now = clock_();
    // notBefore_ starts at the clock's epoch, so the first try never waits.
    if (now >= notBefore_)
        return std::chrono::milliseconds(0);
    // Rounding up means 0.4 ms left reports 1 ms and not 0, so the caller still waits.
    return std::chrono::ceil<std::chrono::milliseconds>(notBefore_ - now);
}

QString AccessControl::WaitMessage(std::chrono::milliseconds wait)
{
    // Rounding up: 4001 ms is shown as 5 s.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
    return QStringLiteral("Too many wrong passwords: the next try is possible in %1 s").arg(seconds);
}

void AccessControl::countFailure()
{
    const auto now = clock_();
    // Failures that are at least kFailureWindow old are dropped before the new one is counted.
    while (!failures_.empty() && now - failures_.front() >= kFailureWindow)
        failures_.pop_front();
    failures_.push_back(now);
    // Worked example: the third failure gives beyond 1, 0 doublings and 5 s, and the fourth gives
    // 10 s. The eighth gives 160 s, and the ninth gives 320 s, capped at 300 s. The cap of 16
    // bounds the shift.
    const int beyond = static_cast<int>(failures_.size()) - kFreeFailures;
    if (beyond <= 0)
        return;
    // 5 s after the third, then 10, 20, ... up to five minutes.
    const int doublings = std::min(beyond - 1, 16);
    const auto wait = std::min<std::chrono::seconds>(kFirstWait * (1LL << doublings), kLongestWait);
    notBefore_ = now + wait;
}

UnlockResult AccessControl::Unlock(const QString &password)
{
    UnlockResult result;
    // A try made too soon neither checks the password nor counts as a failure.
    if (const auto wait = RetryWait(); wait.count() > 0) {
        result.outcome = UnlockOutcome::TooSoon;
        result.message = WaitMessage(wait);
        return result;
    }
    const PasswordCheckResult check = password_.Check(password);
    result.message = check.message;
    switch (check.outcome) {
    case PasswordCheck::Accepted:
        result.outcome = UnlockOutcome::Unlocked;
        result.storeError = check.storeError;
        // Success forgets the failures. notBefore_ is already in the past.
        failures_.clear();
        setLocked(false);
        break;
    case PasswordCheck::Wrong:
        result.outcome = UnlockOutcome::Wrong;
        countFailure();
        break;
    case PasswordCheck::Damaged:
        result.outcome = UnlockOutcome::Damaged;
        // A damaged store locks access but does not count as a guess.
        setLocked(true);
        break;
    }
    return result;
}

PasswordChangeResult AccessControl::ChangePassword(const QString &oldPassword, const QString &newPassword,
                                                   const QString &retyped)
{
    if (const auto wait = RetryWait(); wait.count() > 0)
        return {false, WaitMessage(wait), false};
    PasswordChangeResult result = password_.Change(oldPassword, newPassword, retyped);
    // Only a wrong old password is a guess; a mismatching retype follows a right one.
    if (result.wrongOldPassword)
        countFailure();
    return result;
}

} // namespace zelvanor
