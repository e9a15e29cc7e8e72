#include "fault/MailQueue.h"

#include <utility>

#ifndef Q_OS_WIN
#include <csignal>
#include <pthread.h>
#endif

namespace zelvanor {

MailQueue::MailQueue()
{
    thread_ = std::thread([this] { run(); });
}

MailQueue::~MailQueue()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t MailQueue::Post(MailKind kind, MailServer server, MailMessage message, QDateTime time)
{
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = nextTicket_++;
        jobs_.push_back({kind, std::move(server), std::move(message), std::move(time), ticket});
    }
    wake_.notify_one();
    return ticket;
}

std::vector<MailOutcome> MailQueue::TakeFinished()
{
    std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
}

void MailQueue::run()
{
#ifndef Q_OS_WIN
    // A write to a connection the server has dropped (the TLS layer writes without
    // MSG_NOSIGNAL) fails with EPIPE on this thread instead of ending the program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
    const Mailer mailer;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (stop_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        MailOutcome outcome;
        outcome.kind = job.kind;
        outcome.time = job.time;
        outcome.body = job.message.body;
        outcome.ticket = job.ticket;
        outcome.result = mailer.Send(job.server, job.message, &stop_);
        {
            std::lock_guard lock(mutex_);
            done_.push_back(std::move(outcome));
        }
        // The outcome itself goes through the mutex, which the thread checker can see.
        emit finished();
    }
}

} // namespace zelvanor
