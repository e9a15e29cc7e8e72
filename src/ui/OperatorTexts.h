// OperatorTexts: the windows' texts for what the core reports as typed state: the status bar's
// panels, the schedule's mode, the test mail's outcome. The one place where the windows turn
// a state into the words the operator reads. Plain functions: GUI thread (any thread would do).
#pragma once

#include "schedule/DayNight.h"
#include "supervisor/SupervisorStatus.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace zelvanor {

// ---- status bar ---------------------------------------------------------------------------
// Panel 0: the port's name once it has opened, else empty.
QString PortNameText(const PortStatus &port);
// Panel 1: "9600 baud/s", "Error" when the port did not open, empty before start-up tried it.
QString BaudRateText(const PortStatus &port);
// Why the port did not open ("COM1: reason"), for panel 1's tool tip; empty otherwise.
QString PortProblemText(const PortStatus &port);
// Panel 2: "Log file: " + path, or "No log file selected".
QString LogFileText(const QString &path);
// Panels 3 and 4: "Uptime: " / "Succes connect: " + count, empty before the first cycle.
QString UptimeText(const CycleCounters &counters);
QString ConnectsText(const CycleCounters &counters);
// Panel 5: "Started: 5.4.2008 9:07" (the minute always in two digits).
QString StartedText(const QDateTime &started);
// Panel 6: "Loading", "Running", "Saving", "Stopped"; empty before the first Start or Stop.
QString RunStateText(RunState state);
// Panel 7: one of the letters D S W R C E P T; empty before the cycle's first report.
QString CycleStepText(std::optional<CycleStep> step);

// ---- other windows --------------------------------------------------------------------------
// The schedule's mode label: "DEN" or "NOC".
QString DayNightText(DayNight mode);
// The fault window's message after "Test Mail" for a mail's result code.
QString TestMailResultText(int code);

} // namespace zelvanor
