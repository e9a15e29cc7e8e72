// CycleThread: the communication thread. Once per due cycle it writes every output,
// reads every module, runs the regulation pass and the other steps that later parts
// hook in, and reports its progress to observers through queued signals. It never
// touches a widget. Control calls (Start, SetCycleDue, Terminate) come from any thread.
#pragma once

#include "system/CycleStep.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace zelvanor {

class SystemModel;

// The steps of a cycle that belong to other parts of the program. Each runs on the
// communication thread; an empty one is skipped.
struct CycleHooks {
    std::function<void()> runLoops;             // step "E": the regulation pass
    std::function<void()> refreshCurrentValues; // step "P"
    std::function<bool()> logEnabled;           // LogEnable
    std::function<void()> appendLogRecord;      // after "P" when logging is on
    std::function<void()> showFailureCounts;    // after the port is closed
};

class CycleThread : public QObject {
    Q_OBJECT
public:
    explicit CycleThread(SystemModel &system, CycleHooks hooks = {}, QObject *parent = nullptr);
    ~CycleThread() override;

    // Starts the thread (created idle; the first Start resumes it). Idempotent.
    void Start();
    // Marks a cycle as due; a cycle already running finishes first, ticks coalesce.
    void SetCycleDue();
    bool CycleDue() const { return cycleDue_.load(); }
    // Ends the loop after the cycle in progress and waits for the thread.
    void Terminate();

    std::uint32_t UptimeCount() const { return uptime_.load(); }
    std::uint32_t ConnectCount() const { return connects_.load(); }
    std::uint32_t CompletedCycles() const { return completed_.load(); }
    // Intact answers with too few words (failed reads): in the last cycle and since start.
    std::uint32_t LastCycleShortAnswers() const { return lastCycleShortAnswers_.load(); }
    std::uint32_t ShortAnswerCount() const { return shortAnswers_.load(); }
    // Replaces the hooks; only while no cycle runs (before Start or between cycles).
    void SetHooks(CycleHooks hooks);

signals:
    void stepReached(zelvanor::CycleStep step);
    void uptimeChanged(quint32 count);
    void connectsChanged(quint32 count);
    void valuesRefreshed();
    void failureCountsChanged();
    void cycleFinished();

private:
    void execute();
    void runCycle();
    void status(CycleStep step);

    SystemModel &system_;
    std::mutex hooksMutex_;
    CycleHooks hooks_;
    std::thread thread_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<bool> cycleDue_{false};
    std::atomic<bool> terminate_{false};
    std::atomic<std::uint32_t> uptime_{0};
    std::atomic<std::uint32_t> connects_{0};
    std::atomic<std::uint32_t> completed_{0};
    std::atomic<std::uint32_t> lastCycleShortAnswers_{0};
    std::atomic<std::uint32_t> shortAnswers_{0};
};

} // namespace zelvanor
