// MqttPublisher: sends the building's states after every cycle to an MQTT broker, with Home
// Assistant discovery, on a thread of its own. The cycle only hands over a snapshot and never
// waits: a broker that is down or slow costs it nothing. States wait in a bounded queue (the
// oldest are dropped and counted), the connection is made again with a growing pause, and
// the program's availability topic carries "offline" as its last will. Nothing it receives
// changes the building. Start, Stop and Status from the owner's thread; OfferSnapshot from
// any thread; statusChanged is emitted on the publisher's thread (connect with a receiver
// object so that it is queued to that object's thread).
#pragma once

#include "publish/BuildingSnapshot.h"
#include "publish/MqttMessage.h"
#include "publish/MqttMessageBuilder.h"
#include "publish/MqttSettings.h"
#include "publish/MqttStatus.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace zelvanor {

class MqttClient;

class MqttPublisher : public QObject {
    Q_OBJECT
public:
    explicit MqttPublisher(MqttSettings settings, QObject *parent = nullptr);
    ~MqttPublisher() override;

    bool Enabled() const { return settings_.enabled; }
    const MqttSettings &Settings() const { return settings_; }
    // Starts the thread when publishing is enabled and allowed; the status says why not.
    void Start();
    // Says "offline" to the broker (waiting a moment for it to go out), disconnects and ends
    // the thread. Idempotent.
    void Stop();
    // The states of one cycle. Returns at once; while the publisher still works on earlier
    // cycles they wait with their states counted in the queue.
    void OfferSnapshot(BuildingSnapshot snapshot);
    MqttStatus Status() const;

signals:
    void statusChanged(const zelvanor::MqttStatus &status);

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void absorb(BuildingSnapshot snapshot);
    void enqueue(std::vector<MqttMessage> states);
    void beginAttempt();
    void retryLater(const QString &why);
    void onConnected(int rc, const QString &why);
    void synchroniseDiscovery();
    void flushQueue();
    void publishNow(const MqttMessage &message);
    void say(MqttState state, const QString &message = {});
    void shutDown();

    MqttSettings settings_;
    MqttMessageBuilder builder_;

    mutable std::mutex mutex_; // guards the members down to thread_
    std::condition_variable wake_;
    bool stop_ = false;
    std::deque<BuildingSnapshot> pending_;
    std::uint64_t pendingStates_ = 0;
    std::uint64_t pendingDropped_ = 0; // states of snapshots the thread never took
    MqttStatus status_;
    std::thread thread_;

    // The publisher thread's own.
    std::unique_ptr<MqttClient> client_;
    bool connected_ = false;
    bool dropClient_ = false;
    Clock::time_point attemptStarted_{};
    Clock::time_point nextAttempt_{};
    std::chrono::milliseconds backoff_{};
    std::minstd_rand jitter_;
    std::deque<MqttMessage> queue_;
    std::uint64_t dropped_ = 0;
    std::uint64_t sent_ = 0;
    int outstanding_ = 0;                             // handed to the library, not yet gone out
    bool onlineDue_ = false;                          // "online" is still to be said
    bool discoveryDue_ = false;                       // the table changed or the connection is new
    std::map<std::uint16_t, ModuleSnapshot> modules_; // the table as the last snapshot had it
    std::map<std::uint16_t, QByteArray> sentKeys_;    // discovery sent on this connection
    std::map<std::uint16_t, QByteArray> sentAvailability_;
    std::vector<ModuleSnapshot> leaving_; // modules whose retained messages are still to be emptied
};

} // namespace zelvanor
