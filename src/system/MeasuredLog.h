// MeasuredLog: the measured-data log file held open from Start to Stop. Every record is
// appended whole and reaches the disk (fdatasync) before it counts as saved, so a crash or
// power cut loses at most the record being written. Not thread-safe: cSystem's model lock
// guards it (the cycle appends, Stop closes from another thread).
#pragma once

#include "FileResult.h"

#include <QByteArray>
#include <QString>

namespace zelvanor {

class MeasuredLog {
public:
    // A log without a file: records are dropped (a run before any log file was chosen).
    MeasuredLog() = default;
    ~MeasuredLog();
    MeasuredLog(const MeasuredLog &) = delete;
    MeasuredLog &operator=(const MeasuredLog &) = delete;

    // Opens an existing log for appending. A last record torn by a crash or power cut is cut
    // off first, so the next record starts right after the last whole one.
    FileResult Open(const QString &path);
    bool HasFile() const { return fd_ >= 0; }
    const QString &Path() const { return path_; }
    // Bytes cut off the end by Open (0 when the file ended with a whole record).
    qint64 CutBytes() const { return cutBytes_; }

    // Appends the bytes and waits until they are on the disk. On a failed write or sync the
    // file is cut back to where it was, so no part of the record stays behind; the record is
    // reported lost, never kept for another try.
    FileResult Append(const QByteArray &bytes);
    FileResult Close();

    // An empty file at the path (replacing any), on the disk when this returns.
    static FileResult CreateEmpty(const QString &path);
    // Appends the bytes to an existing file and syncs it; a file that ends inside a line gets
    // a line end first, so the bytes start on a line of their own.
    static FileResult AppendToFile(const QString &path, const QByteArray &bytes);

    // Where the last whole header or record of log bytes ends: just after the last line that
    // is the separator. The size itself when the bytes end with it, -1 when no such line.
    static qint64 WholeRecordsEnd(const char *data, qint64 size);

private:
    FileResult failure(const QString &what, int error) const;
    FileResult cutTornTail();

    int fd_ = -1;
    QString path_;
    qint64 cutBytes_ = 0;
    qint64 pendingCut_ = -1; // a failed append could not be cut back yet: its start
};

// Creates the folder of a file path when it is missing (the monthly log's "LogData").
FileResult EnsureDirectoryFor(const QString &filePath);

} // namespace zelvanor
