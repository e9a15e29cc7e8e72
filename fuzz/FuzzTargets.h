// The fuzz targets: each takes one input of any bytes, runs it through the real decoder or
// file reader and aborts (FUZZ_CHECK) when something that must hold does not. One thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelvanor::fuzz {

using TargetFunction = int (*)(const std::uint8_t *data, std::size_t size);

int FuzzFrameReceiver(const std::uint8_t *data, std::size_t size);
int FuzzFrameDecoder(const std::uint8_t *data, std::size_t size);
int FuzzNumberText(const std::uint8_t *data, std::size_t size);
int FuzzSystemTable(const std::uint8_t *data, std::size_t size);
int FuzzLoops(const std::uint8_t *data, std::size_t size);
int FuzzSetValues(const std::uint8_t *data, std::size_t size);
int FuzzDisplaySettings(const std::uint8_t *data, std::size_t size);
int FuzzRoomTemperatures(const std::uint8_t *data, std::size_t size);
int FuzzFaultReport(const std::uint8_t *data, std::size_t size);
int FuzzSettingsFile(const std::uint8_t *data, std::size_t size);
int FuzzLogReader(const std::uint8_t *data, std::size_t size);

struct NamedTarget {
    std::string_view name; // also the folder of its corpus
    TargetFunction function;
};

inline constexpr std::array<NamedTarget, 11> kTargets = {{
    {"frame_receiver", FuzzFrameReceiver},
    {"frame_decoder", FuzzFrameDecoder},
    {"number_text", FuzzNumberText},
    {"system_table", FuzzSystemTable},
    {"loops", FuzzLoops},
    {"set_values", FuzzSetValues},
    {"display_settings", FuzzDisplaySettings},
    {"room_temperatures", FuzzRoomTemperatures},
    {"fault_report", FuzzFaultReport},
    {"settings_file", FuzzSettingsFile},
    {"log_reader", FuzzLogReader},
}};

} // namespace zelvanor::fuzz
