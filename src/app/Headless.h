// `zelvanor --headless`: the supervisor from the settings file of a directory with no
// display. What the status bar would show goes to standard error through logging
// categories, the current values to standard output after each cycle; SIGTERM or SIGINT
// stops the system and ends the program with 0. A settings file that cannot be read at
// all ends it with 1: there would be nothing to run.
#pragma once

#include <QString>

#include <chrono>

namespace zelvanor {

struct HeadlessOptions {
    QString programDir;
    std::chrono::milliseconds samplePeriod{60000};
    bool demo = false;
    bool quiet = false; // no line of current values after each cycle
};

int RunHeadless(const HeadlessOptions &options);

} // namespace zelvanor
