// The demonstration building: the simulator served on a pseudo-terminal inside this
// process, and a configuration written into a directory that drives it: a few modules
// with names, two regulation loops closing through the simulated rooms, set values, a
// weekly schedule and display settings. Owned by the main thread.
#pragma once

#include "common/FileResult.h"
#include "sim/SimBuilding.h"
#include "sim/SimPtyServer.h"

#include <memory>

namespace zelvanor {

class DemoBuilding {
public:
    DemoBuilding();
    ~DemoBuilding();
    // Starts the simulator; false with a message when no pseudo-terminal is to be had.
    FileResult Start();
    QString PortPath() const { return server_.SlavePath(); }
    // The simulated modules, for injecting faults while the demonstration runs.
    SimBuilding &Building() { return building_; }
    // Writes Zelvanor.ini and every file it names into dir; existing files are replaced,
    // so dir must have passed PrepareDirectory.
    FileResult WriteConfiguration(const QString &dir) const;

    // Makes dir ready for a demonstration: a new directory is made, an empty one taken;
    // either gets a marker file. A directory with other files and no marker is refused, so
    // that an operator's configuration is never overwritten.
    static FileResult PrepareDirectory(const QString &dir);

private:
    SimBuilding building_;
    SimPtyServer server_;
};

} // namespace zelvanor
