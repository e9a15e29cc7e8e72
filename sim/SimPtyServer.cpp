/*
 * Serves the simulated building over a pseudo-terminal. Start opens the pair, puts the slave into
 * raw mode, makes the master non-blocking and runs serve on a thread. Stop raises stop_, joins
 * that thread and only then closes both descriptors. serve polls the master and hands every chunk
 * it reads to the building's Consume. It writes immediate answers at once and keeps delayed ones
 * in a list ordered by due time, sending each when it falls due. A frame start read from the
 * master discards every delayed answer still waiting.
 */
#include "sim/SimPtyServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace zelvanor {

namespace {

// Longest poll wait, so a raised stop_ is seen within about 10 ms; also the pause after a hangup.
constexpr auto kPollPeriod = std::chrono::milliseconds(10);

QString SystemError(const char *what)
{
    // Reads errno at once, so it must be called directly after the failing system call.
    return QStringLiteral("%1: %2").arg(what, std::strerror(errno));
}

} // namespace

SimPtyServer::SimPtyServer(SimBuilding &building) : building_(building) {}

SimPtyServer::~SimPtyServer()
{
    Stop();
}

bool SimPtyServer::Start()
{
    // Refused so that a running thread and its descriptor pair are not replaced.
    if (IsRunning()) {
        lastError_ = QStringLiteral("the server runs already on %1").arg(slavePath_);
        return false;
    }
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        lastError_ = SystemError("openpty");
        return false;
    }
    // Raw mode on the slave means no echo, no line buffering and no character translation, so
    // frame bytes pass unchanged both ways.
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    // A full slave queue (nobody reading) must not block the server: bytes are dropped.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Stored before the thread starts, because serve reads masterFd_ from its first loop on.
    masterFd_ = master;
    slaveFd_ = slave;
    slavePath_ = QString::fromLocal8Bit(name);
    // Cleared so that a server stopped earlier can be started again.
    stop_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void SimPtyServer::Stop()
{
    // The thread is joined before the descriptors close, so serve never polls or writes a closed
    // one. A second Stop finds nothing to join and both descriptors at -1, and does nothing.
    if (thread_.joinable()) {
        stop_ = true;
        thread_.join();
    }
    if (masterFd_ >= 0)
        close(masterFd_);
    if (slaveFd_ >= 0)
        close(slaveFd_);
    masterFd_ = slaveFd_ = -1;
}

void SimPtyServer::writeToBus(const std::vector<std::uint8_t> &bytes)
{
    // After a partial write the loop goes on from where it stopped, and EINTR retries. Any other
    // failure, EAGAIN from a full queue included, gives up the rest. bytesWritten_ counts only the
    // bytes the kernel took.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(masterFd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            bytesWritten_ += static_cast<std::uint64_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return; // queue full: the bytes are lost like on a bus nobody listens to
        }
    }
}

void SimPtyServer::serve()
{
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Pending> pending; // late answers, in order of their due time
    std::uint8_t buffer[512];
    while (!stop_) {
        // The poll period, shortened to the time until the earliest late answer. An answer due in
        // 3.2 ms waits ceil(3.2) = 4 ms; one already overdue waits 0 ms.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPollPeriod);
        if (!pending.empty()) {
            const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(pending.front().due - Clock::now());
            wait = std::clamp(untilDue, std::chrono::milliseconds(0), wait);
        }
        pollfd p{masterFd_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(wait.count()));
        if (ready > 0 && (p.revents & POLLIN)) {
            // At most 512 bytes per read, so a longer frame reaches Consume in several pieces.
            const ssize_t n = read(masterFd_, buffer, sizeof buffer);
            if (n > 0) {
                const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(n));
                // The master took the bus again: a late answer would collide with it.
                if (std::find(bytes.begin(), bytes.end(), kFrameStart) != bytes.end()) {
                    // Dropped before this chunk is consumed, so the answers the chunk itself
                    // produces below are kept.
                    answersDropped_ += pending.size();
                    pending.clear();
                }
                const auto now = Clock::now();
                // The stable sort keeps answers with equal due times in the order the building
                // produced them, and the front stays the earliest.
                for (auto &o : building_.Consume(bytes)) {
                    if (o.delay.count() <= 0) {
                        writeToBus(o.bytes);
                    } else {
                        pending.push_back({now + o.delay, std::move(o.bytes)});
                        std::stable_sort(pending.begin(), pending.end(),
                                         [](const auto &a, const auto &b) { return a.due < b.due; });
                    }
                }
            }
        } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) {
            std::this_thread::sleep_for(kPollPeriod); // cannot happen while we hold the slave; do not spin
        }
        const auto now = Clock::now();
        // Sends every answer whose time has come, earliest first, whether or not poll saw input.
        while (!pending.empty() && pending.front().due <= now) {
            writeToBus(pending.front().bytes);
            pending.erase(pending.begin());
        }
    }
}

} // namespace zelvanor
