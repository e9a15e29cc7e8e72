/*
 * Turns the supervisor's typed state into the short lines the headless program prints in place of
 * the status bar. Each function reads only its arguments and returns a new string or list, so the
 * caller decides when and where to write them.
 */
#include "app/HeadlessTexts.h"

namespace zelvanor {

QString LogFileLine(const QString &path)
{
    return path.isEmpty() ? QStringLiteral("No log file selected") : QStringLiteral("Log file: ") + path;
}

QString StartedLine(const QDateTime &started)
{
    // Day, month, year and hour are unpadded and only the minute gets two digits, so 5 April 2008
    // at 9:07 gives "Started: 5.4.2008 9:07".
    return QStringLiteral("Started: %1.%2.%3 %4:%5")
        .arg(started.date().day())
        .arg(started.date().month())
        .arg(started.date().year())
        .arg(started.time().hour())
        .arg(started.time().minute(), 2, 10, QLatin1Char('0'));
}

QString RunStateLine(RunState state)
{
    switch (state) {
    case RunState::NotStarted:
        return {};
    case RunState::WaitingForModules:
    case RunState::Loading:
        return QStringLiteral("Loading");
    case RunState::Running:
        return QStringLiteral("Running");
    case RunState::Saving:
        return QStringLiteral("Saving");
    case RunState::Stopped:
        return QStringLiteral("Stopped");
    }
    // Reached only for a value outside the named enumerators, such as a cast integer, and then
    // gives an empty line.
    return {};
}

QString CycleStepLine(CycleStep step)
{
    switch (step) {
    case CycleStep::Idle:
        return QStringLiteral("D");
    case CycleStep::Started:
        return QStringLiteral("S");
    case CycleStep::Written:
        return QStringLiteral("W");
    case CycleStep::Read:
        return QStringLiteral("R");
    case CycleStep::PortClosed:
        return QStringLiteral("C");
    case CycleStep::LoopsRun:
        return QStringLiteral("E");
    case CycleStep::ValuesRefreshed:
        return QStringLiteral("P");
    case CycleStep::Finished:
        return QStringLiteral("T");
    }
    return {};
}

QStringList PortLines(const PortStatus &port)
{
    // A port whose checked flag is unset gives no lines, so nothing about the port is printed
    // before it has been tried.
    if (!port.checked)
        return {};
    if (!port.Open())
        return {QStringLiteral("port: Error")};
    return {port.name, QStringLiteral("%1 baud/s").arg(port.baudRate)};
}

QStringList CounterLines(const CycleCounters &now, const CycleCounters &before)
{
    // Only counts that differ from before are listed, and with no change the list is empty: uptime
    // going from 5 to 6 with connects unchanged gives just "Uptime: 6".
    QStringList lines;
    if (now.uptime != before.uptime)
        lines << QStringLiteral("Uptime: %1").arg(now.uptime);
    if (now.connects != before.connects)
        lines << QStringLiteral("Succes connect: %1").arg(now.connects);
    return lines;
}

} // namespace zelvanor
