// ChannelViews: what the front ends read of the system model, as plain values: a channel's
// reading, what a channel belongs to, the channels of every module, and the histories of a
// set of channels copied in one go. The functions take the model lock for as long as one
// view needs it; the values they return go to any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace zelvanor {

class SystemModel;

struct ChannelReading {
    bool found = false; // the address names a channel of the model
    QString name;
    double value = 0;
};

// What a channel address belongs to: a module (by its name) or a set value (by its index).
struct ChannelOwner {
    bool found = false;
    bool setValue = false;
    int setValueIndex = 0;
    QString moduleName;
    QString channelName;
};

struct ModuleChannels {
    std::uint16_t base = 0; // the module's first channel address minus one
    QStringList names;      // the channel names in the module's own order
};

// Every channel of the model: power modules, room units and set values in table order.
struct ChannelCatalogue {
    std::vector<ModuleChannels> powerModules;
    std::vector<ModuleChannels> roomUnits;
    QStringList setValueNames;
    bool HasModules() const { return !powerModules.empty() || !roomUnits.empty(); }
};

// The histories of given channels as one hold of the model lock left them. Its storage is
// kept from one copy to the next, so that a redraw a minute allocates nothing.
struct HistorySnapshot {
    // kHistoryLength samples per channel, position 0 (the newest) first; NaN where a channel
    // gave none.
    std::vector<double> samples;
    // Per channel: samples taken since its history was last cleared; 0 for an address 0, an
    // unknown channel or one with no samples.
    std::vector<int> taken;
    const double *Channel(std::size_t index) const;
};

ChannelReading ReadChannel(const SystemModel &system, std::uint16_t address, int position);
std::vector<ChannelReading> ReadChannels(const SystemModel &system, const std::vector<std::uint16_t> &addresses);
ChannelOwner OwnerOfChannel(const SystemModel &system, std::uint16_t address);
ChannelCatalogue CatalogueChannels(const SystemModel &system);
void CopyHistories(const SystemModel &system, const std::vector<std::uint16_t> &addresses, HistorySnapshot &snapshot);

} // namespace zelvanor
