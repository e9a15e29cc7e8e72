// Mailer: sends one plain-text mail over SMTP (libcurl) with LOGIN authentication and TLS.
// Blocking for as long as the exchange with the server lasts: call it off the GUI thread
// (MailQueue does). Any thread; instances share nothing.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>

namespace zelvanor {

// Where and how to send.
struct MailServer {
    // "name", "name:port", "smtp://name[:port]" (STARTTLS) or "smtps://name[:port]" (TLS from
    // the first byte). Without a port: 25 for smtp, 465 for smtps.
    QString host;
    QString user;     // empty: no login
    QString password; // never logged, never part of a result
    QString caFile;   // certificates to trust; empty: the system's store
    // A plain connection is accepted only when this is set (a local relay); otherwise the
    // session must switch to TLS (STARTTLS) before anything else is said.
    bool allowPlainConnection = false;
    std::chrono::seconds connectTimeout{20};
    std::chrono::seconds timeout{120};
};

struct MailMessage {
    QString from;       // sender address
    QString recipients; // comma-separated; commas inside double quotes do not split
    QString subject;
    QStringList body; // plain text lines
};

// Outcome of one mail: the codes the fault report window tells apart, and why.
struct MailResult {
    static constexpr int kSent = 0;
    static constexpr int kConnectFailed = -1;    // no session: server, TLS or login
    static constexpr int kSendFailed = -2;       // refused message, sender or recipient
    static constexpr int kDisconnectFailed = -3; // message taken, then QUIT refused or connection lost

    bool success = false;
    int code = kSendFailed;
    QString message; // the library's or the server's reason; empty on success
    // The server took the message (0, and -3: it is delivered, only the session's end
    // failed), so it must not be sent again.
    bool accepted = false;
};

class Mailer {
public:
    // Sends the message. `cancel`, when given and set meanwhile, ends the exchange early.
    MailResult Send(const MailServer &server, const MailMessage &message,
                    const std::atomic<bool> *cancel = nullptr) const;

    // The recipient list: split at commas outside double quotes, parts trimmed, blanks dropped.
    static QStringList SplitRecipients(const QString &text);
    // The bare address of a recipient: the text inside <...> when present, else the whole.
    static QString AddressOf(const QString &recipient);
    // The libcurl URL of a host text (see MailServer::host).
    static QString SmtpUrl(const QString &host);
    // Why the message must not be sent (a line break or NUL in a header field, no recipient),
    // or empty when it may.
    static QString RefusalOf(const MailMessage &message);
    // The message as it goes over the wire: headers, an empty line and the body, CR LF lines.
    static QByteArray Compose(const MailMessage &message, const QDateTime &date);
};

} // namespace zelvanor
