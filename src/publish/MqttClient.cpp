/*
 * Wraps one libmosquitto client whose network work runs only inside Loop, on the owner's thread.
 * The constructor makes the handle with this object as user data and sets the callbacks and the
 * last will. Connect starts a non-blocking connect, and Loop drives the socket and fires the
 * static callbacks, which forward to the Callbacks given. lost_ marks the connection as over,
 * whether it ended through Disconnect, a failed Loop or the library's disconnect callback, so the
 * disconnected callback runs at most once.
 */
#include "publish/MqttClient.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace zelvanor {

namespace {

constexpr int kKeepAliveSeconds = 30;

void InitialiseLibrary()
{
    static std::once_flag once;
    // call_once limits the library's global set-up to one call however many clients are made, on
    // any thread.
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

QString MqttClient::ErrorText(int rc)
{
    // MOSQ_ERR_ERRNO means the cause is in errno, which mosquitto_strerror does not describe.
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

MqttClient::MqttClient(const MqttSettings &settings, const MqttMessage &will, Callbacks callbacks)
    : settings_(settings), callbacks_(std::move(callbacks))
{
    InitialiseLibrary();
    // The object's own address is the user data that each static callback casts back, which is why
    // copying is deleted; on failure the handle stays null and Connect reports it.
    handle_ = mosquitto_new(settings_.clientId.toUtf8().constData(), true, this);
    if (handle_ == nullptr)
        return;
    mosquitto_connect_callback_set(handle_, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(handle_, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(handle_, &MqttClient::onPublish);
    // Set before any connect; the broker publishes the will only when the session ends without
    // Disconnect.
    mosquitto_will_set(handle_, will.topic.constData(), static_cast<int>(will.payload.size()), will.payload.constData(),
                       settings_.qos, will.retain);
}

MqttClient::~MqttClient()
{
    if (handle_ != nullptr)
        mosquitto_destroy(handle_);
}

bool MqttClient::Connect(QString &why)
{
    if (handle_ == nullptr) {
        why = QStringLiteral("no MQTT client could be made");
        return false;
    }
    if (settings_.tls) {
        const int rc =
            mosquitto_tls_set(handle_, settings_.caFile.toLocal8Bit().constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            why = QStringLiteral("CA file %1: %2").arg(settings_.caFile, ErrorText(rc));
            return false;
        }
    }
    if (!settings_.user.isEmpty())
        mosquitto_username_pw_set(handle_, settings_.user.toUtf8().constData(),
                                  settings_.password.toUtf8().constData());
    // Returns once connecting has begun; the broker's answer arrives later through onConnect
    // during Loop.
    const int rc =
        mosquitto_connect_async(handle_, settings_.host.toUtf8().constData(), settings_.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        why = ErrorText(rc);
        return false;
    }
    return true;
}

bool MqttClient::Loop(int timeoutMs)
{
    if (lost_)
        return false;
    // At most one packet is handled per call; any error ends this client for good, since a lost
    // connection is not resumed.
    const int rc = mosquitto_loop(handle_, timeoutMs, 1);
    if (rc != MOSQ_ERR_SUCCESS && !lost_)
        lose(ErrorText(rc));
    return !lost_;
}

bool MqttClient::Publish(const MqttMessage &message, int qos, QString &why)
{
    const int rc =
        mosquitto_publish(handle_, nullptr, message.topic.constData(), static_cast<int>(message.payload.size()),
                          message.payload.constData(), qos, message.retain);
    if (rc == MOSQ_ERR_SUCCESS)
        return true;
    why = ErrorText(rc);
    return false;
}

void MqttClient::Disconnect()
{
    // lost_ is set even when the connection is already gone, so a later onDisconnect returns early
    // and Loop returns false without calling the library.
    if (!lost_)
        mosquitto_disconnect(handle_);
    lost_ = true;
}

void MqttClient::lose(const QString &why)
{
    // Set before the callback runs, so a second report of the same loss from onDisconnect is
    // dropped.
    lost_ = true;
    if (callbacks_.disconnected)
        callbacks_.disconnected(why);
}

void MqttClient::onConnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    // A refused connection's code becomes the library's text for it; an accepted one gives an
    // empty reason.
    const QString why = rc == 0 ? QString() : QString::fromUtf8(mosquitto_connack_string(rc));
    if (client->callbacks_.connected)
        client->callbacks_.connected(rc, why);
}

void MqttClient::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    if (client->lost_)
        return;
    // rc 0 means the client asked for the disconnect; any other value means the connection was
    // lost.
    client->lose(rc == 0 ? QStringLiteral("disconnected") : QStringLiteral("connection lost"));
}

void MqttClient::onPublish(mosquitto *, void *self, int)
{
    auto *client = static_cast<MqttClient *>(self);
    if (client->callbacks_.published)
        client->callbacks_.published();
}

} // namespace zelvanor
