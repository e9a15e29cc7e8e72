// SimPtyServer: serves a SimBuilding on a fresh pseudo-terminal from a background thread,
// so the program's serial link can open the slave side like any port. Start and Stop
// from one owning thread; the building may be used by others meanwhile.
#pragma once

#include "sim/SimBuilding.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <thread>

namespace zelvanor {

class SimPtyServer {
public:
    explicit SimPtyServer(SimBuilding &building);
    ~SimPtyServer();
    SimPtyServer(const SimPtyServer &) = delete;
    SimPtyServer &operator=(const SimPtyServer &) = delete;

    // Opens the pseudo-terminal and starts serving; false (see LastError) when the
    // system gives no pseudo-terminal or the server runs already.
    bool Start();
    // Stops the thread and closes both sides; the slave path is gone afterwards.
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }
    // The device the program opens, e.g. /dev/pts/7; empty before Start.
    QString SlavePath() const { return slavePath_; }
    QString LastError() const { return lastError_; }
    // Bytes put on the bus so far, so a test can wait for an answer to be out before it
    // reads (the master's fixed pause alone is no guarantee on a loaded machine).
    std::uint64_t BytesWritten() const { return bytesWritten_; }
    // Late answers dropped because the master started a frame before they were due.
    std::uint64_t AnswersDropped() const { return answersDropped_; }

private:
    void serve();
    void writeToBus(const std::vector<std::uint8_t> &bytes);

    SimBuilding &building_;
    int masterFd_ = -1;
    // Held for the server's whole life: while no one holds the slave open, reads of the
    // master fail with EIO, and the program opens and closes the port every cycle.
    int slaveFd_ = -1;
    QString slavePath_;
    QString lastError_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> bytesWritten_{0};
    std::atomic<std::uint64_t> answersDropped_{0};
    std::thread thread_;
};

} // namespace zelvanor
