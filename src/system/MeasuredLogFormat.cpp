#include "system/MeasuredLogFormat.h"

#include "common/NumberText.h"
#include "system/SystemModel.h"

namespace zelvanor {

namespace {

// Indices of the header lines that hold the power module, room unit and set value counts, in the
// order LogHeaderLines writes them.
constexpr int kCountLines[] = {3, 6, 9};
constexpr int kFirstChannelLine = 11;
// 21 channels, with 15 left out; with its closing empty line each power module takes the 22 lines
// counted in LogChannelLineCount.
constexpr int kLoggedPowerChannels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22};

bool IsRealPowerChannel(int channel)
{
    // Channels 1, 13, 14 and 20 and up are written as reals; every other logged channel is
    // truncated to a whole number.
    return channel == 1 || channel == 13 || channel == 14 || channel >= 20;
}

// A record is d + 7 lines: five date and time lines, an empty line, d channel lines and the
// separator, the count indexFrom steps by.
template <typename Sink> void EmitRecord(const SystemModel &system, const QDateTime &time, QChar sep, Sink line)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    line(QString::number(date.year()));
    line(QString::number(date.month()));
    line(QString::number(date.day()));
    line(QString::number(clock.hour()));
    // Only the minute is padded, so 9:05 gives the lines "9" and "05".
    line(QStringLiteral("%1").arg(clock.minute(), 2, 10, QLatin1Char('0')));
    line(QString());
    for (int i = 0; i < system.PowerModuleCount(); ++i) {
        const PowerModuleRecord &r = *system.PowerModuleAt(i);
        for (int channel : kLoggedPowerChannels) {
            const double v = r.Value(channel, 0);
            line(IsRealPowerChannel(channel) ? FormatReal(v, sep) : QString::number(static_cast<qint64>(v)));
        }
        line(QString());
    }
    for (int k = 0; k < system.RoomUnitCount(); ++k) {
        const RoomUnitRecord &r = *system.RoomUnitAt(k);
        for (int channel = 1; channel <= RoomUnitRecord::kChannelNames; ++channel)
            line(FormatReal(r.Value(channel, 0), sep));
        line(QString());
    }
    for (int w = 0; w < system.SetValueCount(); ++w) {
        line(FormatReal(system.SetValueAt(w)->HistoryValue(0), sep));
        line(QString());
    }
    line(LogSeparatorLine());
}

} // namespace

QString LogSeparatorLine()
{
    return QString(54, QLatin1Char('-'));
}

int LogChannelLineCount(int s, int r, int w)
{
    // Example: s = 1, r = 1, w = 2 gives 22 + 9 + 4 = 35 lines.
    return 22 * s + 9 * r + 2 * w;
}

LogShape LogShapeOf(const SystemModel &system)
{
    return {system.PowerModuleCount(), system.RoomUnitCount(), system.SetValueCount()};
}

QString LogShapeText(const LogShape &shape)
{
    return QStringLiteral("%1, %2, %3").arg(shape.powerModules).arg(shape.roomUnits).arg(shape.wValues);
}

int LogHeaderLineCount(const LogShape &shape)
{
    // With the example above, 11 + 35 + 1 = 47 lines, so the separator is at index 46.
    return kFirstChannelLine + LogChannelLineCount(shape.powerModules, shape.roomUnits, shape.wValues) + 1;
}

std::optional<LogShape> LogDeclaredShape(const QStringList &lines)
{
    int counts[3] = {};
    for (int i = 0; i < 3; ++i) {
        std::int64_t count = 0;
        if (kCountLines[i] >= lines.size() || !ParseInt(lines[kCountLines[i]], count) || count < 0 || count > 65535)
            return std::nullopt;
        counts[i] = static_cast<int>(count);
    }
    return LogShape{counts[0], counts[1], counts[2]};
}

std::optional<LogShape> LogShapeOfHeader(const QStringList &lines)
{
    const std::optional<LogShape> shape = LogDeclaredShape(lines);
    if (!shape)
        return std::nullopt;
    const int separator = LogHeaderLineCount(*shape) - 1;
    // The counts alone could come from any text; the separator at the derived index confirms the
    // whole header is present.
    if (separator >= lines.size() || lines[separator] != LogSeparatorLine())
        return std::nullopt;
    return shape;
}

QStringList LogHeaderLines(const SystemModel &system)
{
    const int s = system.PowerModuleCount();
    const int r = system.RoomUnitCount();
    const int w = system.SetValueCount();
    QStringList lines;
    // The 11 leading lines, the channel lines and the separator.
    lines.reserve(12 + LogChannelLineCount(s, r, w));
    lines << QStringLiteral("Measured data log file version 1.0") << QString() << QStringLiteral("Servo count:")
          << QString::number(s) << QString() << QStringLiteral("Room Unit count:") << QString::number(r) << QString()
          << QStringLiteral("W Values count") << QString::number(w) << QString();
    for (int i = 0; i < s; ++i) {
        for (const QString &name : system.PowerModuleAt(i)->channelNames)
            lines << name;
        lines << QString();
    }
    for (int k = 0; k < r; ++k) {
        for (const QString &name : system.RoomUnitAt(k)->channelNames)
            lines << name;
        lines << QString();
    }
    for (int i = 0; i < w; ++i)
        lines << system.SetValueAt(i)->name << QString();
    lines << LogSeparatorLine();
    return lines;
}

QStringList LogRecordLines(const SystemModel &system, const QDateTime &time, QChar decimalSeparator)
{
    QStringList lines;
    EmitRecord(system, time, decimalSeparator, [&](const QString &line) { lines << line; });
    return lines;
}

QString LogRecordText(const SystemModel &system, const QDateTime &time, QChar decimalSeparator)
{
    QString text;
    EmitRecord(system, time, decimalSeparator, [&](const QString &line) {
        text += line;
        // The separator also gets CR LF, so the appended text ends just after a whole record.
        text += QLatin1String("\r\n");
    });
    return text;
}

} // namespace zelvanor
