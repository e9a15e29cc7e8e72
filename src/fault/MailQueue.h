// MailQueue: sends mails one after another on a thread of its own, so that a slow or silent
// server never blocks the caller. Post and TakeFinished from any thread; `finished` is emitted
// on the sending thread, so connect it queued to the thread that takes the outcomes.
#pragma once

#include "fault/Mailer.h"

#include <QDateTime>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zelvanor {

enum class MailKind { Fault, Recovery, Test };

// One finished mail: what it was, when it was started and how it ended.
struct MailOutcome {
    MailKind kind = MailKind::Test;
    QDateTime time;
    MailResult result;
    QStringList body;
    std::uint64_t ticket = 0;
};

class MailQueue : public QObject {
    Q_OBJECT
public:
    MailQueue();
    // Cancels the mail in progress, drops the waiting ones and waits for the thread.
    ~MailQueue() override;
    MailQueue(const MailQueue &) = delete;
    MailQueue &operator=(const MailQueue &) = delete;

    // Queues a mail; returns its ticket, which its outcome carries.
    std::uint64_t Post(MailKind kind, MailServer server, MailMessage message, QDateTime time);
    // The outcomes of the mails finished since the last call, oldest first.
    std::vector<MailOutcome> TakeFinished();

signals:
    // A mail has finished; its outcome waits in TakeFinished.
    void finished();

private:
    struct Job {
        MailKind kind = MailKind::Test;
        MailServer server;
        MailMessage message;
        QDateTime time;
        std::uint64_t ticket = 0;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<MailOutcome> done_;
    std::uint64_t nextTicket_ = 1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace zelvanor
