/*
 * Keeps one set value's day and night values together with a per-cycle history of what it carried.
 * Sample moves the ring on and stamps the newest slot with the value of the current mode, so
 * Write, SetValues and LoadFrom only affect samples taken after them. SaveTo and LoadFrom use
 * three consecutive lines per set value.
 */
#include "system/SetValue.h"

#include "common/NumberText.h"

namespace zelvanor {

double SetValue::HistoryValue(int position) const
{
    return HistoryHead::IsPosition(position) ? history_.At(position) : 0;
}

void SetValue::CopyHistory(double *out) const
{
    history_.CopyOut(out);
}

void SetValue::ClearHistory()
{
    history_.Fill(0);
}

void SetValue::Sample()
{
    history_.MoveOn();
    if (mode == 1)
        history_.Newest() = dayValue;
    else if (mode == 2)
        history_.Newest() = nightValue;
}

void SetValue::Write(double v)
{
    // The gap between day and night is kept: with day 21, night 17 and v 23, day becomes 23 and
    // night 19.
    const double difference = dayValue - nightValue;
    dayValue = v;
    nightValue = v - difference;
}

void SetValue::SetValues(double day, double night)
{
    dayValue = day;
    nightValue = night;
}

void SetValue::SetName(const QString &text)
{
    name = text;
}

void SetValue::Read(QString &nameOut, double &day, double &night) const
{
    nameOut = name;
    day = dayValue;
    night = nightValue;
}

void SetValue::SetMode(std::int32_t m)
{
    mode = m;
}

void SetValue::SaveTo(QStringList &lines) const
{
    SaveTo(lines, DefaultDecimalSeparator());
}

void SetValue::SaveTo(QStringList &lines, QChar separator) const
{
    lines << name << FormatReal(dayValue, separator) << FormatReal(nightValue, separator);
}

void SetValue::LoadFrom(const QStringList &lines, int first)
{
    name = lines.value(first);
    dayValue = RealOr(lines.value(first + 1), 0);
    nightValue = RealOr(lines.value(first + 2), 0);
}

} // namespace zelvanor
