// A real mosquitto broker for the publisher tests, on 127.0.0.1 and a free port, with a
// password file made for the run and, when asked, TLS over a certificate made for the run;
// it can be killed and started again on the same port. MqttWatcher subscribes to it (with
// libmosquitto itself) and keeps the last message of every topic.
#pragma once

#include "support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvanor::test {

struct BrokerOptions {
    bool tls = false;
    QString user; // empty: anonymous clients are let in
    QString password;
};

class MqttBroker {
public:
    // Why the broker cannot run here, or empty.
    static QString MissingTool()
    {
        // Checks the three tools in this order and reports only the first one missing. openssl is
        // required even when no broker in the run asks for TLS.
        if (tool("mosquitto").isEmpty())
            return QStringLiteral("mosquitto is not installed");
        if (tool("mosquitto_passwd").isEmpty())
            return QStringLiteral("mosquitto_passwd is not installed");
        if (tool("openssl").isEmpty())
            return QStringLiteral("openssl is not installed");
        return {};
    }

    explicit MqttBroker(BrokerOptions options = {}) : options_(std::move(options)) {}

    // The configuration is written only on the first call, while port_ is still 0. A Start after
    // Kill reuses the same file, and so the same port, password file and certificate. The broker
    // counts as up only once its error output shows " running" within 60 seconds. Otherwise why
    // gets that output.
    bool Start(QString &why)
    {
        if (!dir_.isValid()) {
            why = QStringLiteral("no temporary directory");
            return false;
        }
        if (port_ == 0 && !(writeConfiguration(why)))
            return false;
        // Each start gets a new ChildProcess, replacing the one that Kill reset.
        process_ = std::make_unique<ChildProcess>();
        if (!process_->Start(local(tool("mosquitto")), {"-c", local(path("mosquitto.conf"))}) ||
            !process_->WaitForErrorText(" running", std::chrono::seconds(60))) {
            why = QStringLiteral("mosquitto did not start: ") +
                  QString::fromStdString(process_ ? process_->ErrorOutput() : std::string());
            return false;
        }
        return true;
    }

    // Ends the broker at once, as a crash would; Start brings it back on the same port.
    void Kill()
    {
        if (process_) {
            // SIGCONT first wakes a broker left stopped by Pause, then SIGKILL ends it without a
            // clean shutdown.
            process_->Signal(SIGCONT);
            process_->Signal(SIGKILL);
            // Waiting for the exit before dropping the process means the old broker is gone before
            // a later Start binds the same port again.
            process_->WaitForExit(std::chrono::seconds(30));
            process_.reset();
        }
    }

    // A stopped broker keeps its connections open but answers nothing: a slow broker.
    void Pause() { process_->Signal(SIGSTOP); }
    // Pause and Resume dereference process_, so they need a started broker that has not been
    // killed.
    void Resume() { process_->Signal(SIGCONT); }

    // 0 until the first Start, then unchanged across Kill and Start.
    int Port() const { return port_; }
    // The certificate is self-signed, so it serves as its own CA for clients. The path is returned
    // even when tls is off and no file exists there.
    QString CaFile() const { return path("cert.pem"); }
    const BrokerOptions &Options() const { return options_; }

private:
    // Looks in PATH first, then in the sbin and bin directories, where mosquitto may sit outside a
    // normal user's PATH. Returns empty if neither search finds the tool.
    static QString tool(const char *name)
    {
        const QStringList dirs{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")};
        QString found = QStandardPaths::findExecutable(QLatin1String(name));
        return found.isEmpty() ? QStandardPaths::findExecutable(QLatin1String(name), dirs) : found;
    }
    static std::string local(const QString &p) { return QFile::encodeName(p).toStdString(); }
    QString path(const char *name) const { return dir_.filePath(QLatin1String(name)); }

    // Binding port 0 on loopback lets the kernel pick a free port, which is then read back.
    // Returns 0 if bind or getsockname fails. The socket is closed before mosquitto binds, so the
    // port is only likely, not reserved, to be free.
    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0)
            port = ntohs(a.sin_port);
        ::close(fd);
        return port;
    }

    // Succeeds only if the tool starts and exits with code 0 within 120 seconds. Otherwise why
    // names the program and carries its error output.
    bool run(const QString &program, const std::vector<std::string> &args, QString &why)
    {
        ChildProcess p;
        if (p.Start(local(tool(program.toLatin1().constData())), args) && p.WaitForExit(std::chrono::seconds(120)) == 0)
            return true;
        why = program + QStringLiteral(" failed: ") + QString::fromStdString(p.ErrorOutput());
        return false;
    }

    bool writeConfiguration(QString &why)
    {
        port_ = freePort();
        QString conf = QStringLiteral("listener %1 127.0.0.1\nlog_dest stderr\npersistence false\n").arg(port_);
        // Started by root, mosquitto would become the user "mosquitto", who cannot read our files.
        if (const passwd *me = ::getpwuid(::geteuid()); me != nullptr)
            conf += QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(me->pw_name));
        if (options_.user.isEmpty()) {
            conf += QStringLiteral("allow_anonymous true\n");
        } else {
            // -c creates or overwrites the password file, and -b takes the password from the
            // arguments, so a password containing a space is passed as one argument.
            if (!run(QStringLiteral("mosquitto_passwd"),
                     {"-c", "-b", local(path("passwords")), options_.user.toStdString(),
                      options_.password.toStdString()},
                     why))
                return false;
            conf += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(path("passwords"));
        }
        if (options_.tls) {
            if (!run(QStringLiteral("openssl"),
                     {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-days", "1",
                      "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", local(path("key.pem")), "-out",
                      local(CaFile())},
                     why))
                return false;
            // certfile and keyfile go on the single listener, so with tls the port speaks only
            // TLS.
            conf += QStringLiteral("certfile %1\nkeyfile %2\n").arg(CaFile(), path("key.pem"));
        }
        QFile f(path("mosquitto.conf"));
        if (!f.open(QIODevice::WriteOnly) || f.write(conf.toUtf8()) < 0) {
            why = QStringLiteral("cannot write the broker's configuration");
            return false;
        }
        return true;
    }

    BrokerOptions options_;
    // Holds every generated file and removes them when the broker is destroyed.
    QTemporaryDir dir_;
    // Null before Start and after Kill.
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// One message as a subscriber received it.
struct Received {
    // Replaced by each new message. An empty payload is how the removal of a retained message
    // arrives.
    QByteArray payload;
    bool retained = false;
    int count = 0; // messages of this topic so far
};

// A subscriber on its own libmosquitto thread; every accessor may be called from the test.
class MqttWatcher {
public:
    // TLS and login are taken from the broker's options, so the watcher connects the same way
    // clients must. The default "#" subscribes to every topic.
    explicit MqttWatcher(const MqttBroker &broker, const std::string &topic = "#")
    {
        mosquitto_lib_init();
        // A null id with clean session lets libmosquitto pick a random id. this is the userdata
        // that both callbacks cast back, so the watcher must stay at this address.
        handle_ = mosquitto_new(nullptr, true, this);
        const BrokerOptions &o = broker.Options();
        if (o.tls)
            mosquitto_tls_set(handle_, QFile::encodeName(broker.CaFile()).constData(), nullptr, nullptr, nullptr,
                              nullptr);
        if (!o.user.isEmpty())
            mosquitto_username_pw_set(handle_, o.user.toUtf8().constData(), o.password.toUtf8().constData());
        // Subscribing in the connect callback renews the subscription after every reconnect.
        // Retained messages then arrive again and raise count.
        mosquitto_connect_callback_set(handle_, [](mosquitto *m, void *self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, static_cast<MqttWatcher *>(self)->topic_.c_str(), 1);
        });
        // Runs on the libmosquitto thread, hence the lock around topics_.
        mosquitto_message_callback_set(handle_, [](mosquitto *, void *self, const mosquitto_message *m) {
            auto *watcher = static_cast<MqttWatcher *>(self);
            std::lock_guard lock(watcher->mutex_);
            Received &r = watcher->topics_[m->topic];
            r.payload = QByteArray(static_cast<const char *>(m->payload), m->payloadlen);
            r.retained = m->retain;
            ++r.count;
        });
        // Set before the loop starts, and so before the connect callback can read it.
        topic_ = topic;
        // A fixed one-second retry with no backoff brings the watcher back within about a second
        // of a broker restart.
        mosquitto_reconnect_delay_set(handle_, 1, 1, false);
        mosquitto_connect_async(handle_, "127.0.0.1", broker.Port(), 30);
        mosquitto_loop_start(handle_);
    }
    ~MqttWatcher()
    {
        // Disconnect first so that loop_stop without force can end the thread. Only then is the
        // handle destroyed, so the thread never touches a freed handle.
        mosquitto_disconnect(handle_);
        mosquitto_loop_stop(handle_, false);
        mosquitto_destroy(handle_);
    }

    // Returns a copy taken under the lock, or nullopt if the topic has had no message yet.
    std::optional<Received> Topic(const std::string &topic) const
    {
        std::lock_guard lock(mutex_);
        auto it = topics_.find(topic);
        return it == topics_.end() ? std::nullopt : std::optional<Received>(it->second);
    }
    std::map<std::string, Received> All() const
    {
        std::lock_guard lock(mutex_);
        return topics_;
    }

private:
    mosquitto *handle_ = nullptr;
    std::string topic_;
    // mutable so the const accessors can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, Received> topics_;
};

} // namespace zelvanor::test
