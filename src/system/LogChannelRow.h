// Which channel row of a measured-data log holds the values of a channel address. The log
// names its channels but not their addresses: set values follow from their number, module
// channels need the system table the log was written with (same modules in the same order).
// Pure function: any thread; the caller holds the model lock when the model is shared.
#pragma once

#include <QString>

#include <cstdint>

namespace zelvanor {

class SystemModel;

struct LogChannelRowResult {
    bool ok = false;
    int row = -1;
    QString message; // why the address names no row of the log
};

// s, r and w are the counts of the log's header; table may be nullptr (then only set value
// addresses resolve). A table whose counts differ from the log's is refused: its order
// would not be the log's.
LogChannelRowResult LogChannelRow(std::uint16_t address, int s, int r, int w, const SystemModel *table);

} // namespace zelvanor
