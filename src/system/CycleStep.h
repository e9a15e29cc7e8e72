// CycleStep: how far the communication cycle has got; the front ends show it (the main
// window as one letter of its status bar). A plain value: any thread.
#pragma once

namespace zelvanor {

enum class CycleStep {
    Idle,            // no cycle is due
    Started,         // a cycle has begun
    Written,         // the outputs went to the modules
    Read,            // the modules were read
    PortClosed,      // the port was closed again
    LoopsRun,        // the regulation loops ran
    ValuesRefreshed, // the current values were refreshed
    Finished,        // the cycle is over
};

} // namespace zelvanor
