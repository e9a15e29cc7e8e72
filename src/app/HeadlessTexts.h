// HeadlessTexts: the status lines the headless program logs in place of the main window's
// status bar. Each line is the window's own text (ui/OperatorTexts); only what differs from a
// status bar, several lines for one change, lives here. Plain functions: any thread.
#pragma once

#include "supervisor/SupervisorStatus.h"

#include <QString>
#include <QStringList>

namespace zelvanor {

// The port's name and "9600 baud/s" once it has opened; "port: Error" when it did not.
QStringList PortLines(const PortStatus &port);
// "Uptime: n" and "Succes connect: n" for the counts that changed since before.
QStringList CounterLines(const CycleCounters &now, const CycleCounters &before);

} // namespace zelvanor
