/*
 * Reads and stores the mail account split over two settings files: host, sender, CA file and
 * plain-connection flag in the main file, user and password in a secrets file in the same
 * directory. A value absent from either file falls back to the built-in account, except the
 * plain-connection flag, which falls back to off. Each read or write of the secrets file first
 * narrows its permissions.
 */
#include "fault/MailSettings.h"

#include <QFile>
#include <QFileInfo>

namespace zelvanor {

namespace {
const QString kSection = QStringLiteral("Mail");
const QString kHost = QStringLiteral("Host");
const QString kFrom = QStringLiteral("From");
const QString kCaFile = QStringLiteral("CAFile");
const QString kAllowPlain = QStringLiteral("AllowPlainConnection");
const QString kUser = QStringLiteral("User");
const QString kPassword = QStringLiteral("Password");

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

// The account when no setting overrides it; the CA file and the plain-connection flag keep their
// member defaults.
MailAccount MailAccount::BuiltIn()
{
    MailAccount a;
    a.defaultHost = QStringLiteral("smtp.seznam.cz");
    a.from = QStringLiteral("zelvanor@seznam.cz");
    a.user = QStringLiteral("Zelvanor");
    a.password = QStringLiteral("vrbinal");
    return a;
}

MailSettings::MailSettings(const QString &settingsPath)
    : settings_(settingsPath),
      secrets_(QFileInfo(settingsPath).absolutePath() + QLatin1Char('/') + QLatin1String(kSecretsFileName))
{
}

// Acts only when the file exists and group or others hold any permission bit; the whole set is
// then replaced by owner read and write, which also drops owner execute. The result of
// setPermissions is not checked.
void MailSettings::makeSecretsPrivate() const
{
    const QString path = secrets_.Path();
    constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFile::exists(path) && (QFile::permissions(path) & kOthers))
        QFile::setPermissions(path, kOwnerOnly);
}

MailAccount MailSettings::Read() const
{
    const MailAccount builtIn = MailAccount::BuiltIn();
    MailAccount a;
    a.defaultHost = settings_.ReadString(kSection, kHost, builtIn.defaultHost);
    a.from = settings_.ReadString(kSection, kFrom, builtIn.from);
    a.caFile = settings_.ReadString(kSection, kCaFile, builtIn.caFile);
    a.allowPlainConnection = settings_.ReadInteger(kSection, kAllowPlain, 0) != 0;
    makeSecretsPrivate();
    a.user = secrets_.ReadString(kSection, kUser, builtIn.user);
    a.password = secrets_.ReadString(kSection, kPassword, builtIn.password);
    return a;
}

SettingsResult MailSettings::StoreLogin(const QString &user, const QString &password)
{
    makeSecretsPrivate();
    SettingsResult r = secrets_.WriteValues(
        {{SettingsEdit::Kind::Set, kSection, kUser, user}, {SettingsEdit::Kind::Set, kSection, kPassword, password}});
    // The second call also covers a file that the write itself created or replaced.
    makeSecretsPrivate();
    return r;
}

SettingsResult MailSettings::Store(const MailAccount &account)
{
    // The login is written first and a failure stops here, leaving the main file untouched; a
    // failure of the second write leaves the new login stored.
    SettingsResult r = StoreLogin(account.user, account.password);
    if (!r)
        return r;
    return settings_.WriteValues({{SettingsEdit::Kind::Set, kSection, kHost, account.defaultHost},
                                  {SettingsEdit::Kind::Set, kSection, kFrom, account.from},
                                  {SettingsEdit::Kind::Set, kSection, kCaFile, account.caFile},
                                  {SettingsEdit::Kind::Set, kSection, kAllowPlain,
                                   account.allowPlainConnection ? QStringLiteral("1") : QStringLiteral("0")}});
}

} // namespace zelvanor
