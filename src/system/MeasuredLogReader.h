// MeasuredLogReader: reads a measured-data log (.zv4) through a memory map: the header's
// counts give the record length, and only the start of every record is indexed, so a month
// of records costs a few hundred kilobytes. A torn last record is not counted.
// One thread at a time; the file must not shrink while it is open.
#pragma once

#include "common/FileResult.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <vector>

namespace zelvanor {

class MeasuredLogReader {
public:
    MeasuredLogReader() = default;
    ~MeasuredLogReader();
    MeasuredLogReader(const MeasuredLogReader &) = delete;
    MeasuredLogReader &operator=(const MeasuredLogReader &) = delete;

    // Maps the file and indexes its records. Fails, naming the file and line, when the file
    // cannot be read or ends inside its header.
    FileResult Open(const QString &path);
    void Close();

    int PowerModuleCount() const { return s_; }
    int RoomUnitCount() const { return r_; }
    int SetValueCount() const { return w_; }
    // Channel lines of the header (d): names and the empty line closing each group.
    int ChannelLineCount() const { return d_; }
    QString ChannelLine(int row) const;

    qsizetype RecordCount() const { return static_cast<qsizetype>(recordStarts_.size()); }
    // Byte offset just after the last whole record (or the header): where the next one belongs.
    qint64 WholeRecordsEnd() const { return wholeEnd_; }
    qint64 FileSize() const { return size_; }

    // Line j (0 .. d + 6) of record k; empty beyond the record.
    QString RecordLine(qsizetype record, int line) const;
    // Year, month, day, hour and minute of record k; invalid when they do not make a date.
    QDateTime RecordTime(qsizetype record) const;
    // The value of channel row h of record k; found false for an empty or non-numeric line.
    double Value(qsizetype record, int row, bool &found) const;

private:
    // Start and end (without the line end) of line `line` counted from `from`.
    bool lineAt(qint64 from, qint64 line, qint64 &start, qint64 &end) const;
    QString text(qint64 start, qint64 end) const;
    // Gives back the pages of [from, to) once a large stretch is indexed; returns the new from.
    const char *releasePages(const char *from, const char *to) const;

    QFile file_;
    const char *data_ = nullptr;
    qint64 size_ = 0;
    int s_ = 0, r_ = 0, w_ = 0, d_ = 0;
    qint64 headerStart_ = 0; // line 0 of the channel lines
    qint64 wholeEnd_ = 0;
    std::vector<qint64> recordStarts_;
};

} // namespace zelvanor
