/*
 * A named pair of day and night values, a mode that picks between them, and a history of samples.
 * Sample pushes the value of the current mode into the history. Write moves both values together,
 * while SetValues sets each one. SaveTo and LoadFrom keep a three-line text form: name, day,
 * night.
 */
#include "Wvalue.h"

#include "NumberText.h"

namespace zelvanor {

double cWValue::GetHistory(int position) const
{
    // A position that HistoryHead::IsPosition rejects reads as 0 instead of indexing the history.
    return HistoryHead::IsPosition(position) ? history_.At(position) : 0;
}

void cWValue::CopyHistory(double *out) const
{
    history_.CopyOut(out);
}

void cWValue::ClearHistory()
{
    history_.Fill(0);
}

void cWValue::Sample()
{
    // The history moves on first, so the new sample fills the newest slot. Any mode other than 1
    // or 2 leaves that slot as MoveOn left it.
    history_.MoveOn();
    if (Mode == 1)
        history_.Newest() = DayValue;
    else if (Mode == 2)
        history_.Newest() = NightValue;
}

void cWValue::Write(double v)
{
    // The gap between day and night is kept: day 21 and night 18, then Write(22), give day 22 and
    // night 19.
    const double difference = DayValue - NightValue;
    DayValue = v;
    NightValue = v - difference;
}

void cWValue::SetValues(double day, double night)
{
    DayValue = day;
    NightValue = night;
}

void cWValue::SetName(const QString &name)
{
    Name = name;
}

void cWValue::Get(QString &name, double &day, double &night) const
{
    name = Name;
    day = DayValue;
    night = NightValue;
}

void cWValue::SetMode(std::int32_t m)
{
    Mode = m;
}

void cWValue::SaveTo(QStringList &lines) const
{
    SaveTo(lines, DefaultDecimalSeparator());
}

void cWValue::SaveTo(QStringList &lines, QChar separator) const
{
    lines << Name << FormatReal(DayValue, separator) << FormatReal(NightValue, separator);
}

void cWValue::LoadFrom(const QStringList &lines, int first)
{
    Name = lines.value(first);
    // A missing or unreadable line reads as 0 here.
    DayValue = RealOr(lines.value(first + 1), 0);
    NightValue = RealOr(lines.value(first + 2), 0);
}

} // namespace zelvanor
