// The lines of the measured-data log (.zv4): the header that names every logged channel and
// the record of one moment. Built from the model: the caller holds cSystem::ModelLock().
#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zelvanor {

class cSystem;

// Line that closes the header and every record.
QString LogSeparatorLine();

// Channel lines of a log for s power modules, r room units and w set values (d).
int LogChannelLineCount(int s, int r, int w);

// Counts, then for every power module its 21 channel names, every room unit its 8, every set
// value its name (each group closed by an empty line), then the separator.
QStringList LogHeaderLines(const cSystem &system);

// Year, month, day, hour, minute in two digits, an empty line, the newest value of every
// channel in the order of the header, the separator. Reals carry the given decimal separator.
QStringList LogRecordLines(const cSystem &system, const QDateTime &time, QChar decimalSeparator);

// The same record as text, every line ended by CR LF, ready to be appended to the file.
QString LogRecordText(const cSystem &system, const QDateTime &time, QChar decimalSeparator);

} // namespace zelvanor
