// `zelvanor` with windows: the main window over the supervisor of a program directory,
// optionally on the demonstration building. Runs on the GUI thread of a QApplication.
#pragma once

#include <QString>

#include <chrono>

namespace zelvanor {

struct GuiOptions {
    QString programDir;
    std::chrono::milliseconds samplePeriod{60000};
    bool demo = false;
};

int RunGui(const GuiOptions &options);

} // namespace zelvanor
