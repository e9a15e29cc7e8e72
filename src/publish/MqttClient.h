// MqttClient: one connection to a broker on libmosquitto, driven by its owner's thread (no
// thread of the library's): connect without blocking, run the network a little at a time,
// publish. Callbacks run inside Loop on the caller's thread. One thread uses an instance; a
// lost connection is not resumed: the owner makes a new client.
#pragma once

#include "publish/MqttMessage.h"
#include "publish/MqttSettings.h"

#include <QString>

#include <functional>

struct mosquitto;

namespace zelvanor {

class MqttClient {
public:
    struct Callbacks {
        std::function<void(int rc, const QString &why)> connected; // rc 0: accepted
        std::function<void(const QString &why)> disconnected;
        std::function<void()> published; // one message left for the broker (QoS 0) or was acknowledged
    };

    MqttClient(const MqttSettings &settings, const MqttMessage &will, Callbacks callbacks);
    ~MqttClient();
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Starts the connection; false with a message when it could not even begin (bad TLS
    // file, unknown host name). Resolving the host name may block.
    bool Connect(QString &why);
    // Reads, writes and keeps the connection alive, waiting up to timeout for the socket;
    // false once the connection is gone (the disconnected callback has run).
    bool Loop(int timeoutMs);
    bool Publish(const MqttMessage &message, int qos, QString &why);
    // Ends the session cleanly: the broker does not send the last will.
    void Disconnect();

    static QString ErrorText(int rc);

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onPublish(mosquitto *, void *self, int mid);
    void lose(const QString &why);

    MqttSettings settings_;
    Callbacks callbacks_;
    mosquitto *handle_ = nullptr;
    bool lost_ = false; // the disconnected callback has run
};

} // namespace zelvanor
