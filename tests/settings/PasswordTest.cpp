/*
 * Tests Password over a settings file in a temporary directory. Store writes an argon2id hash;
 * Check compares a try with that hash or, when no usable hash is stored, with the old 16-bit CRC
 * value; Change checks the old password and the retype before storing. A right try against the old
 * value replaces it with a hash, after which only the hash decides. When nothing usable is stored,
 * both Check and Change report the file as damaged.
 */
#include "settings/Password.h"

#include "bus/Crc16.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zelvanor {
namespace {

class PasswordTest : public ::testing::Test {
protected:
    // Writes raw bytes so a test can lay out any file content, broken ones included.
    void WriteIni(const QByteArray &bytes) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QByteArray IniBytes() const
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // Lays out the old format: an options section and a password key holding the CRC value in
    // decimal.
    void StoreLegacy(const QString &password) const
    {
        WriteIni("[Options]\r\nCOM=2\r\n[password]\r\npassword=" +
                 QByteArray::number(Password::LegacyCheckValue(password)) + "\r\n");
    }

    QString StoredHash() const { return settings.ReadString(Password::kSection, Password::kHashKey, QString()); }
    bool HasLegacy() const { return settings.HasKey(Password::kSection, Password::kLegacyKey); }

    // Declared in this order so the directory exists before its path is taken and the settings
    // file exists before Password is built on it.
    QTemporaryDir dir;
    QString path = SettingsFile::PathIn(dir.path());
    SettingsFile settings{path};
    Password password{settings};
};

// Another text with the same 16-bit check value: plenty exist, a short search finds one.
QString CrcTwinOf(const QString &text)
{
    const std::uint16_t target = Password::LegacyCheckValue(text);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::array<std::uint8_t, 4> word{};
    // Walks all 36^4 = 1,679,616 four-letter words, reading i as a base-36 number with the lowest
    // digit first; i = 37 gives "bbaa".
    for (std::size_t i = 0; i < alphabet.size() * alphabet.size() * alphabet.size() * alphabet.size(); ++i) {
        std::size_t n = i;
        for (auto &c : word) {
            c = static_cast<std::uint8_t>(alphabet[n % alphabet.size()]);
            n /= alphabet.size();
        }
        const QString candidate = QString::fromLatin1(reinterpret_cast<const char *>(word.data()), word.size());
        // The CRC is taken over raw bytes, which for these ASCII letters are the same in the
        // Windows encoding LegacyCheckValue uses.
        if (Crc16(word) == target && candidate != text)
            return candidate;
    }
    // Empty when no twin exists; callers assert against that.
    return QString();
}

TEST(LegacyCheckValue, IsCrc16OfTheWindowsText)
{
    EXPECT_EQ(Password::LegacyCheckValue(QStringLiteral("123456789")), 0xBB3D); // CRC-16/ARC check value
    // An empty text gives 0, the value the damaged test below treats as unusable.
    EXPECT_EQ(Password::LegacyCheckValue(QString()), 0);
    EXPECT_NE(Password::LegacyCheckValue(QStringLiteral("Heslo")), Password::LegacyCheckValue(QStringLiteral("heslo")));
    const std::array<std::uint8_t, 5> windowsBytes = {0xC8, 'e', 'r', 'p', 0xE1}; // "Čerpá"
    // The text is hashed in its Windows single-byte form, not as UTF-8.
    EXPECT_EQ(Password::LegacyCheckValue(QStringLiteral("Čerpá")), Crc16(windowsBytes));
}

TEST_F(PasswordTest, DamagedWhenNothingUsableIsStored)
{
    const QByteArray files[] = {
        "",                                          // no settings file at all
        "[Password]\r\nPassword=0\r\n",              // the "damaged" value
        "[Password]\r\nPassword=abc\r\n",            // not a number
        "[Password]\r\nPasswordHash=not-a-hash\r\n", // garbage in place of a hash
        "[Options]\r\nCOM=1\r\n",                    // no password section
    };
    for (const QByteArray &file : files) {
        // An empty entry stands for a missing file, so the file is removed rather than written
        // empty.
        if (file.isEmpty())
            QFile::remove(path);
        else
            WriteIni(file);
        const PasswordCheckResult r = password.Check(QStringLiteral("anything"));
        EXPECT_EQ(r.outcome, PasswordCheck::Damaged) << file.data();
        EXPECT_EQ(r.message, QStringLiteral("Ini file damaged")) << file.data();

        const PasswordChangeResult c =
            password.Change(QStringLiteral("anything"), QStringLiteral("new"), QStringLiteral("new"));
        // Change is refused with the same message.
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.message, QStringLiteral("Ini file damaged")) << file.data();
    }
}

TEST_F(PasswordTest, StoredPasswordUnlocksOnlyWithItself)
{
    WriteIni("[Options]\r\nCOM=2\r\n");
    ASSERT_TRUE(password.Store(QStringLiteral("Kotelna-7")).ok);
    // Only the hash is written; the plain text never reaches the file.
    EXPECT_TRUE(StoredHash().startsWith(QStringLiteral("$argon2id$")));
    EXPECT_FALSE(IniBytes().contains("Kotelna"));
    // The new section follows the existing one after a blank line.
    EXPECT_TRUE(IniBytes().startsWith("[Options]\r\nCOM=2\r\n\r\n[Password]\r\nPasswordHash=$argon2id$"));

    EXPECT_EQ(password.Check(QStringLiteral("Kotelna-7")).outcome, PasswordCheck::Accepted);
    EXPECT_TRUE(password.Check(QStringLiteral("Kotelna-7")).message.isEmpty());
    // Another letter case, a missing last letter and the empty text are all refused.
    for (const QString &wrong : {QStringLiteral("kotelna-7"), QStringLiteral("Kotelna-"), QString()}) {
        const PasswordCheckResult r = password.Check(wrong);
        EXPECT_EQ(r.outcome, PasswordCheck::Wrong) << wrong.toStdString();
        EXPECT_EQ(r.message, QStringLiteral("Wrong password"));
    }
}

TEST_F(PasswordTest, LegacyValueUnlocksOnceThenBecomesAHash)
{
    StoreLegacy(QStringLiteral("Čerpadlo1"));
    const QString twin = CrcTwinOf(QStringLiteral("Čerpadlo1"));
    ASSERT_FALSE(twin.isEmpty());

    EXPECT_EQ(password.Check(QStringLiteral("čerpadlo1")).outcome, PasswordCheck::Wrong);
    EXPECT_TRUE(HasLegacy()); // a wrong try changes nothing

    // A right try against the old value stores a hash and removes the old key; a write problem
    // would be reported in storeError.
    const PasswordCheckResult r = password.Check(QStringLiteral("Čerpadlo1"));
    EXPECT_EQ(r.outcome, PasswordCheck::Accepted);
    EXPECT_TRUE(r.storeError.isEmpty()) << r.storeError.toStdString();
    EXPECT_FALSE(HasLegacy());
    EXPECT_TRUE(StoredHash().startsWith(QStringLiteral("$argon2id$")));
    // Other settings survive the rewrite.
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("Options"), QStringLiteral("COM"), 0), 2);

    // The hash now decides: the right password still works, a text that merely shares the
    // CRC no longer does.
    EXPECT_EQ(password.Check(QStringLiteral("Čerpadlo1")).outcome, PasswordCheck::Accepted);
    EXPECT_EQ(password.Check(twin).outcome, PasswordCheck::Wrong);
}

TEST_F(PasswordTest, LegacyValueAcceptsAnyTextWithTheSameCrc)
{
    // The old value is only a CRC, so any text that shares it is accepted.
    StoreLegacy(QStringLiteral("heslo"));
    const QString twin = CrcTwinOf(QStringLiteral("heslo"));
    ASSERT_FALSE(twin.isEmpty());
    EXPECT_EQ(password.Check(twin).outcome, PasswordCheck::Accepted);
}

TEST_F(PasswordTest, UnusableHashFallsBackToLegacyValue)
{
    // An empty hash counts as unusable, so the old key decides, and the right try replaces it with
    // a hash.
    WriteIni("[Password]\r\nPasswordHash=\r\nPassword=" +
             QByteArray::number(Password::LegacyCheckValue(QStringLiteral("pw"))) + "\r\n");
    EXPECT_EQ(password.Check(QStringLiteral("pw")).outcome, PasswordCheck::Accepted);
    EXPECT_FALSE(HasLegacy());
    EXPECT_EQ(password.Check(QStringLiteral("pw")).outcome, PasswordCheck::Accepted);
}

TEST_F(PasswordTest, ChangeRule)
{
    ASSERT_TRUE(password.Store(QStringLiteral("old")).ok);
    const QString before = StoredHash();

    struct Case {
        QString oldPassword, newPassword, retyped, message;
    };
    // A wrong old password is reported even when new and retype match; a retype that differs,
    // empty included, is refused next; an empty new password gets kEmptyPassword rather than a
    // retype message.
    const Case refused[] = {
        {QStringLiteral("OLD"), QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("Wrong old password")},
        {QString(), QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("Wrong old password")},
        {QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("New"),
         QStringLiteral("Retype of password doesn't match")},
        {QStringLiteral("old"), QStringLiteral("new"), QString(), QStringLiteral("Retype of password doesn't match")},
        {QStringLiteral("old"), QString(), QString(), Password::kEmptyPassword},
    };
    for (const Case &c : refused) {
        const PasswordChangeResult r = password.Change(c.oldPassword, c.newPassword, c.retyped);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        // A refused change leaves the stored hash as it was.
        EXPECT_EQ(StoredHash(), before);
    }

    const PasswordChangeResult r = password.Change(QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("new"));
    EXPECT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_TRUE(r.message.isEmpty());
    EXPECT_EQ(password.Check(QStringLiteral("new")).outcome, PasswordCheck::Accepted);
    EXPECT_EQ(password.Check(QStringLiteral("old")).outcome, PasswordCheck::Wrong);
}

TEST_F(PasswordTest, ChangeFromLegacyValueStoresAHash)
{
    StoreLegacy(QStringLiteral("stare"));
    EXPECT_EQ(password.Change(QStringLiteral("jine"), QStringLiteral("nove"), QStringLiteral("nove")).message,
              QStringLiteral("Wrong old password"));
    // A wrong old password leaves the old key in place.
    EXPECT_TRUE(HasLegacy());

    ASSERT_TRUE(password.Change(QStringLiteral("stare"), QStringLiteral("nove"), QStringLiteral("nove")).ok);
    EXPECT_FALSE(HasLegacy());
    EXPECT_EQ(password.Check(QStringLiteral("nove")).outcome, PasswordCheck::Accepted);
    EXPECT_EQ(password.Check(QStringLiteral("stare")).outcome, PasswordCheck::Wrong);
}

TEST_F(PasswordTest, EmptyPasswordIsNeverStored)
{
    const PasswordChangeResult r = password.Store(QString());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, Password::kEmptyPassword);
    // A refused store creates no settings file, so Check still finds nothing usable.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(password.Check(QString()).outcome, PasswordCheck::Damaged);
}

TEST_F(PasswordTest, StoreFailureIsReported)
{
    // The directory "gone" does not exist, so the write fails and the message names the path.
    SettingsFile nowhere(dir.filePath(QStringLiteral("gone/Zelvanor.ini")));
    Password unreachable(nowhere);
    const PasswordChangeResult r = unreachable.Store(QStringLiteral("pw"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(QStringLiteral("gone"))) << r.message.toStdString();
}

} // namespace
} // namespace zelvanor
