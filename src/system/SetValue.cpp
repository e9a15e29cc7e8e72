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
    if (Mode == 1)
        history_.Newest() = DayValue;
    else if (Mode == 2)
        history_.Newest() = NightValue;
}

void SetValue::Write(double v)
{
    const double difference = DayValue - NightValue;
    DayValue = v;
    NightValue = v - difference;
}

void SetValue::SetValues(double day, double night)
{
    DayValue = day;
    NightValue = night;
}

void SetValue::SetName(const QString &name)
{
    Name = name;
}

void SetValue::Read(QString &name, double &day, double &night) const
{
    name = Name;
    day = DayValue;
    night = NightValue;
}

void SetValue::SetMode(std::int32_t m)
{
    Mode = m;
}

void SetValue::SaveTo(QStringList &lines) const
{
    SaveTo(lines, DefaultDecimalSeparator());
}

void SetValue::SaveTo(QStringList &lines, QChar separator) const
{
    lines << Name << FormatReal(DayValue, separator) << FormatReal(NightValue, separator);
}

void SetValue::LoadFrom(const QStringList &lines, int first)
{
    Name = lines.value(first);
    DayValue = RealOr(lines.value(first + 1), 0);
    NightValue = RealOr(lines.value(first + 2), 0);
}

} // namespace zelvanor
