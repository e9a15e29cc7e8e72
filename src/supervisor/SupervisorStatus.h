// SupervisorStatus: what the run control tells the front ends, as typed values: the port, the
// cycle counters, the run state, the cycle step, the log file and the start time. Each front
// end renders its own texts from it. Plain values: any thread.
#pragma once

#include "bus/SerialBackend.h"
#include "system/CycleStep.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace zelvanor {

enum class RunState {
    NotStarted,        // neither started nor stopped since the program began
    WaitingForModules, // the modules were told to start; Start follows after their time
    Loading,           // Start is opening the log
    Running,
    Saving, // Stop is closing the log
    Stopped,
};

// The serial port as start-up found it.
struct PortStatus {
    bool checked = false;      // start-up has tried to open it
    QString name;              // "COM1".."COM9" or a device path
    std::int32_t baudRate = 0; // while it was open
    PortOpenResult opening;    // why it did not open; error None when it did

    bool Open() const { return checked && opening.ok(); }
    bool operator==(const PortStatus &other) const
    {
        return checked == other.checked && name == other.name && baudRate == other.baudRate &&
               opening.error == other.opening.error && opening.message == other.opening.message;
    }
};

// The communication thread's counts since the program started.
struct CycleCounters {
    std::uint32_t uptime = 0;       // cycles begun
    std::uint32_t connects = 0;     // cycles ended, also those whose port did not open
    std::uint32_t shortAnswers = 0; // intact answers with too few words
    bool operator==(const CycleCounters &) const = default;
};

struct SupervisorStatus {
    PortStatus port;
    CycleCounters counters;
    RunState runState = RunState::NotStarted;
    std::optional<CycleStep> cycleStep; // none before the thread's first report
    QString logFile;                    // empty: no log file selected
    QDateTime started;                  // when the program started
};

} // namespace zelvanor
