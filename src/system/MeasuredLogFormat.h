// The lines of the measured-data log (.zv4): the header that names every logged channel and
// the record of one moment. Built from the model: the caller holds SystemModel::ModelLock().
#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelvanor {

class SystemModel;

// Line that closes the header and every record.
QString LogSeparatorLine();

// What a header declares and every record of its file must match: the counts of power
// modules, room units and set values.
struct LogShape {
    int powerModules = 0;
    int roomUnits = 0;
    int wValues = 0;
    bool operator==(const LogShape &) const = default;
};

// The shape of the model's records.
LogShape LogShapeOf(const SystemModel &system);
// "1, 1, 2": the three counts for a message.
QString LogShapeText(const LogShape &shape);
// The counts of lines 3, 6 and 9 of a header; nothing when they are no counts.
std::optional<LogShape> LogDeclaredShape(const QStringList &lines);
// The shape a whole header declares, given its lines from line 0 (more lines do no harm);
// nothing when the counts are no counts or the header does not end in its separator line.
std::optional<LogShape> LogShapeOfHeader(const QStringList &lines);
// Lines of a header of that shape, its closing separator included.
int LogHeaderLineCount(const LogShape &shape);

// Channel lines of a log for s power modules, r room units and w set values (d).
int LogChannelLineCount(int s, int r, int w);

// Counts, then for every power module its 21 channel names, every room unit its 8, every set
// value its name (each group closed by an empty line), then the separator.
QStringList LogHeaderLines(const SystemModel &system);

// Year, month, day, hour, minute in two digits, an empty line, the newest value of every
// channel in the order of the header, the separator. Reals carry the given decimal separator.
QStringList LogRecordLines(const SystemModel &system, const QDateTime &time, QChar decimalSeparator);

// The same record as text, every line ended by CR LF, ready to be appended to the file.
QString LogRecordText(const SystemModel &system, const QDateTime &time, QChar decimalSeparator);

} // namespace zelvanor
