// DayNight: the building's global mode, day or night, as the schedule switches it and the
// front ends show it. A plain value: any thread.
#pragma once

namespace zelvanor {

enum class DayNight { Day, Night };

} // namespace zelvanor
