// RoomTemperatureRow: one room unit's row of the room temperature table as the window shows
// it. A plain value: any thread.
#pragma once

#include <QString>

#include <cstdint>

namespace zelvanor {

struct RoomTemperatureRow {
    QString name;                       // name of the room unit's channel 8, as last reloaded
    QString dayText;                    // day set temperature as typed or reloaded
    QString nightText;                  // night set temperature as typed or reloaded
    std::uint16_t powerSaveChannel = 0; // 0: none
    QString powerSaveChannelName;       // empty for none or a channel the model does not know
    bool powerSaveInvert = false;       // "Y": the room unit saves power while the channel is 0
};

} // namespace zelvanor
