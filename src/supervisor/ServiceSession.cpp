#include "supervisor/ServiceSession.h"

#include <chrono>

namespace zelvanor {

namespace {
// How often the worker looks whether the cycle has ended before it takes the port.
constexpr auto kCycleCheckStep = std::chrono::milliseconds(100);
} // namespace

bool ServiceSession::Context::Cancelled() const
{
    return session_.cancel_.load();
}

bool ServiceSession::Context::Pause(BusPacing::Duration d) const
{
    std::unique_lock lock(session_.mutex_);
    return !session_.wake_.wait_for(lock, d, [this] { return session_.cancel_.load() || session_.ending_; });
}

ServiceSession::ServiceSession(SystemModel &system) : system_(system) {}

ServiceSession::~ServiceSession()
{
    End();
}

void ServiceSession::Begin(PortReport report)
{
    if (worker_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        ending_ = false;
        jobs_.clear();
    }
    cancel_ = false;
    worker_ = std::thread([this, report = std::move(report)] { run(report); });
}

void ServiceSession::Post(Job job)
{
    std::lock_guard lock(mutex_);
    // A cancel asked for before this job belongs to the job before it.
    cancel_ = false;
    jobs_.push_back(std::move(job));
    wake_.notify_all();
}

void ServiceSession::Cancel()
{
    std::lock_guard lock(mutex_);
    cancel_ = true;
    wake_.notify_all();
}

void ServiceSession::End()
{
    if (!worker_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        cancel_ = true;
        jobs_.clear();
        wake_.notify_all();
    }
    worker_.join();
}

void ServiceSession::run(const PortReport &report)
{
    // The system was stopped before the session began; a cycle already under way ends first.
    {
        std::unique_lock lock(mutex_);
        while (system_.CycleBusy() && !ending_)
            wake_.wait_for(lock, kCycleCheckStep);
        if (ending_)
            return;
    }
    // The port belongs to this thread from here to the end of the session.
    SystemModel::PortSession port(system_);
    if (report)
        report(port.IsOpen(), port.IsOpen() ? QString()
                                            : QStringLiteral("port %1 did not open: %2")
                                                  .arg(system_.PortName(), system_.LastPortOpenResult().message));
    Context context(system_, *this);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
            if (ending_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(context);
    }
}

} // namespace zelvanor
