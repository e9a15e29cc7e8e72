/*
 * Sends one mail per call. Send refuses a message whose header fields are unsafe, builds the wire
 * text with Compose, and hands it to a libcurl easy handle that uploads it over SMTP. After the
 * server takes the mail, Send ends the session itself with QUIT over the same connection. The
 * helpers in the anonymous namespace encode headers, feed the upload buffer, watch the cancel flag
 * and turn libcurl codes into MailResult codes. Each call makes its own handle, so calls share
 * only libcurl's one global set-up.
 */
#include "fault/Mailer.h"

#include <QLocale>
#include <QTimeZone>
#include <QUuid>

#include <curl/curl.h>

#include <cstring>
#include <memory>

namespace zelvanor {

namespace {

void EnsureCurlReady()
{
    // Thread-safe static initialisation: the library's global set-up runs exactly once.
    static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)ready;
}

// A CR or LF in a header field would end the header line early and start a new one, and a NUL
// cannot pass through the C strings libcurl gets; RefusalOf rejects fields that hold any of them.
bool HasBreakOrNul(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

// Only 0x20..0x7E and tab pass; any other control character, 0x7F or anything above makes the text
// need encoding.
bool IsAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7E || (c.unicode() < 0x20 && c.unicode() != '\t'))
            return false;
    }
    return true;
}

// RFC 2047 encoded words of at most 45 bytes each, folded onto continuation lines.
QByteArray EncodeHeaderWords(const QString &text)
{
    // Each word holds whole characters only: 45 bytes give 60 Base64 characters, so with the
    // 12-character "=?UTF-8?B?" … "?=" wrapper a word is 72 characters and a folded line stays
    // under 78.
    QByteArray out;
    QByteArray chunk;
    // flush emits the pending chunk as one word; every word after the first starts on a new line
    // with a leading space, which continues the header; empty text gives an empty result.
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken as one character so its four UTF-8 bytes never split between
        // two words; a high surrogate at the very end is taken alone.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        // Example: with 44 bytes pending, a two-byte "č" would make 46, so the 44 bytes go out
        // first and "č" opens the next word.
        if (chunk.size() + bytes.size() > 45)
            flush();
        chunk += bytes;
        // Steps over the low surrogate already taken with its pair.
        i += n - 1;
    }
    flush();
    return out;
}

QByteArray HeaderText(const QString &text)
{
    // Pure ASCII goes out as it stands; anything else becomes encoded words.
    return IsAscii(text) ? text.toLatin1() : EncodeHeaderWords(text);
}

// An address header entry: only a display name may need encoding, never the address itself.
QByteArray HeaderAddress(const QString &recipient)
{
    if (IsAscii(recipient))
        return recipient.toLatin1();
    const qsizetype open = recipient.lastIndexOf(QLatin1Char('<'));
    if (open < 0)
        return recipient.toUtf8();
    QString name = recipient.left(open).trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    return EncodeHeaderWords(name) + ' ' + recipient.mid(open).trimmed().toUtf8();
}

QByteArray RfcDate(const QDateTime &date)
{
    // The C locale keeps day and month names in English whatever the user's locale.
    const QString day = QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    // Offset in minutes, split into hours and minutes: 3600 s gives "+0100", -5400 s gives -90
    // minutes and "-0130".
    const int offset = date.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    return (day + QLatin1Char(' ') + zone).toLatin1();
}

QString DomainOf(const QString &address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    // Feeds the Message-ID's right side; an address without "@" gives "localhost".
    return at < 0 ? QStringLiteral("localhost") : address.mid(at + 1);
}

// The composed message and how much of it libcurl has taken so far.
struct Upload {
    QByteArray data;
    qsizetype position = 0;
};

// libcurl read callback: copies at most size × count bytes from the current position and advances
// it. Returning 0 once all is copied ends the upload. Example: 1000 bytes with 640 bytes of room
// each time go out as 640, then 360, then 0.
size_t ReadPayload(char *buffer, size_t size, size_t count, void *user)
{
    auto *upload = static_cast<Upload *>(user);
    const qsizetype room = static_cast<qsizetype>(size) * static_cast<qsizetype>(count);
    const qsizetype n = std::min(room, upload->data.size() - upload->position);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, upload->data.constData() + upload->position, static_cast<size_t>(n));
    upload->position += n;
    return static_cast<size_t>(n);
}

int CancelProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK; without a flag the
    // transfer never aborts here.
    const auto *cancel = static_cast<const std::atomic<bool> *>(user);
    return cancel != nullptr && cancel->load() ? 1 : 0;
}

// Failures before the server took the mail in hand count as "could not connect"
// (that includes TLS and the login); everything after as "could not send".
int CodeOf(CURLcode c)
{
    switch (c) {
    case CURLE_OK:
        return MailResult::kSent;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
    case CURLE_GOT_NOTHING:
        return MailResult::kConnectFailed;
    // Every code not listed above counts as a send failure, timeouts included.
    default:
        return MailResult::kSendFailed;
    }
}

size_t DiscardReply(char *, size_t size, size_t count, void *)
{
    // Claiming every byte consumed keeps libcurl from treating the QUIT reply as a failed write.
    return size * count;
}

// The end of the session may only reuse the connection the message went over; a new one
// would start a session of its own.
curl_socket_t NoNewConnection(void *, curlsocktype, struct curl_sockaddr *)
{
    // CURL_SOCKET_BAD makes any connect attempt fail, so Quit reports an error instead of opening
    // a fresh connection when the old one is gone.
    return CURL_SOCKET_BAD;
}

// The library's reason for a failed exchange, with the server's reply code when it gave one.
QString ReasonOf(CURL *c, CURLcode code, const char *errorText)
{
    // The error buffer holds libcurl's detailed text; when it stays empty, the generic text for
    // the code is used.
    QString reason = QString::fromUtf8(errorText).trimmed();
    if (reason.isEmpty())
        reason = QString::fromUtf8(curl_easy_strerror(code));
    // A set cancel flag shows as its own reason rather than libcurl's abort text.
    if (code == CURLE_ABORTED_BY_CALLBACK)
        reason = QStringLiteral("Sending was cancelled");
    long reply = 0;
    // Example: a login refused with 535 gives "… (server reply 535)"; codes below 400, or no reply
    // at all, add nothing.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
    if (reply >= 400)
        reason += QStringLiteral(" (server reply %1)").arg(reply);
    return reason;
}

// Ends the session of an accepted message with QUIT over the same connection. The library
// would send it only when the handle is cleaned up and ignore the reply; here a dropped
// connection or an error reply is seen. CURLE_OK when the server answered 2xx.
CURLcode Quit(CURL *c)
{
    // The handle keeps every option from the send, so the upload and recipient list are switched
    // off to make the next perform send only the custom command.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, static_cast<curl_slist *>(nullptr));
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "QUIT");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &DiscardReply);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &NoNewConnection);
    return curl_easy_perform(c);
}

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

// Example: "\"Smith, A\" <a@x>, b@y" splits into "\"Smith, A\" <a@x>" and "b@y". Each quote
// toggles the state, so an unclosed quote keeps every later comma. Text that is empty or only
// commas gives an empty list.
QStringList Mailer::SplitRecipients(const QString &text)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    for (QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    parts << current;
    QStringList result;
    for (const QString &p : parts) {
        const QString t = p.trimmed();
        if (!t.isEmpty())
            result << t;
    }
    return result;
}

QString Mailer::AddressOf(const QString &recipient)
{
    // Uses the last "<" and the last ">"; when ">" is missing or comes before "<", the whole
    // trimmed text counts as the address.
    const qsizetype open = recipient.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = recipient.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open)
        return recipient.mid(open + 1, close - open - 1).trimmed();
    return recipient.trimmed();
}

QString Mailer::SmtpUrl(const QString &host)
{
    QString h = host.trimmed();
    if (h.startsWith(QLatin1String("smtp://"), Qt::CaseInsensitive) ||
        h.startsWith(QLatin1String("smtps://"), Qt::CaseInsensitive))
        return h;
    return QStringLiteral("smtp://") + h;
}

QString Mailer::RefusalOf(const MailMessage &message)
{
    // Checked on the raw fields before any splitting, so one bad recipient refuses the whole list.
    if (HasBreakOrNul(message.subject))
        return QStringLiteral("Mail refused: the subject contains a line break or a NUL character");
    if (HasBreakOrNul(message.from))
        return QStringLiteral("Mail refused: the sender address contains a line break or a NUL character");
    if (HasBreakOrNul(message.recipients))
        return QStringLiteral("Mail refused: the recipient addresses contain a line break or a NUL character");
    // A blank sender field gives an empty address here.
    if (AddressOf(message.from).isEmpty())
        return QStringLiteral("Mail refused: no sender address");
    const QStringList recipients = SplitRecipients(message.recipients);
    if (recipients.isEmpty())
        return QStringLiteral("Mail refused: no recipient address");
    for (const QString &r : recipients) {
        // Example: "Name <>" has brackets with nothing inside and is refused.
        if (AddressOf(r).isEmpty())
            return QStringLiteral("Mail refused: the recipient \"%1\" has no address").arg(r);
    }
    return {};
}

QByteArray Mailer::Compose(const MailMessage &message, const QDateTime &date)
{
    QStringList bodyLines;
    // Each body entry stays one line: an embedded CR or LF becomes a space.
    for (QString line : message.body) {
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        bodyLines << line;
    }
    const QString body = bodyLines.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
    // Checked without the CR LF joins, since IsAscii rejects CR and LF.
    const bool plainAscii = IsAscii(bodyLines.join(QString()));

    QByteArray out;
    out += "Date: " + RfcDate(date) + "\r\n";
    out += "From: " + HeaderAddress(message.from) + "\r\n";
    QList<QByteArray> to;
    for (const QString &r : SplitRecipients(message.recipients))
        to << HeaderAddress(r);
    out += "To: " + to.join(", ") + "\r\n";
    out += "Subject: " + HeaderText(message.subject) + "\r\n";
    // A fresh UUID per call gives every composed message a different ID, even for the same date
    // and text.
    out += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" +
           DomainOf(AddressOf(message.from)).toLatin1() + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    // ASCII bodies go as 7-bit text; others go as Base64 of the UTF-8 body, in lines of at most 76
    // characters.
    if (plainAscii) {
        out += "Content-Transfer-Encoding: 7bit\r\n\r\n";
        out += body.toLatin1();
    } else {
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        const QByteArray encoded = body.toUtf8().toBase64();
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            out += encoded.mid(i, 76) + "\r\n";
    }
    return out;
}

MailResult Mailer::Send(const MailServer &server, const MailMessage &message, const std::atomic<bool> *cancel) const
{
    MailResult result;
    // A refused message ends here as a send failure before libcurl is touched, so it never opens a
    // connection.
    if (const QString refusal = RefusalOf(message); !refusal.isEmpty()) {
        result.code = MailResult::kSendFailed;
        result.message = refusal;
        return result;
    }
    if (server.host.trimmed().isEmpty()) {
        result.code = MailResult::kConnectFailed;
        result.message = QStringLiteral("No SMTP server is set");
        return result;
    }

    EnsureCurlReady();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        result.code = MailResult::kConnectFailed;
        result.message = QStringLiteral("The mail library could not start a session");
        return result;
    }
    CURL *c = curl.get();
    // libcurl writes its detailed error text here during each perform; ReasonOf reads it.
    char errorText[CURL_ERROR_SIZE] = {};

    const QByteArray url = SmtpUrl(server.host).toUtf8();
    // The envelope takes bare addresses in angle brackets; the display names go only into the
    // headers.
    const QByteArray from = ('<' + AddressOf(message.from) + '>').toUtf8();
    std::unique_ptr<curl_slist, ListDeleter> recipients;
    for (const QString &r : SplitRecipients(message.recipients)) {
        const QByteArray address = ('<' + AddressOf(r) + '>').toUtf8();
        // release hands the list to curl_slist_append, which returns the head of the longer list;
        // reset takes it back so that ListDeleter frees it.
        recipients.reset(curl_slist_append(recipients.release(), address.constData()));
    }
    const QByteArray user = server.user.toUtf8();
    const QByteArray password = server.password.toUtf8();
    const QByteArray caFile = server.caFile.toLocal8Bit();
    // Composed once; the read callback streams this buffer, and its size is declared to libcurl
    // beforehand.
    Upload upload{Compose(message, QDateTime::currentDateTime()), 0};

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    // Stops libcurl from using signals for its timeouts, which a program with several threads
    // needs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // Limits the handle to SMTP and SMTPS.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadPayload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.data.size()));
    // CURLUSESSL_TRY upgrades with STARTTLS when the server offers it and goes on in plain text
    // otherwise; CURLUSESSL_ALL fails unless TLS is in place.
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     static_cast<long>(server.allowPlainConnection ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
        // Forces the LOGIN mechanism instead of letting libcurl choose among those the server
        // offers.
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    // connectTimeout bounds setting up the connection; timeout bounds the whole exchange, upload
    // included.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(server.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(server.timeout.count()));
    // Progress callbacks run only with NOPROGRESS off, and they are what lets CancelProgress stop
    // the transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CancelProgress);
    // The cast only fits the void* option; CancelProgress reads the flag and never writes it.
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool> *>(cancel));

    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        result.code = CodeOf(code);
        result.message =
            QStringLiteral("SMTP server \"%1\": %2").arg(server.host.trimmed(), ReasonOf(c, code, errorText));
        return result;
    }
    // Set before QUIT: from here the server has the mail, so even a failed session end must not
    // lead to sending it again.
    result.accepted = true;
    // Cleared so that ReasonOf reports only what QUIT writes, not text left from the send.
    errorText[0] = '\0';
    const CURLcode quit = Quit(c);
    if (quit != CURLE_OK) {
        result.code = MailResult::kDisconnectFailed;
        result.message = QStringLiteral("SMTP server \"%1\" took the mail, but the session did not end cleanly: %2")
                             .arg(server.host.trimmed(), ReasonOf(c, quit, errorText));
        return result;
    }
    result.code = MailResult::kSent;
    result.success = true;
    return result;
}

} // namespace zelvanor
