/*
 * Turns the supervisor's typed state into the words the operator reads. Each function maps its
 * argument onto fixed text and keeps no state. Most return empty text where nothing has happened
 * yet, so a status panel stays blank instead of showing a zero or an error.
 */
#include "ui/OperatorTexts.h"

#include "fault/Mailer.h"

namespace zelvanor {

QString PortNameText(const PortStatus &port)
{
    // A port that was not opened leaves panel 0 blank. Why it failed goes to PortProblemText
    // instead.
    return port.Open() ? port.name : QString();
}

QString BaudRateText(const PortStatus &port)
{
    // An unchecked port means start-up has not tried it yet, so the panel stays blank rather than
    // reading "Error".
    if (!port.checked)
        return {};
    // For example, a baud rate of 9600 on an open port gives "9600 baud/s".
    return port.Open() ? QStringLiteral("%1 baud/s").arg(port.baudRate) : QStringLiteral("Error");
}

QString PortProblemText(const PortStatus &port)
{
    // Text appears only for a port that was tried and failed. It reads as the port name, a colon
    // and the opening message.
    if (!port.checked || port.Open())
        return {};
    return QStringLiteral("%1: %2").arg(port.name, port.opening.message);
}

QString LogFileText(const QString &path)
{
    return path.isEmpty() ? QStringLiteral("No log file selected") : QStringLiteral("Log file: ") + path;
}

QString UptimeText(const CycleCounters &counters)
{
    // A zero count stands for "before the first cycle", so this panel and the connects panel stay
    // blank until the count moves.
    return counters.uptime == 0 ? QString() : QStringLiteral("Uptime: %1").arg(counters.uptime);
}

QString ConnectsText(const CycleCounters &counters)
{
    return counters.connects == 0 ? QString() : QStringLiteral("Succes connect: %1").arg(counters.connects);
}

QString StartedText(const QDateTime &started)
{
    // Day, month and hour are written unpadded. Only the minute is padded to two digits with '0',
    // so 9:07 on 5 April 2008 gives "5.4.2008 9:07" and midnight shows hour 0.
    return QStringLiteral("Started: %1.%2.%3 %4:%5")
        .arg(started.date().day())
        .arg(started.date().month())
        .arg(started.date().year())
        .arg(started.time().hour())
        .arg(started.time().minute(), 2, 10, QLatin1Char('0'));
}

QString RunStateText(RunState state)
{
    switch (state) {
    case RunState::NotStarted:
        return {};
    case RunState::WaitingForModules:
    // Waiting for the modules and loading both show as "Loading".
    case RunState::Loading:
        return QStringLiteral("Loading");
    case RunState::Running:
        return QStringLiteral("Running");
    case RunState::Saving:
        return QStringLiteral("Saving");
    case RunState::Stopped:
        return QStringLiteral("Stopped");
    }
    // This return is reached only by a value outside the listed enumerators, which gives a blank
    // panel.
    return {};
}

QString CycleStepText(std::optional<CycleStep> step)
{
    if (!step)
        return {};
    switch (*step) {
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

QString DayNightText(DayNight mode)
{
    // Any mode other than Night reads "DEN".
    return mode == DayNight::Night ? QStringLiteral("NOC") : QStringLiteral("DEN");
}

QString TestMailResultText(int code)
{
    switch (code) {
    case MailResult::kSent:
        return QStringLiteral("Email byl úspěšně odeslán");
    case MailResult::kConnectFailed:
        return QStringLiteral("Nepodařilo se připojit k SMTP serveru");
    case MailResult::kSendFailed:
        return QStringLiteral("Email se nepodařilo odeslat");
    case MailResult::kDisconnectFailed:
        return QStringLiteral("Odpojení od SMTP serveru selhalo");
    // Every code outside the four known results reads as an unknown fault.
    default:
        return QStringLiteral("Vyskytla se neznámá závada");
    }
}

} // namespace zelvanor
