/*
 * Runs the communication cycle on its own std::thread. Start launches a loop that waits up to half
 * a second at a time for SetCycleDue or Terminate, and reports Idle while no cycle is due. Each
 * due cycle copies the hooks under their mutex, holds the bus lock from start to finish, and
 * writes and reads the devices through a port session. The loop, refresh and log hooks run only
 * when that exchange took place. The thread keeps the uptime, connect and short-answer counters
 * itself and emits their signals from the cycle thread; Terminate, also called by the destructor,
 * sets the flag, wakes the wait and joins.
 */
#include "system/CycleThread.h"

#include "system/SystemModel.h"

#include <QEventLoop>
#include <QLoggingCategory>

#include <chrono>

namespace zelvanor {

Q_LOGGING_CATEGORY(lcCycle, "zelvanor.cycle", QtInfoMsg)

namespace {
// Upper bound on one idle wait. Each timeout loops back, so Idle is emitted again about every half
// second while nothing is due.
constexpr auto kIdlePoll = std::chrono::milliseconds(500);
}

CycleThread::CycleThread(SystemModel &system, CycleHooks hooks, QObject *parent)
    : QObject(parent), system_(system), hooks_(std::move(hooks))
{
}

CycleThread::~CycleThread()
{
    Terminate();
}

void CycleThread::SetHooks(CycleHooks hooks)
{
    std::lock_guard lock(hooksMutex_);
    hooks_ = std::move(hooks);
}

void CycleThread::Start()
{
    // A second Start while the thread is still joinable does nothing. After Terminate has joined,
    // Start can launch a new thread and clears terminate_ first.
    if (thread_.joinable())
        return;
    terminate_ = false;
    // A std::thread rather than a QThread: its join is one ThreadSanitizer can see.
    thread_ = std::thread([this] {
        // The serial port opened in this thread wants an event dispatcher here.
        QEventLoop dispatcher;
        execute();
    });
}

void CycleThread::SetCycleDue()
{
    {
        // The flag is set under wakeMutex_ so the waiting thread cannot miss it between checking
        // the predicate and starting to wait.
        std::lock_guard lock(wakeMutex_);
        cycleDue_ = true;
    }
    wake_.notify_all();
}

void CycleThread::Terminate()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(wakeMutex_);
        terminate_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void CycleThread::status(CycleStep step)
{
    emit stepReached(step);
}

void CycleThread::execute()
{
    while (!terminate_) {
        {
            std::unique_lock lock(wakeMutex_);
            if (!cycleDue_) {
                // The mutex is released around the Idle emission so connected slots do not run
                // while wakeMutex_ is held.
                lock.unlock();
                status(CycleStep::Idle);
                lock.lock();
                wake_.wait_for(lock, kIdlePoll, [this] { return cycleDue_.load() || terminate_.load(); });
                continue;
            }
        }
        runCycle();
    }
}

void CycleThread::runCycle()
{
    // Copying the hooks lets SetHooks replace them during a cycle without affecting the cycle
    // already running.
    CycleHooks hooks;
    {
        std::lock_guard lock(hooksMutex_);
        hooks = hooks_;
    }
    // The cycle owns the bus from its first step to its last.
    auto bus = system_.BusLock();
    system_.SetCycleBusy(true);
    // Cleared only once the bus is held. A SetCycleDue that arrives during this cycle sets the
    // flag again, and the next cycle follows straight after.
    cycleDue_ = false;
    status(CycleStep::Started);
    emit uptimeChanged(++uptime_);

    std::uint32_t shortAnswers = 0;
    bool exchanged = false;
    {
        // The session ends with this block, before PortClosed is reported and before any hook
        // runs.
        SystemModel::PortSession port(system_);
        if (port.IsOpen()) {
            system_.WriteDevices();
            status(CycleStep::Written);
            system_.ReadDevices();
            shortAnswers = static_cast<std::uint32_t>(system_.LastReadSummary().shortAnswers.size());
            status(CycleStep::Read);
            exchanged = true;
        } else {
            qCDebug(lcCycle).noquote() << "port" << system_.PortName()
                                       << "did not open:" << system_.LastPortOpenResult().message;
        }
    }
    // When the port did not open, the loops, refresh and log are skipped, but the counters still
    // advance and connects counts the cycle.
    if (exchanged) {
        status(CycleStep::PortClosed);
        if (hooks.runLoops)
            hooks.runLoops();
        status(CycleStep::LoopsRun);
        if (hooks.refreshCurrentValues)
            hooks.refreshCurrentValues();
        emit valuesRefreshed();
        status(CycleStep::ValuesRefreshed);
        // A record is appended only when both hooks are set and logEnabled returns true.
        if (hooks.appendLogRecord && hooks.logEnabled && hooks.logEnabled())
            hooks.appendLogRecord();
    }
    // The last-cycle figure is replaced and the running total accumulates; a cycle whose port
    // failed adds 0.
    lastCycleShortAnswers_ = shortAnswers;
    shortAnswers_ += shortAnswers;
    if (hooks.showFailureCounts)
        hooks.showFailureCounts();
    emit failureCountsChanged();
    emit connectsChanged(++connects_);
    status(CycleStep::Finished);
    ++completed_;
    // The busy flag is cleared and the bus released before cycleFinished, so slots of that signal
    // can take the bus.
    system_.SetCycleBusy(false);
    bus.unlock();
    emit cycleFinished();
}

} // namespace zelvanor
