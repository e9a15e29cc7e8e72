// `zelvanor --headless`: the supervisor from the settings file of a directory with no
// display. What the status bar would show goes to standard error through logging
// categories; SIGTERM or SIGINT stops the system and ends the program with 0.
#pragma once

#include <QString>

#include <chrono>

namespace zelvanor {

struct HeadlessOptions {
    QString programDir;
    std::chrono::milliseconds samplePeriod{60000};
    bool demo = false;
};

int RunHeadless(const HeadlessOptions &options);

} // namespace zelvanor
