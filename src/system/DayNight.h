// DayNight: the building's global mode, day or night, as the schedule switches it and the
// front ends show it, and the mode word the modules carry for it. Plain values: any thread.
#pragma once

#include <cstdint>

namespace zelvanor {

enum class DayNight { Day, Night };

// The room units' and set values' mode word: 1 day, 2 night (other words keep the newest value).
constexpr std::int32_t ModeWord(DayNight mode)
{
    return mode == DayNight::Night ? 2 : 1;
}

} // namespace zelvanor
