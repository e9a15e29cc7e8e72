// DisplaySettings: what the main window shows, as the display settings file (.zv5) keeps it:
// the channel address of each current-value slot and, per graph, each line's enabled flag and
// channel address. A plain value with its load and save: any thread, one writer per file.
#pragma once

#include "common/FileResult.h"

#include <QString>
#include <array>
#include <cstdint>

namespace zelvanor {

struct DisplaySettings {
    static constexpr int kSlots = 13;
    static constexpr int kGraphs = 5;
    static constexpr int kLines = 5;

    struct GraphLine {
        bool enabled = false;
        std::uint16_t address = 0; // channel address, 0 = no channel
        bool operator==(const GraphLine &) const = default;
    };
    using Graph = std::array<GraphLine, kLines>;

    DisplaySettings()
    {
        for (Graph &graph : graphs)
            graph[0].enabled = true; // line 1 of a graph is always shown
    }

    std::array<std::uint16_t, kSlots> slotAddresses{}; // 0 = unbound
    std::array<Graph, kGraphs> graphs{};

    bool operator==(const DisplaySettings &) const = default;
};

// Reads the file: sections and keys in any letter case; a missing file, section or key, or a
// value that is no whole number, reads 0; addresses keep their low 16 bits; LINE1_ENABLED is
// not read (line 1 stays enabled). Fails only for a file that exists but cannot be read;
// out is unchanged then.
FileResult LoadDisplaySettings(const QString &path, DisplaySettings &out);

// Writes every value into the file at once and atomically: values of an existing file are
// replaced where they stand, everything else in it is kept; a new file gets the keys in the
// order [CURRENT VALUES] VALUE1..VALUE13, then [GRAPH1]..[GRAPH5] with LINEj_ENABLED and
// LINEj_ADDRESS for j = 1..5.
FileResult SaveDisplaySettings(const QString &path, const DisplaySettings &in);

} // namespace zelvanor
