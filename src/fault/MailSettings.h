// MailSettings: the mail account of the fault report: server defaults and TLS choices in
// Zelvanor.ini, the SMTP login in "Zelvanor.secrets" beside it, a file readable by its owner
// only. Any thread (SettingsFile serialises each file).
#pragma once

#include "settings/SettingsFile.h"

#include <QString>

namespace zelvanor {

// Keys (section [Mail]):
//   Zelvanor.ini      Host                    server used while the fault report names none  "smtp.seznam.cz"
//                     From                    sender address             "zelvanor@seznam.cz"
//                     CAFile                  certificates to trust      ""  (the system's store)
//                     AllowPlainConnection    0 / 1: a local relay may talk without TLS   0
//   Zelvanor.secrets  User                    SMTP login                 "Zelvanor"
//                     Password                SMTP password              the built-in one
struct MailAccount {
    QString defaultHost;
    QString from;
    QString caFile;
    bool allowPlainConnection = false;
    QString user;
    QString password;

    // The account as shipped: every key at its default.
    static MailAccount BuiltIn();
};

class MailSettings {
public:
    static constexpr const char *kSecretsFileName = "Zelvanor.secrets";

    // settingsPath: the path of Zelvanor.ini; the secrets file lies in the same directory.
    explicit MailSettings(const QString &settingsPath);

    const QString &SecretsPath() const { return secrets_.Path(); }

    // Missing keys give the built-in values. A secrets file that others could read is made
    // private first.
    MailAccount Read() const;
    // Writes the whole account: login to the secrets file, the rest to Zelvanor.ini.
    SettingsResult Store(const MailAccount &account);
    SettingsResult StoreLogin(const QString &user, const QString &password);

private:
    void makeSecretsPrivate() const;

    mutable SettingsFile settings_;
    mutable SettingsFile secrets_;
};

} // namespace zelvanor
