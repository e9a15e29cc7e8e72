// SimBuildingSetup: the text form of a simulated building, as the zelvanor-sim command
// line and its configuration file write it, and the default building. Pure functions:
// any thread.
//
// One module: KIND:SERIAL:ADDRESS[:OPTION]...
//   KIND     power (serial 256..16383) or room (serial 16384..32767)
//   SERIAL   decimal, or hexadecimal with 0x
//   ADDRESS  address number 0..2047 (module base = number * 32; 0 = none yet)
//   OPTION   boot          starts in its boot loader
//            link=SERIAL   room unit: the power module that heats it
//            inner=DEGC    room unit: starting inner temperature
//            bl=A.B        boot-loader version
//            app=A.B.C     application version
//            short=N       answer frames carry only their first N data words (a fault)
// A configuration file holds one module per line; '#' starts a comment.
#pragma once

#include "sim/SimModule.h"

#include <QString>
#include <optional>
#include <vector>

namespace zelvanor {

class SimBuildingSetup {
public:
    static std::optional<SimModuleSetup> ParseModule(const QString &text, QString &error);
    // Appends the modules of the file; false with the file and line in error.
    static bool ReadConfigFile(const QString &path, std::vector<SimModuleSetup> &modules, QString &error);
    // Serial numbers unique, links pointing at power modules of the list.
    static bool Check(const std::vector<SimModuleSetup> &modules, QString &error);
    // Two power modules and three room units, all running, every room heated.
    static std::vector<SimModuleSetup> DefaultBuilding();
    // "power 291 5": kind, serial in decimal, address number.
    static QString Describe(const SimModuleSetup &module);
};

} // namespace zelvanor
