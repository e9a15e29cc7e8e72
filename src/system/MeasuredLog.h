// MeasuredLog: the measured-data log file held open from Start to Stop. Every record is
// appended whole and reaches the disk (fdatasync) before it counts as saved, so a crash or
// power cut loses at most the record being written. Not thread-safe: SystemModel's model lock
// guards it (the cycle appends, Stop closes from another thread).
#pragma once

#include "common/FileResult.h"
#include "system/MeasuredLogFormat.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace zelvanor {

// What creating a file does to one already at the path.
enum class ExistingFile { Replace, Keep };

class MeasuredLog {
public:
    // A log without a file: records are dropped (a run before any log file was chosen).
    MeasuredLog() = default;
    ~MeasuredLog();
    MeasuredLog(const MeasuredLog &) = delete;
    MeasuredLog &operator=(const MeasuredLog &) = delete;

    // Opens an existing log for appending. Bytes after the last whole record (one torn by a
    // crash or power cut, or anything else) are first moved into a new file beside it,
    // "<path>.torn-<yyyyMMdd-HHmmss of now>", so that the next record starts right after the
    // last whole one and nothing is lost; a last separator that lacks only its line end gets it.
    // A file without a whole header (counts, channel lines, separator) is no log this program
    // can mend and stays as it is.
    FileResult Open(const QString &path, const QDateTime &now);
    bool HasFile() const { return fd_ >= 0; }
    const QString &Path() const { return path_; }
    // Bytes Open moved off the end (0 when the file ended with a whole record), and where to.
    qint64 CutBytes() const { return cutBytes_; }
    const QString &KeptTailPath() const { return keptTailPath_; }
    // What the header declares; nothing for a file without a whole header.
    const std::optional<LogShape> &Shape() const { return shape_; }
    // True while the file has no byte (created, its header not written yet).
    bool IsEmpty() const;

    // Appends the bytes and waits until they are on the disk. On a failed write or sync the
    // file is cut back to where it was, so no part of the record stays behind; the record is
    // reported lost, never kept for another try.
    FileResult Append(const QByteArray &bytes);
    // Appends the header of that shape to an empty file, so that it takes records of it.
    FileResult AppendHeader(const QByteArray &bytes, const LogShape &shape);
    FileResult Close();

    // An empty file at the path, on the disk when this returns. With Keep a file already
    // there is left as it is and reported (EEXIST), never truncated.
    static FileResult CreateEmpty(const QString &path, ExistingFile existing = ExistingFile::Replace);
    // Appends the bytes to an existing file and syncs it; a file that ends inside a line gets
    // a line end first, so the bytes start on a line of their own.
    static FileResult AppendToFile(const QString &path, const QByteArray &bytes);
    // Whether an existing file can be read and appended; the failure names it and the reason.
    static FileResult CheckUsable(const QString &path);
    // What the header of the file at the path declares; nothing when it cannot be read or has
    // no whole header.
    static std::optional<LogShape> HeaderShapeOf(const QString &path);

    // Where the last whole header or record of log bytes ends: just after the last line that
    // is the separator, its line end included. The size itself when the bytes end with it (a
    // separator that lacks only its line end is whole too), -1 when there is no such line.
    static qint64 WholeRecordsEnd(const char *data, qint64 size);

private:
    FileResult failure(const QString &what, int error) const;
    FileResult mendTail(int in, const QDateTime &now);

    int fd_ = -1;
    QString path_;
    qint64 cutBytes_ = 0;
    QString keptTailPath_;
    std::optional<LogShape> shape_;
    qint64 pendingCut_ = -1; // a failed append could not be cut back yet: its start
};

// Creates the folder of a file path when it is missing (the monthly log's "LogData"); the
// failure names the folder and the system's reason.
FileResult EnsureDirectoryFor(const QString &filePath);

} // namespace zelvanor
