// SupervisorProbe: the tests' way to the supervisor's parts that no front end reaches: the
// model (to set up a building and look at it), the communication thread's count of cycles
// and the fault monitor's minute check. Test thread only, like the supervisor itself.
#pragma once

#include "supervisor/Supervisor.h"

namespace zelvanor::test {

class SupervisorProbe {
public:
    static SystemModel &System(Supervisor &supervisor) { return supervisor.system_; }
    // The minute check of the fault monitor, without waiting a minute for its timer.
    static void CheckFaults(Supervisor &supervisor) { supervisor.faultReport_->Check(supervisor.system_); }
    static const TemperatureSchedule &Schedule(const Supervisor &supervisor) { return *supervisor.schedule_; }
    static std::uint32_t CompletedCycles(const Supervisor &supervisor)
    {
        return supervisor.comThread_.CompletedCycles();
    }
};

} // namespace zelvanor::test
