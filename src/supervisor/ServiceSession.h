// ServiceSession: the service tool's hold on the bus. A worker thread waits for a running
// cycle to end, takes the port (opens it and keeps it for the session), runs the service
// commands one after another and gives the port back when the session ends. Begin, Post,
// Cancel and End are for the one thread that owns the session (the GUI thread); jobs and
// the port report run on the worker, so they hand their results on by queuing only.
#pragma once

#include "system/SystemModel.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zelvanor {

class ServiceSession {
public:
    // What a job may use on the worker.
    class Context {
    public:
        SystemModel &system;
        const BusPacing &pacing;
        // True once the job has been asked to stop (Cancel, or the session ending).
        bool Cancelled() const;
        const std::atomic<bool> *CancelFlag() const { return &session_.cancel_; }
        // Waits d, or less when the job is cancelled meanwhile; false then.
        bool Pause(BusPacing::Duration d) const;

    private:
        friend class ServiceSession;
        Context(SystemModel &s, ServiceSession &session) : system(s), pacing(s.Pacing()), session_(session) {}
        ServiceSession &session_;
    };
    using Job = std::function<void(Context &)>;
    // Told once, on the worker, when the port has been taken: opened, or why not.
    using PortReport = std::function<void(bool opened, const QString &message)>;

    explicit ServiceSession(SystemModel &system);
    ~ServiceSession();
    ServiceSession(const ServiceSession &) = delete;
    ServiceSession &operator=(const ServiceSession &) = delete;

    // Starts the worker; a session already begun is left as it is.
    void Begin(PortReport report);
    // Queues a job; it runs once the port has been taken (opened or not: a job whose
    // port did not open gets no answers, as on a silent bus).
    void Post(Job job);
    // Asks the job running now to stop at its next check.
    void Cancel();
    // Cancels the running job, drops queued ones, gives the port back and ends the worker.
    void End();
    bool Active() const { return worker_.joinable(); }
    // The device table the service tool edits between its bus jobs; main thread (the
    // model's own locks keep it apart from the worker).
    SystemModel &Model() { return system_; }

private:
    void run(const PortReport &report);

    SystemModel &system_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_; // guarded by mutex_
    bool ending_ = false;  // guarded by mutex_
    std::atomic<bool> cancel_{false};
};

} // namespace zelvanor
