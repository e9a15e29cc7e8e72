// Access to editing: unlocking against the stored password, and the waits that slow down
// repeated wrong passwords, on a clock the test moves.
#include "supervisor/AccessControl.h"

#include "settings/SettingsFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvanor;
using namespace std::chrono_literals;

namespace {

class AccessControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Password(settings).Store(kRight).ok);
        access.SetClock([this] { return now; });
        QObject::connect(&access, &AccessControl::lockedChanged, [this](bool locked) { changes.push_back(locked); });
    }

    // A wrong password at the present time; the wait it leaves.
    std::chrono::milliseconds Fail()
    {
        EXPECT_EQ(access.Unlock(QStringLiteral("guess")).outcome, UnlockOutcome::Wrong);
        return access.RetryWait();
    }

    const QString kRight = QStringLiteral("Kotelna-7");
    QTemporaryDir dir;
    SettingsFile settings{SettingsFile::PathIn(dir.path())};
    AccessControl access{settings};
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::vector<bool> changes;
};

TEST_F(AccessControlTest, LockedUntilTheRightPasswordAndAgainOnLock)
{
    EXPECT_TRUE(access.Locked());
    const UnlockResult wrong = access.Unlock(QString());
    EXPECT_EQ(wrong.outcome, UnlockOutcome::Wrong);
    EXPECT_EQ(wrong.message, "Wrong password");
    EXPECT_TRUE(access.Locked());

    EXPECT_EQ(access.Unlock(kRight).outcome, UnlockOutcome::Unlocked);
    EXPECT_FALSE(access.Locked());
    access.Lock();
    EXPECT_TRUE(access.Locked());
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

TEST_F(AccessControlTest, WaitsGrowFromTheThirdWrongPasswordWithinAMinute)
{
    EXPECT_EQ(Fail(), 0ms);
    EXPECT_EQ(Fail(), 0ms);
    EXPECT_EQ(Fail(), 5000ms);

    // Inside the wait nothing is checked, not even the right password.
    now += 4s;
    const UnlockResult early = access.Unlock(kRight);
    EXPECT_EQ(early.outcome, UnlockOutcome::TooSoon);
    EXPECT_EQ(early.message, "Too many wrong passwords: the next try is possible in 1 s");
    EXPECT_TRUE(access.Locked());
    EXPECT_FALSE(access.ChangePassword(kRight, QStringLiteral("x"), QStringLiteral("x")).ok);

    now += 1s;
    EXPECT_EQ(Fail(), 10000ms);
    now += 10s;
    EXPECT_EQ(Fail(), 20000ms);
    now += 20s;
    // A wrong old password in the options window is a guess like any other.
    const PasswordChangeResult change = access.ChangePassword(QStringLiteral("guess"), "a", "a");
    EXPECT_EQ(change.message, "Wrong old password");
    EXPECT_EQ(access.RetryWait(), 40000ms);

    // The right password after the wait opens, and the count starts again.
    now += 40s;
    EXPECT_EQ(access.Unlock(kRight).outcome, UnlockOutcome::Unlocked);
    EXPECT_EQ(Fail(), 0ms);
}

TEST_F(AccessControlTest, WrongPasswordsMoreThanAMinuteApartDoNotAddUp)
{
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Fail(), 0ms) << i;
        now += 31s;
    }
}

TEST_F(AccessControlTest, ADamagedSettingsFileLocksAndChangesNothing)
{
    ASSERT_EQ(access.Unlock(kRight).outcome, UnlockOutcome::Unlocked);
    ASSERT_TRUE(settings.RemoveKey(Password::kSection, Password::kHashKey).ok);
    const UnlockResult damaged = access.Unlock(kRight);
    EXPECT_EQ(damaged.outcome, UnlockOutcome::Damaged);
    EXPECT_EQ(damaged.message, "Ini file damaged");
    EXPECT_TRUE(access.Locked());
    EXPECT_EQ(access.ChangePassword(kRight, "a", "a").message, "Ini file damaged");
    EXPECT_EQ(access.RetryWait(), 0ms);
}

} // namespace
