// HeadlessTexts: the headless program's texts for what the supervisor reports as typed state:
// the lines that stand in for the main window's status bar. The one place where the headless
// program turns a state into words. Plain functions: any thread.
#pragma once

#include "supervisor/SupervisorStatus.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zelvanor {

// "Log file: <path>", or "No log file selected".
QString LogFileLine(const QString &path);
// "Started: 5.4.2008 9:07" (the minute always in two digits).
QString StartedLine(const QDateTime &started);
// "Loading", "Running", "Saving", "Stopped"; empty before the first Start or Stop.
QString RunStateLine(RunState state);
// One of the letters D S W R C E P T.
QString CycleStepLine(CycleStep step);
// The port's name and "9600 baud/s" once it has opened; "port: Error" when it did not.
QStringList PortLines(const PortStatus &port);
// "Uptime: n" and "Succes connect: n" for the counts that changed since before.
QStringList CounterLines(const CycleCounters &now, const CycleCounters &before);

} // namespace zelvanor
