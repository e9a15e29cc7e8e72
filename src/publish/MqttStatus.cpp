/*
 * Turns a publisher status into one line of status text. Off and Refused return at once. The other
 * states name the broker and, when any states were dropped, append their count.
 */
#include "publish/MqttStatus.h"

namespace zelvanor {

QString MqttStatusText(const MqttStatus &status)
{
    QString text;
    switch (status.state) {
    case MqttState::Off:
        return QStringLiteral("MQTT: off");
    case MqttState::Refused:
        return QStringLiteral("MQTT: not publishing: ") + status.message;
    case MqttState::Connecting:
        text = QStringLiteral("MQTT: connecting to %1").arg(status.broker);
        break;
    case MqttState::Connected:
        text = QStringLiteral("MQTT: connected to %1").arg(status.broker);
        break;
    case MqttState::Waiting:
        // Waiting shows the retry delay in seconds with one decimal, e.g. a retryIn of 2500 ms
        // gives "2.5 s".
        text = QStringLiteral("MQTT: no connection to %1 (%2), next attempt in %3 s")
                   .arg(status.broker, status.message)
                   .arg(std::chrono::duration<double>(status.retryIn).count(), 0, 'f', 1);
        break;
    }
    if (status.dropped > 0)
        text += QStringLiteral(", %1 states dropped").arg(status.dropped);
    return text;
}

} // namespace zelvanor
