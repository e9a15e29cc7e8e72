// OutputMode: the output stage of a regulation loop and the codes the loops file keeps for
// it. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace zelvanor {

enum class OutputMode : std::uint16_t {
    Saturation = 0,    // u clamped between two limits
    Relay2 = 1,        // two-level relay with hysteresis
    RelayN = 2,        // relay of up to seven levels
    ManualControl = 3, // a fixed value
};

constexpr std::uint16_t OutputModeCode(OutputMode mode)
{
    return static_cast<std::uint16_t>(mode);
}

// The stage a file's code names; none for any other code. A loop with such a code keeps it
// (it is written back as it was read) and outputs its safety value.
constexpr std::optional<OutputMode> OutputModeFromCode(std::uint16_t code)
{
    switch (code) {
    case OutputModeCode(OutputMode::Saturation):
        return OutputMode::Saturation;
    case OutputModeCode(OutputMode::Relay2):
        return OutputMode::Relay2;
    case OutputModeCode(OutputMode::RelayN):
        return OutputMode::RelayN;
    case OutputModeCode(OutputMode::ManualControl):
        return OutputMode::ManualControl;
    default:
        return std::nullopt;
    }
}

} // namespace zelvanor
