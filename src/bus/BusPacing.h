// The fixed pauses of the bus protocol in one table. Defaults are the protocol's;
// tests scale them down. A Pacer sleeps to absolute deadlines so that a run of
// pauses does not drift by the time spent between them. One Pacer per thread.
#pragma once

#include <chrono>

namespace zelvanor {

struct BusPacing {
    using Duration = std::chrono::microseconds;
    Duration afterByteWritten{2000};      // every byte sent
    Duration aroundDirectionSwitch{1000}; // before and after RTS changes
    Duration betweenBytesRead{2000};      // receiving a frame
    Duration answerWait{100000};          // a request whose answer is read
    Duration matchWait{200000};           // a boot-loader serial-number query
    Duration programmingWait{10000};      // after each programming frame
    // The service tool's waits between commands.
    Duration serviceModeWait{1000000};       // after sending modules into service mode
    Duration afterProgrammingWait{2000000};  // after a programming, before the next command
    Duration applicationStartWait{10000000}; // for modules to start their applications

    // Every pause multiplied by factor (factor 0 gives no pauses at all).
    BusPacing Scaled(double factor) const;
};

class Pacer {
public:
    using Clock = std::chrono::steady_clock;
    // Sleeps until the previous deadline plus d. After idle time (the previous
    // deadline already lies more than d in the past) it counts from now instead.
    void Pause(BusPacing::Duration d);

private:
    Clock::time_point deadline_{};
};

} // namespace zelvanor
