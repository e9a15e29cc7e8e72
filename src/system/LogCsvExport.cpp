/*
 * Writes a measured-data log as CSV, buffering lines in memory and handing them to the device in
 * blocks of about a megabyte. WriteLogCsv drives ScanValues over the chosen record range, filters
 * each record by time and appends one line per kept record. ExportLogCsv wraps it in a QSaveFile
 * and commits only a complete, uncancelled export.
 */
#include "system/LogCsvExport.h"

#include "common/NumberText.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>

namespace zelvanor {

namespace {

constexpr qint64 kFlushBytes = 1 << 20;

LogCsvResult WriteFailure(const QString &outputName, const QIODevice &out, qsizetype records)
{
    LogCsvResult result;
    result.message = QStringLiteral("Cannot write \"%1\": %2").arg(outputName, out.errorString());
    result.records = records;
    return result;
}

} // namespace

// Example: a"b,c becomes "a""b,c".
QString CsvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\r')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::vector<int> NamedChannelRows(const MeasuredLogReader &reader)
{
    std::vector<int> rows;
    for (int h = 0; h < reader.ChannelLineCount(); ++h) {
        // A channel line of only whitespace counts as empty.
        if (!reader.ChannelLine(h).trimmed().isEmpty())
            rows.push_back(h);
    }
    return rows;
}

LogCsvResult WriteLogCsv(const MeasuredLogReader &reader, const LogCsvSelection &selection, QIODevice &out,
                         const QString &outputName, const LogCsvProgress &progress)
{
    QString header = QStringLiteral("DateTime");
    for (const int row : selection.rows)
        header += QLatin1Char(',') + CsvField(reader.ChannelLine(row));
    QByteArray buffer = header.toUtf8() + "\r\n";

    // first is clamped into the file, and a count past the end stops at the last record. Any
    // negative count reads to the end.
    const qsizetype first = std::clamp<qsizetype>(selection.first, 0, reader.RecordCount());
    const qsizetype last =
        selection.count < 0 ? reader.RecordCount() : std::min(reader.RecordCount(), first + selection.count);
    LogCsvResult result;
    bool failed = false;
    reader.ScanValues(first, last - first, selection.rows,
                      [&](qsizetype k, std::span<const MeasuredLogReader::RowValue> values) {
                          // Progress is reported at the first record of the range and at every
                          // 256th after it. It counts records looked at, including those the time
                          // filter drops. A false from the callback ends the scan with cancelled
                          // set.
                          if (progress && (k - first) % 256 == 0 && !progress(k - first, last - first)) {
                              result.cancelled = true;
                              return false;
                          }
                          const QDateTime t = reader.RecordTime(k);
                          // Records outside [from, until) are skipped, but the scan continues.
                          if ((selection.from && t < *selection.from) || (selection.until && t >= *selection.until))
                              return true;
                          buffer += t.toString(Qt::ISODate).toLatin1();
                          for (const MeasuredLogReader::RowValue &v : values) {
                              buffer += ',';
                              // A value the reader did not find leaves an empty field, so the
                              // columns stay aligned.
                              if (v.found)
                                  buffer += FormatReal(v.value, QLatin1Char('.')).toLatin1();
                          }
                          buffer += "\r\n";
                          ++result.records;
                          // A short write sets failed, and returning false then stops the scan.
                          if (buffer.size() >= kFlushBytes) {
                              failed = out.write(buffer) != buffer.size();
                              buffer.clear();
                          }
                          return !failed;
                      });
    // On cancel the remaining buffer is dropped. Otherwise it is written now, and any short write
    // reports the records formatted so far.
    if (failed || (!result.cancelled && out.write(buffer) != buffer.size()))
        return WriteFailure(outputName, out, result.records);
    if (result.cancelled) {
        result.message = QStringLiteral("Export to \"%1\" cancelled").arg(outputName);
        return result;
    }
    // A final call with done equal to total tells the caller the scan is complete.
    if (progress)
        progress(last - first, last - first);
    result.ok = true;
    return result;
}

LogCsvResult ExportLogCsv(const MeasuredLogReader &reader, const LogCsvSelection &selection, const QString &path,
                          const LogCsvProgress &progress)
{
    const QString native = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        LogCsvResult result;
        result.message = QStringLiteral("Cannot write \"%1\": %2").arg(native, file.errorString());
        return result;
    }
    LogCsvResult result = WriteLogCsv(reader, selection, file, native, progress);
    if (!result.ok) {
        // Discards the temporary file, so a cancelled or failed export leaves any existing file at
        // the path unchanged.
        file.cancelWriting();
        return result;
    }
    // Commit can fail after every write succeeded; the record count is kept, but ok turns false.
    if (!file.commit()) {
        result.ok = false;
        result.message = QStringLiteral("Cannot write \"%1\": %2").arg(native, file.errorString());
    }
    return result;
}

} // namespace zelvanor
