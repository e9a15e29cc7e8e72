// Faults a simulated module can be told to show, so the master's error paths run.
// A plain value: copied in and out of the building under its lock.
#pragma once

#include <chrono>

namespace zelvanor {

struct SimFaults {
    bool silent = false;            // answers nothing at all (still takes what it hears)
    bool badCrc = false;            // answer frames carry a wrong CRC
    bool zeroFirstWord = false;     // answer frames carry data word 0 = 0
    bool garbage = false;           // bytes that form no frame instead of every answer
    bool safetyEchoDiffers = false; // the safety read answers other words than were written
    // Answer frames carry only their first this many data words, intact otherwise, as a
    // module with a truncated buffer would send them (-1: every word).
    int shortAnswerWords = -1;
    // Answers this much later than on time (0: at once). A late answer still pending
    // when the master starts its next frame is dropped: on the half-duplex bus it
    // would collide with the master.
    std::chrono::microseconds lateBy{0};

    bool operator==(const SimFaults &) const = default;
};

} // namespace zelvanor
