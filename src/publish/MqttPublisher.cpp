/*
 * Runs a thread of its own that takes the snapshots handed over by OfferSnapshot, turns them into
 * retained state messages with MqttMessageBuilder and sends them through an MqttClient. The
 * owner's threads and the publisher thread share only stop_, pending_, the pending counts and
 * status_, under mutex_; every other member is touched by the publisher thread alone. Each pass of
 * run() takes the waiting snapshots, folds them into the module table and the bounded queue, and
 * starts a connection attempt when one is due. On a connected client it then says "online", brings
 * discovery up to date and flushes states before letting the library loop. A failure anywhere only
 * marks the client to be dropped and schedules a new attempt; the client is destroyed at the end
 * of the pass.
 */
#include "publish/MqttPublisher.h"

#include "publish/MqttClient.h"

#include <QLoggingCategory>

#include <algorithm>
#include <set>

namespace zelvanor {

Q_LOGGING_CATEGORY(lcMqtt, "zelvanor.mqtt", QtInfoMsg)

namespace {

constexpr int kLoopMs = 100;             // longest wait in the library; new snapshots wait no longer
// Bounds outstanding_ only in flushQueue: status, discovery, availability and removal messages go
// out through publishNow whatever the window.
constexpr int kWindow = 200;             // messages handed to the library and not yet gone out
// A fifth untaken snapshot pushes out the oldest, whose states move from pendingStates_ to
// pendingDropped_.
constexpr std::size_t kPendingLimit = 4; // snapshots the thread has not taken yet
constexpr auto kConnectTimeout = std::chrono::seconds(20);
constexpr auto kGoodbyeWait = std::chrono::seconds(2);

// The number of state messages the snapshot becomes: 3 modules, 2 set values and 1 loop count 6.
std::uint64_t StateCount(const BuildingSnapshot &s)
{
    return s.modules.size() + s.setValues.size() + s.loops.size();
}

} // namespace

MqttPublisher::MqttPublisher(MqttSettings settings, QObject *parent)
    : QObject(parent), settings_(std::move(settings)), builder_(settings_.baseTopic, settings_.discoveryPrefix),
      backoff_(settings_.reconnectMin), jitter_(static_cast<unsigned>(qHash(settings_.clientId)))
{
    // Without a thread (disabled or refused) this first status is the one Status() keeps
    // returning.
    status_.broker = QStringLiteral("%1:%2").arg(settings_.host).arg(settings_.port);
    if (!settings_.enabled) {
        status_.state = MqttState::Off;
    } else if (!settings_.refusal.isEmpty()) {
        status_.state = MqttState::Refused;
        status_.message = settings_.refusal;
    } else {
        status_.state = MqttState::Connecting;
    }
}

MqttPublisher::~MqttPublisher()
{
    // run() uses this object, so the thread must be joined before the members go; a joinable
    // std::thread would also terminate the program when destroyed.
    Stop();
}

void MqttPublisher::Start()
{
    // A second Start while the thread runs does nothing.
    if (thread_.joinable() || !settings_.enabled || !settings_.refusal.isEmpty())
        return;
    {
        std::lock_guard lock(mutex_);
        // Cleared so that a publisher stopped earlier can run again.
        stop_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void MqttPublisher::Stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // With a client the thread is not waiting on wake_; it sees stop_ after its current Loop, at
    // most kLoopMs later.
    wake_.notify_all();
    thread_.join();
}

void MqttPublisher::OfferSnapshot(BuildingSnapshot snapshot)
{
    // Without a running thread the snapshot is discarded and counted nowhere.
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        pendingStates_ += StateCount(snapshot);
        pending_.push_back(std::move(snapshot));
        while (pending_.size() > kPendingLimit) {
            const std::uint64_t lost = StateCount(pending_.front());
            pendingStates_ -= lost;
            pendingDropped_ += lost;
            pending_.pop_front();
        }
    }
    wake_.notify_all();
}

MqttStatus MqttPublisher::Status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

void MqttPublisher::say(MqttState state, const QString &message)
{
    MqttStatus now;
    {
        std::lock_guard lock(mutex_);
        const MqttStatus before = status_;
        status_.state = state;
        status_.message = message;
        // The time left until nextAttempt_, meaningful only while Waiting.
        status_.retryIn = state == MqttState::Waiting ? nextAttempt_ - Clock::now() : Clock::duration();
        status_.sent = sent_;
        // Both kinds of loss: states pushed out of queue_ and snapshots the thread never took.
        status_.dropped = dropped_ + pendingDropped_;
        status_.queued = queue_.size() + pendingStates_;
        // The counts alone change with every message: they are told with the next change
        // that the operator sees, and Status() has them at any time.
        if (before.state == status_.state && before.message == status_.message && before.dropped == status_.dropped)
            return;
        now = status_;
    }
    // A plain Connected is emitted but not logged.
    if (state != MqttState::Connected || !message.isEmpty())
        qCInfo(lcMqtt).noquote() << MqttStatusText(now);
    emit statusChanged(now);
}

void MqttPublisher::run()
{
    // The first attempt is due at once, so the first wait returns without sleeping.
    nextAttempt_ = Clock::now();
    while (true) {
        std::deque<BuildingSnapshot> taken;
        {
            std::unique_lock lock(mutex_);
            // Only without a client: with one, the library's Loop at the end of the pass is the
            // wait, so new snapshots are taken within kLoopMs.
            if (!client_) {
                wake_.wait_until(lock, nextAttempt_, [this] { return stop_ || !pending_.empty(); });
            }
            if (stop_)
                break;
            taken.swap(pending_);
            // Their states are about to be counted in queue_ by absorb.
            pendingStates_ = 0;
        }
        for (BuildingSnapshot &snapshot : taken)
            absorb(std::move(snapshot));
        // Snapshots are absorbed first, so states offered while disconnected are queued before the
        // attempt.
        if (!client_ && Clock::now() >= nextAttempt_)
            beginAttempt();
        if (client_) {
            // Set by onConnected inside the library's callback and published here, after it has
            // returned.
            if (connected_ && onlineDue_) {
                onlineDue_ = false;
                publishNow({builder_.StatusTopic(), MqttMessageBuilder::Online(), true});
            }
            if (connected_ && discoveryDue_) {
                discoveryDue_ = false;
                synchroniseDiscovery();
            }
            if (connected_)
                flushQueue();
            client_->Loop(kLoopMs);
            // No connect callback within 20 s of the attempt: it is given up. dropClient_ keeps an
            // already failed attempt from being retried twice.
            if (!connected_ && !dropClient_ && Clock::now() - attemptStarted_ > kConnectTimeout)
                retryLater(QStringLiteral("no answer from the broker"));
        }
        if (dropClient_) {
            // Destroyed only here, outside every library call, because retryLater can run from
            // within the client's own callbacks.
            client_.reset();
            connected_ = false;
            dropClient_ = false;
        }
        // Refreshes the counts; say emits only when the state, the message or the dropped count
        // changed.
        say(status_.state, status_.message); // the counts
    }
    shutDown();
}

void MqttPublisher::shutDown()
{
    if (client_ && connected_) {
        // A clean goodbye: the broker would not send the will after a DISCONNECT.
        publishNow({builder_.StatusTopic(), MqttMessageBuilder::Offline(), true});
        const auto end = Clock::now() + kGoodbyeWait;
        // Waits up to 2 s for the publish acknowledgements counted by the published callback, or
        // until the connection fails.
        while (outstanding_ > 0 && !dropClient_ && Clock::now() < end)
            client_->Loop(kLoopMs);
        // Set before Disconnect so that the disconnected callback does not schedule a retry.
        dropClient_ = true; // the disconnection that follows is ours
        client_->Disconnect();
    }
    client_.reset();
    connected_ = false;
}

void MqttPublisher::beginAttempt()
{
    MqttClient::Callbacks callbacks;
    callbacks.connected = [this](int rc, const QString &why) { onConnected(rc, why); };
    callbacks.disconnected = [this](const QString &why) {
        if (!dropClient_)
            retryLater(why);
    };
    callbacks.published = [this] { outstanding_ = std::max(0, outstanding_ - 1); };
    client_ = std::make_unique<MqttClient>(
        settings_, MqttMessage{builder_.StatusTopic(), MqttMessageBuilder::Offline(), true}, std::move(callbacks));
    // A new client starts with nothing in flight; acknowledgements of the old one never come.
    outstanding_ = 0;
    attemptStarted_ = Clock::now();
    say(MqttState::Connecting);
    QString why;
    if (!client_->Connect(why))
        retryLater(why);
}

void MqttPublisher::retryLater(const QString &why)
{
    dropClient_ = true;
    connected_ = false;
    // A little jitter, so that a fleet of buildings does not return to a restarted broker
    // in step.
    std::uniform_real_distribution<double> spread(0.8, 1.2);
    // With backoff_ 1000 ms the wait is 800 to 1200 ms; the pause then grows 2000, 4000 ms and so
    // on up to reconnectMax.
    const auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(backoff_.count() * spread(jitter_)));
    nextAttempt_ = Clock::now() + wait;
    say(MqttState::Waiting, why);
    // Doubled after the wait is drawn, so the first retry uses reconnectMin.
    backoff_ = std::min(backoff_ * 2, settings_.reconnectMax);
}

void MqttPublisher::onConnected(int rc, const QString &why)
{
    if (rc != 0) {
        retryLater(why);
        return;
    }
    connected_ = true;
    backoff_ = settings_.reconnectMin;
    // Forgotten so that the first synchronisation on this connection sends every config and
    // availability again.
    sentKeys_.clear();
    sentAvailability_.clear();
    discoveryDue_ = true;
    // Published after the library's callback has returned: it holds its own locks here.
    onlineDue_ = true;
    say(MqttState::Connected);
}

void MqttPublisher::absorb(BuildingSnapshot snapshot)
{
    std::set<std::uint16_t> present;
    for (const ModuleSnapshot &m : snapshot.modules) {
        present.insert(m.serial);
        // A module that comes back before its removal went out is not emptied.
        leaving_.erase(std::remove_if(leaving_.begin(), leaving_.end(),
                                      [&](const ModuleSnapshot &l) { return l.serial == m.serial; }),
                       leaving_.end());
    }
    // Modules missing from the snapshot are queued for removal, and their sent records forgotten
    // so that a later return sends everything again.
    for (auto it = modules_.begin(); it != modules_.end();) {
        if (present.count(it->first) == 0) {
            leaving_.push_back(std::move(it->second));
            sentKeys_.erase(it->first);
            sentAvailability_.erase(it->first);
            it = modules_.erase(it);
        } else {
            ++it;
        }
    }
    // Built before the modules are moved out of the snapshot into modules_, which would leave
    // StateMessages with emptied modules.
    enqueue(builder_.StateMessages(snapshot));
    for (ModuleSnapshot &m : snapshot.modules)
        modules_[m.serial] = std::move(m);
    // Set on every snapshot, as availability may change with any read; synchroniseDiscovery sends
    // only what changed.
    discoveryDue_ = true;
}

void MqttPublisher::enqueue(std::vector<MqttMessage> states)
{
    for (MqttMessage &m : states)
        queue_.push_back(std::move(m));
    // With a limit of 20000 and 20005 queued, the 5 oldest go and dropped_ grows by 5.
    while (queue_.size() > static_cast<std::size_t>(settings_.queueLimit)) {
        queue_.pop_front();
        ++dropped_;
    }
}

void MqttPublisher::synchroniseDiscovery()
{
    // Configs go out before the states that refer to them; an emptied retained message
    // removes the entity from Home Assistant.
    for (const ModuleSnapshot &m : leaving_) {
        for (const MqttMessage &removal : builder_.Removal(m))
            publishNow(removal);
    }
    leaving_.clear();
    for (const auto &[serial, module] : modules_) {
        const QByteArray key = MqttMessageBuilder::DiscoveryKey(module);
        // Configs go again only when none were sent on this connection or the module's discovery
        // key changed.
        if (auto sent = sentKeys_.find(serial); sent == sentKeys_.end() || sent->second != key) {
            for (const MqttMessage &config : builder_.DiscoveryConfigs(module))
                publishNow(config);
            sentKeys_[serial] = key;
        }
        const MqttMessage availability = builder_.ModuleAvailability(module);
        if (auto sent = sentAvailability_.find(serial);
            sent == sentAvailability_.end() || sent->second != availability.payload) {
            publishNow(availability);
            sentAvailability_[serial] = availability.payload;
        }
    }
}

void MqttPublisher::flushQueue()
{
    while (connected_ && !dropClient_ && !queue_.empty() && outstanding_ < kWindow) {
        publishNow(queue_.front());
        // A failed publish leaves the message at the front, to go first on the next connection; it
        // is not counted as sent.
        if (dropClient_)
            return;
        queue_.pop_front();
        ++sent_;
    }
}

void MqttPublisher::publishNow(const MqttMessage &message)
{
    QString why;
    // Counted before the call and taken back when the library refuses the message.
    ++outstanding_;
    if (!client_->Publish(message, settings_.qos, why)) {
        outstanding_ = std::max(0, outstanding_ - 1);
        retryLater(why);
    }
}

} // namespace zelvanor
