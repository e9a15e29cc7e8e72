// LogCsvExport: writes records of a measured-data log as CSV for a spreadsheet or a script:
// an ISO 8601 date-time column, then one column per chosen channel row named by its channel
// line, fields quoted as RFC 4180 asks, lines ended by CR LF, UTF-8. It streams record by
// record, so memory stays flat on a log of any size. Plain functions: any one thread.
#pragma once

#include "system/MeasuredLogReader.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zelvanor {

struct LogCsvSelection {
    std::vector<int> rows; // channel rows, in column order
    qsizetype first = 0;   // records first .. first + count - 1
    qsizetype count = -1;  // -1: to the last record
    // Only records whose time t has from <= t < until.
    std::optional<QDateTime> from;
    std::optional<QDateTime> until;
};

struct LogCsvResult {
    bool ok = false;
    QString message; // names the output and the reason
    qsizetype records = 0;
    bool cancelled = false;
};

// Called now and then with the records looked at and the records to look at; false cancels.
using LogCsvProgress = std::function<bool(qsizetype done, qsizetype total)>;

// One CSV field: quoted when it holds a comma, a quote, CR or LF, quotes doubled.
QString CsvField(const QString &text);

// The rows of every channel line of the header that names a channel (not the empty ones).
std::vector<int> NamedChannelRows(const MeasuredLogReader &reader);

// Writes the header line and the selected records to an open device; `outputName` names it
// in a failure.
LogCsvResult WriteLogCsv(const MeasuredLogReader &reader, const LogCsvSelection &selection, QIODevice &out,
                         const QString &outputName, const LogCsvProgress &progress = {});

// The same into a file that appears only whole: a failed or cancelled export leaves any file
// at the path as it was.
LogCsvResult ExportLogCsv(const MeasuredLogReader &reader, const LogCsvSelection &selection, const QString &path,
                          const LogCsvProgress &progress = {});

} // namespace zelvanor
