/*
 * Checks an operator password against what the settings file holds, and moves that store forward
 * to the current form. The file holds either a libsodium password hash string under kHashKey or an
 * older 16-bit check value under kLegacyKey. verify decides which of the two applies and compares
 * against it. Check and Change both go through verify. Check also rewrites a legacy or weaker hash
 * after a right password, and Change writes the new password through Store. Store writes the hash
 * and removes the legacy key in a single settings write.
 */
#include "settings/Password.h"

#include "bus/Crc16.h"
#include "common/TextFile.h"

#include <sodium.h>

#include <array>
#include <span>

namespace zelvanor {

namespace {

// The same limits drive hashing and the rehash test, so raising them makes older hashes report
// needsRehash and get rewritten at the next unlock.
constexpr auto kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr auto kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

using HashText = std::array<char, crypto_pwhash_STRBYTES>;

// The password's bytes, wiped when they are no longer needed.
class SecretBytes {
public:
    // The hash is computed over the UTF-8 bytes, while the legacy value is computed over
    // Windows-1250 bytes. Copies are deleted so that no second, unwiped buffer exists.
    explicit SecretBytes(const QString &text) : bytes_(text.toUtf8()) {}
    // Wipes the password bytes before the QByteArray frees its buffer.
    ~SecretBytes() { sodium_memzero(bytes_.data(), static_cast<std::size_t>(bytes_.size())); }
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;

    const char *data() const { return bytes_.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(bytes_.size()); }

private:
    QByteArray bytes_;
};

// The stored hash as libsodium wants it (zero-terminated in a fixed buffer); false when the
// text is no Argon2 string at all.
bool ToHashText(const QString &stored, HashText &hash, bool &needsRehash)
{
    // The hash string is ASCII, so Latin-1 keeps it byte for byte.
    const QByteArray ascii = stored.toLatin1();
    // The text needs room for the terminating zero: at most STRBYTES - 1 characters are accepted.
    if (ascii.isEmpty() || static_cast<std::size_t>(ascii.size()) >= hash.size())
        return false;
    // Zero fill guarantees termination, whatever the copied length.
    hash.fill('\0');
    std::copy(ascii.begin(), ascii.end(), hash.begin());
    // libsodium returns -1 for text that is no hash string, 1 when the parameters differ from
    // kOpsLimit/kMemLimit, and 0 when they match.
    const int rehash = crypto_pwhash_str_needs_rehash(hash.data(), kOpsLimit, kMemLimit);
    needsRehash = rehash == 1;
    return rehash != -1;
}

} // namespace

Password::Password(SettingsFile &settings) : settings_(settings)
{
    // sodium_init gives 0, or 1 when already initialised, and -1 on failure. Without it, verify
    // uses only the legacy value and Store refuses.
    sodiumReady_ = sodium_init() >= 0;
}

std::uint16_t Password::LegacyCheckValue(const QString &password)
{
    const QByteArray bytes = EncodeText(password, TextEncoding::Windows1250);
    return Crc16(
        std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
}

PasswordCheck Password::verify(const QString &password, Stored &stored, bool &needsRehash) const
{
    needsRehash = false;
    HashText hash;
    // A missing hash key reads as empty, ToHashText rejects it, and the legacy path follows. The
    // same happens when libsodium did not start.
    if (sodiumReady_ && ToHashText(settings_.ReadString(kSection, kHashKey, QString()), hash, needsRehash)) {
        stored = Stored::Hash;
        const SecretBytes secret(password);
        return crypto_pwhash_str_verify(hash.data(), secret.data(), secret.size()) == 0 ? PasswordCheck::Accepted
                                                                                        : PasswordCheck::Wrong;
    }
    // A missing or non-numeric key reads as 0, and so does a stored 0. Both of these mean Damaged.
    const int legacy = settings_.ReadInteger(kSection, kLegacyKey, 0);
    if (legacy == 0) {
        stored = Stored::Damaged;
        return PasswordCheck::Damaged;
    }
    stored = Stored::Legacy;
    // This compares int with uint16, so a stored value outside 1..65535 (for example 70000) never
    // matches.
    return legacy == LegacyCheckValue(password) ? PasswordCheck::Accepted : PasswordCheck::Wrong;
}

PasswordCheckResult Password::Check(const QString &password)
{
    PasswordCheckResult result;
    Stored stored = Stored::Damaged;
    bool needsRehash = false;
    result.outcome = verify(password, stored, needsRehash);
    switch (result.outcome) {
    case PasswordCheck::Damaged:
        result.message = kDamaged;
        return result;
    case PasswordCheck::Wrong:
        result.message = kWrongPassword;
        return result;
    case PasswordCheck::Accepted:
        break;
    }
    // The CRC value lets thousands of texts in, and a hash of older strength is weaker than
    // today's: the password just proven replaces either.
    if (stored == Stored::Legacy || needsRehash) {
        result.storeError = Store(password).message;
    } else if (settings_.HasKey(kSection, kLegacyKey)) {
        const SettingsResult removed = settings_.RemoveKey(kSection, kLegacyKey);
        result.storeError = removed.message;
    }
    return result;
}

PasswordChangeResult Password::Change(const QString &oldPassword, const QString &newPassword, const QString &retyped)
{
    PasswordChangeResult result;
    Stored stored = Stored::Damaged;
    bool needsRehash = false;
    switch (verify(oldPassword, stored, needsRehash)) {
    case PasswordCheck::Damaged:
        result.message = kDamaged;
        return result;
    case PasswordCheck::Wrong:
        result.message = kWrongOldPassword;
        result.wrongOldPassword = true;
        return result;
    case PasswordCheck::Accepted:
        break;
    }
    // The retype is compared only after the old password is proven, so a mismatch is never
    // reported as wrongOldPassword.
    if (newPassword != retyped) {
        result.message = kRetypeMismatch;
        return result;
    }
    return Store(newPassword);
}

PasswordChangeResult Password::Store(const QString &newPassword)
{
    PasswordChangeResult result;
    // Checked here so that both Change and a direct Store refuse the empty password.
    if (newPassword.isEmpty()) {
        result.message = kEmptyPassword;
        return result;
    }
    if (!sodiumReady_) {
        result.message = QStringLiteral("The password cannot be stored: the hashing library did not start");
        return result;
    }
    // The zero initialisation keeps the buffer terminated for fromLatin1 below.
    HashText hash{};
    {
        const SecretBytes secret(newPassword);
        // crypto_pwhash_str fails when it cannot allocate kMemLimit bytes. The inner block wipes
        // the secret before the file write.
        if (crypto_pwhash_str(hash.data(), secret.data(), secret.size(), kOpsLimit, kMemLimit) != 0) {
            result.message = QStringLiteral("The password cannot be stored: not enough memory to hash it");
            return result;
        }
    }
    // With the hash in place the CRC value would only be a weaker second way in: both change
    // in one replacement of the file.
    const SettingsResult written = settings_.WriteValues(
        {SettingsEdit{SettingsEdit::Kind::Set, kSection, kHashKey, QString::fromLatin1(hash.data())},
         SettingsEdit{SettingsEdit::Kind::Remove, kSection, kLegacyKey, QString()}});
    // When the write fails, neither key has changed.
    if (!written) {
        result.message = written.message;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace zelvanor
