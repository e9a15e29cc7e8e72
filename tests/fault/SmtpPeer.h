// A real SMTP server for the mail tests: tests/fault/smtp_server.py (aiosmtpd) on 127.0.0.1,
// on a free port, with STARTTLS over a certificate made for the run and AUTH LOGIN. Every
// message it accepts is read back from its output directory.
#pragma once

#include "support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace zelvanor::test {

struct ReceivedMail {
    QString mailFrom;
    QStringList recipients; // the envelope's
    QString subject;        // decoded
    QString to;
    QString body; // decoded
    QString raw;
    bool tls = false;
    QString authUser; // empty when the client did not log in
    QString authMechanism;

    QStringList BodyLines() const
    {
        return QString(body).remove(QLatin1Char('\r')).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

struct SmtpPeerOptions {
    // How the server ends a session in which it accepted a message.
    enum class Ending {
        Quit,             // 221 to QUIT, as it should
        DropAfterMessage, // closes the connection right after accepting the message
        RefuseQuit,       // an error reply to QUIT
    };
    bool tls = true;         // offer STARTTLS
    bool requireAuth = true; // refuse mail from a client that did not log in
    QString user = QStringLiteral("Zelvanor");
    QString password = QStringLiteral("vrbinal");
    Ending ending = Ending::Quit;
};

class SmtpPeer {
public:
    using Options = SmtpPeerOptions;

    static constexpr const char *kPython = "/usr/bin/python3";

    // Why the peer cannot run on this machine, or empty.
    static QString MissingTool()
    {
        if (Openssl().empty())
            return QStringLiteral("openssl is not installed");
        ChildProcess check;
        if (!check.Start(kPython, {"-c", "import aiosmtpd"}) || check.WaitForExit(std::chrono::seconds(60)) != 0)
            return QStringLiteral("aiosmtpd is not installed for /usr/bin/python3");
        return {};
    }

    explicit SmtpPeer(Options options = {}) : options_(std::move(options)) {}

    // A server that was paused is let go first, so that it can be killed.
    ~SmtpPeer() { Resume(); }

    // Starts the server; false with the reason when it does not come up.
    bool Start(QString &why)
    {
        if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("mail"))) {
            why = QStringLiteral("no temporary directory");
            return false;
        }
        std::vector<std::string> args = {ZELVANOR_FAULT_TEST_DIR "/smtp_server.py",
                                         "--out",
                                         Local(MailDir()),
                                         "--user",
                                         options_.user.toStdString(),
                                         "--password",
                                         options_.password.toStdString()};
        if (options_.requireAuth)
            args.push_back("--require-auth");
        if (options_.ending == Options::Ending::DropAfterMessage)
            args.insert(args.end(), {"--ending", "drop"});
        if (options_.ending == Options::Ending::RefuseQuit)
            args.insert(args.end(), {"--ending", "refuse-quit"});
        if (options_.tls) {
            if (!makeCertificate(why))
                return false;
            args.insert(args.end(), {"--cert", Local(CaFile()), "--key", Local(keyFile())});
        }
        if (!process_.Start(kPython, args) || !process_.ReadLines(1, std::chrono::seconds(60))) {
            why = QStringLiteral("the SMTP server did not report its port");
            return false;
        }
        const QString line = QString::fromStdString(process_.Lines().front()).trimmed();
        if (!line.startsWith(QLatin1String("PORT "))) {
            why = QStringLiteral("the SMTP server said: ") + line;
            return false;
        }
        port_ = line.mid(5).toInt();
        return port_ > 0;
    }

    // A stopped server still has its connections accepted by the system, but says nothing.
    void Pause() { process_.Signal(SIGSTOP); }
    void Resume() { process_.Signal(SIGCONT); }

    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QString CaFile() const { return dir_.filePath(QStringLiteral("cert.pem")); }
    QString MailDir() const { return dir_.filePath(QStringLiteral("mail")); }

    std::vector<ReceivedMail> Mails() const
    {
        std::vector<ReceivedMail> mails;
        const QDir dir(MailDir());
        for (const QString &name : dir.entryList({QStringLiteral("mail_*.json")}, QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
            ReceivedMail m;
            m.mailFrom = o.value(QStringLiteral("mail_from")).toString();
            for (const QJsonValue &r : o.value(QStringLiteral("rcpt_tos")).toArray())
                m.recipients << r.toString();
            m.subject = o.value(QStringLiteral("subject")).toString();
            m.to = o.value(QStringLiteral("to")).toString();
            m.body = o.value(QStringLiteral("body")).toString();
            m.raw = o.value(QStringLiteral("raw")).toString();
            m.tls = o.value(QStringLiteral("tls")).toBool();
            const QJsonObject auth = o.value(QStringLiteral("auth")).toObject();
            m.authUser = auth.value(QStringLiteral("user")).toString();
            m.authMechanism = auth.value(QStringLiteral("mechanism")).toString();
            mails.push_back(std::move(m));
        }
        return mails;
    }

private:
    QString keyFile() const { return dir_.filePath(QStringLiteral("key.pem")); }

    static std::string Openssl() { return Local(QStandardPaths::findExecutable(QStringLiteral("openssl"))); }
    static std::string Local(const QString &path) { return QFile::encodeName(path).toStdString(); }

    bool makeCertificate(QString &why) const
    {
        ChildProcess openssl;
        const bool made =
            openssl.Start(Openssl(), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                                      "-days", "1", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                                      Local(keyFile()), "-out", Local(CaFile())}) &&
            openssl.WaitForExit(std::chrono::seconds(120)) == 0;
        if (!made)
            why = QStringLiteral("openssl could not make a certificate: ") +
                  QString::fromStdString(openssl.ErrorOutput());
        return made;
    }

    Options options_;
    QTemporaryDir dir_;
    ChildProcess process_;
    int port_ = 0;
};

} // namespace zelvanor::test
