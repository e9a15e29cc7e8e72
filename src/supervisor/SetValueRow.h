// SetValueRow: one set value as the set values window shows it: its name, day and night
// values, the channel that controls its day/night mode and whether that control is inverted.
// A plain value: any thread.
#pragma once

#include <QString>

#include <cstdint>

namespace zelvanor {

struct SetValueRow {
    QString name;
    double day = 0;
    double night = 0;
    std::uint16_t controlChannel = 0; // 0: none
    QString controlChannelName;       // empty for none or a channel the model does not know
    bool invert = false;
};

} // namespace zelvanor
