// MeasuredLogReader: reads a measured-data log (.zv4) through a memory map: the header's
// counts give the record length, and only the start of every record is indexed, so a month
// of records costs a few hundred kilobytes. A torn last record is not counted; a record of
// another length or without a date is skipped and counted. It follows a file that grows.
// One thread at a time; the file must not shrink while it is mapped (Follow checks first).
#pragma once

#include "common/FileResult.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>

#include <functional>
#include <span>
#include <vector>

namespace zelvanor {

class MeasuredLogReader {
public:
    MeasuredLogReader() = default;
    ~MeasuredLogReader();
    MeasuredLogReader(const MeasuredLogReader &) = delete;
    MeasuredLogReader &operator=(const MeasuredLogReader &) = delete;

    // One channel value of a record: a line that is no number reads 0 with found false.
    struct RowValue {
        double value = 0;
        bool found = false;
    };

    // Maps the file and indexes its records. Fails, naming the file and line, when the file
    // cannot be read or ends inside its header.
    FileResult Open(const QString &pathToOpen);
    // Forgets the file and its index.
    void Close();
    // Lets go of the file (nothing mapped, nothing open) but keeps its index and path, so
    // that Follow can take up where it stopped.
    void Release();
    // Maps the file at the path again and indexes the records appended since; a file that
    // was replaced or cut shorter is indexed anew. Works after Release and while mapped.
    FileResult Follow();
    bool IsMapped() const { return file_.isOpen(); }
    // A header was read: counts and channel lines are known.
    bool HasHeader() const { return !headerBytes_.isEmpty(); }
    const QString &Path() const { return path_; }

    int PowerModuleCount() const { return s_; }
    int RoomUnitCount() const { return r_; }
    int SetValueCount() const { return w_; }
    // Channel lines of the header (d): names and the empty line closing each group.
    int ChannelLineCount() const { return d_; }
    QString ChannelLine(int row) const;

    qsizetype RecordCount() const { return static_cast<qsizetype>(recordStarts_.size()); }
    // Stretches between separators that were no record of the header's shape, or whose
    // first five lines make no date and time: left out of the records.
    qsizetype SkippedRecordCount() const { return skipped_; }
    // Byte offset just after the last whole record (or the header): where the next one belongs.
    qint64 WholeRecordsEnd() const { return wholeEnd_; }
    qint64 FileSize() const { return size_; }

    // Line j (0 .. d + 6) of record k; empty beyond the record.
    QString RecordLine(qsizetype record, int line) const;
    // Year, month, day, hour and minute of record k; invalid when they do not make a date.
    QDateTime RecordTime(qsizetype record) const;
    // The value of channel row h of record k; found false for an empty or non-numeric line.
    double Value(qsizetype record, int row, bool &found) const;
    // The values of the channel rows (any order, repeats allowed) in records first ..
    // first + count - 1 that exist, record after record, each record read in one pass.
    // visit gets the record and one value per row, in the order of rows; it returns false
    // to stop. The pages read are given back to the system as the scan moves on, so a scan
    // of a whole month keeps memory flat.
    void ScanValues(qsizetype first, qsizetype count, std::span<const int> rows,
                    const std::function<bool(qsizetype record, std::span<const RowValue> values)> &visit) const;

private:
    FileResult map(const QString &native);
    // Indexes the records from byte offset `from` to the end of the map.
    void indexFrom(qint64 from);
    // True when the file still holds, unchanged in place, what the index describes.
    bool stillIndexed() const;
    // Start and end (without the line end) of line `line` counted from `from`.
    bool lineAt(qint64 from, qint64 line, qint64 &start, qint64 &end) const;
    QString text(qint64 start, qint64 end) const;
    // Gives back the pages of [from, to) once a large stretch is indexed; returns the new from.
    const char *releasePages(const char *from, const char *to) const;

    QString path_;
    QFile file_;
    const char *data_ = nullptr;
    qint64 size_ = 0;
    int s_ = 0, r_ = 0, w_ = 0, d_ = 0;
    qint64 headerStart_ = 0; // line 0 of the channel lines
    qint64 wholeEnd_ = 0;
    std::vector<qint64> recordStarts_;
    qsizetype skipped_ = 0;
    bool lastLacksLineEnd_ = false; // the last separator ends the file without CR LF
    QByteArray headerBytes_;        // lines 0 .. 10, to tell a replaced file at Follow
    std::uint64_t fileId_ = 0;      // device and inode where the system has them, else 0
};

} // namespace zelvanor
