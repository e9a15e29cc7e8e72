// Password: the operator password kept in the settings file: the unlock check, the change
// rule and the first setting of a password. Any thread (SettingsFile serialises the file);
// a check or a change takes a moment of hashing, so a window should not call it per keystroke.
#pragma once

#include "settings/SettingsFile.h"

#include <QString>

#include <cstdint>

namespace zelvanor {

enum class PasswordCheck {
    Accepted, // unlock, empty the entry and close
    Wrong,    // "Wrong password": the window stays open
    Damaged,  // "Ini file damaged": lock, empty the entry and close
};

struct PasswordCheckResult {
    PasswordCheck outcome = PasswordCheck::Damaged;
    QString message;    // what the operator is told; empty when accepted
    QString storeError; // accepted, but the stored value could not be brought up to date
};

struct PasswordChangeResult {
    bool ok = false;
    QString message;               // why nothing was stored; empty on success
    bool wrongOldPassword = false; // the refusal was a wrong old password (a guess)
};

class Password {
public:
    static inline const QString kSection = QStringLiteral("Password");
    static inline const QString kHashKey = QStringLiteral("PasswordHash");
    static inline const QString kLegacyKey = QStringLiteral("Password");

    static inline const QString kWrongPassword = QStringLiteral("Wrong password");
    static inline const QString kDamaged = QStringLiteral("Ini file damaged");
    static inline const QString kWrongOldPassword = QStringLiteral("Wrong old password");
    static inline const QString kRetypeMismatch = QStringLiteral("Retype of password doesn't match");
    static inline const QString kEmptyPassword =
        QStringLiteral("The new password is empty; an empty password is not allowed");

    explicit Password(SettingsFile &settings);

    // The unlock decision for a typed password. Unlocking with the older CRC value stores the
    // password as a hash instead (and drops the CRC value).
    PasswordCheckResult Check(const QString &password);

    // The change rule: the old password must be right and the new one typed twice alike.
    PasswordChangeResult Change(const QString &oldPassword, const QString &newPassword, const QString &retyped);

    // Stores a new password without asking for the old one (zelvanor --set-password).
    PasswordChangeResult Store(const QString &newPassword);

    // The older 16-bit check value: CRC-16/ARC of the text in Windows-1250, 0 for the empty text.
    static std::uint16_t LegacyCheckValue(const QString &password);

private:
    enum class Stored { Hash, Legacy, Damaged };
    PasswordCheck verify(const QString &password, Stored &stored, bool &needsRehash) const;

    SettingsFile &settings_;
    bool sodiumReady_ = false;
};

} // namespace zelvanor
