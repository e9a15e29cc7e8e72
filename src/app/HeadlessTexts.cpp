#include "app/HeadlessTexts.h"

#include "ui/OperatorTexts.h"

namespace zelvanor {

QStringList PortLines(const PortStatus &port)
{
    if (!port.checked)
        return {};
    if (!port.Open())
        return {QStringLiteral("port: Error")};
    return {PortNameText(port), BaudRateText(port)};
}

QStringList CounterLines(const CycleCounters &now, const CycleCounters &before)
{
    QStringList lines;
    // A count back at zero (a new start) has no text in the window either.
    if (now.uptime != before.uptime && now.uptime != 0)
        lines << UptimeText(now);
    if (now.connects != before.connects && now.connects != 0)
        lines << ConnectsText(now);
    return lines;
}

} // namespace zelvanor
