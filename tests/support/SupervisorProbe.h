// SupervisorProbe: the tests' way to the supervisor's parts that no front end reaches: the
// model (to set up a building and look at it) and the communication thread's count of
// cycles. Test thread only, like the supervisor itself.
#pragma once

#include "supervisor/Supervisor.h"

namespace zelvanor::test {

class SupervisorProbe {
public:
    static SystemModel &System(Supervisor &supervisor) { return supervisor.system_; }
    static const TemperatureSchedule &Schedule(const Supervisor &supervisor) { return *supervisor.schedule_; }
    static std::uint32_t CompletedCycles(const Supervisor &supervisor)
    {
        return supervisor.comThread_.CompletedCycles();
    }
};

} // namespace zelvanor::test
