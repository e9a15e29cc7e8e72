#include "system/MeasuredLog.h"

#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace zelvanor {

namespace {

// A separator line as it follows the line end of the line before it.
constexpr std::string_view kSeparatorAfterLineEnd = "\n------------------------------------------------------";
static_assert(kSeparatorAfterLineEnd.size() == 55);

constexpr qint64 kFirstTailWindow = 64 * 1024;

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString Reason(int error)
{
    return QString::fromStdString(std::error_code(error, std::generic_category()).message());
}

QByteArray Encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Writes all bytes, resuming after a short write or a signal; 0 or the errno of the failure.
int WriteAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        p += n;
        left -= n;
    }
    return 0;
}

// Appends and syncs; on failure the file is cut back to its old end. 0 or the errno of the
// failure; cutFailed tells that the cut did not succeed either.
int AppendDurably(int fd, const QByteArray &bytes, bool &cutFailed, off_t &start)
{
    cutFailed = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    start = st.st_size;
    int error = WriteAll(fd, bytes);
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    if (error != 0) {
        if (::ftruncate(fd, start) == 0)
            ::fdatasync(fd);
        else
            cutFailed = true;
    }
    return error;
}

// A new directory entry reaches the disk only with its folder.
void SyncFolderOf(const QString &path)
{
    const int dir = ::open(Encoded(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    ::fsync(dir);
    ::close(dir);
}

// Reads count bytes at offset, resuming after a short read or a signal; the bytes read (fewer
// at the end of the file), or -1 with errno set.
qint64 ReadAt(int fd, char *data, qint64 count, qint64 offset)
{
    qint64 got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, data + got, static_cast<size_t>(count - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// The first count lines of the file, fewer when it ends before them; a last line without its
// line end is not one.
QStringList ReadFirstLines(int fd, qsizetype count)
{
    // A header of a few modules is a few kilobytes; read more only for a larger one.
    qint64 chunk = 4 * 1024;
    QByteArray bytes;
    qsizetype lineEnds = 0;
    while (lineEnds < count) {
        const qsizetype at = bytes.size();
        bytes.resize(at + chunk);
        const qint64 got = ReadAt(fd, bytes.data() + at, chunk, at);
        bytes.resize(at + std::max<qint64>(got, 0));
        if (got <= 0)
            break;
        lineEnds += bytes.sliced(at).count('\n');
        chunk = std::min<qint64>(chunk * 2, 1024 * 1024);
    }
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            break;
        const qsizetype length = end - start - (end > start && bytes[end - 1] == '\r' ? 1 : 0);
        lines << DecodeText(bytes.sliced(start, length));
        start = end + 1;
    }
    return lines;
}

std::optional<LogShape> ReadHeaderShape(int fd)
{
    constexpr qsizetype kCountLinesEnd = 10;
    const std::optional<LogShape> declared = LogDeclaredShape(ReadFirstLines(fd, kCountLinesEnd));
    if (!declared)
        return std::nullopt;
    return LogShapeOfHeader(ReadFirstLines(fd, LogHeaderLineCount(*declared)));
}

// Writes the bytes into a new file "<log>.torn-<time>" (with "-2", "-3" ... when that is taken),
// on the disk when this returns: 0 and its path, or the errno of the failure.
int KeepTail(const QString &logPath, const QDateTime &now, const QByteArray &bytes, QString &keptPath)
{
    const QString stem = logPath + QStringLiteral(".torn-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    constexpr int kMaxNames = 1000;
    for (int n = 1; n <= kMaxNames; ++n) {
        const QString candidate = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        const int fd = ::open(Encoded(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return errno;
        int error = WriteAll(fd, bytes);
        if (error == 0 && ::fsync(fd) != 0)
            error = errno;
        ::close(fd);
        if (error != 0) {
            ::unlink(Encoded(candidate).constData());
            return error;
        }
        SyncFolderOf(candidate);
        keptPath = candidate;
        return 0;
    }
    return EEXIST;
}

// Makes the folder and any missing folder above it: 0 or the errno of the failure.
int MakeFolder(const QString &folder)
{
    struct stat st {};
    if (::stat(Encoded(folder).constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder) {
        if (const int error = MakeFolder(parent); error != 0)
            return error;
    }
    if (::mkdir(Encoded(folder).constData(), 0777) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

} // namespace

MeasuredLog::~MeasuredLog()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FileResult MeasuredLog::failure(const QString &what, int error) const
{
    return FileResult::Failure(QStringLiteral("%1 log file \"%2\": %3").arg(what, Native(path_), Reason(error)));
}

qint64 MeasuredLog::WholeRecordsEnd(const char *data, qint64 size)
{
    const std::string_view bytes(data, static_cast<std::size_t>(size));
    std::size_t from = std::string_view::npos;
    while (true) {
        const std::size_t at = bytes.rfind(kSeparatorAfterLineEnd, from);
        if (at == std::string_view::npos)
            return -1;
        const std::size_t after = at + kSeparatorAfterLineEnd.size();
        // The separator is whole; only its line end (or its LF) did not reach the disk.
        if (after == bytes.size() || (after + 1 == bytes.size() && bytes[after] == '\r'))
            return static_cast<qint64>(bytes.size());
        if (bytes[after] == '\n')
            return static_cast<qint64>(after) + 1;
        if (after + 1 < bytes.size() && bytes[after] == '\r' && bytes[after + 1] == '\n')
            return static_cast<qint64>(after) + 2;
        if (at == 0)
            return -1;
        from = at - 1;
    }
}

FileResult MeasuredLog::mendTail(int in, const QDateTime &now)
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return failure(QStringLiteral("Cannot read"), errno);
    const qint64 size = st.st_size;
    if (size == 0)
        return FileResult::Success();
    // The last separator lies within the last record; look further back only when the
    // window holds none (a file of another kind, or records longer than the window).
    qint64 end = -1;
    QByteArray tail;
    qint64 start = 0;
    for (qint64 window = kFirstTailWindow;; window *= 2) {
        start = window >= size ? 0 : size - window;
        tail.resize(static_cast<qsizetype>(size - start));
        const qint64 got = ReadAt(in, tail.data(), tail.size(), start);
        if (got != tail.size())
            return failure(QStringLiteral("Cannot read"), got < 0 && errno != 0 ? errno : EIO);
        const qint64 found = WholeRecordsEnd(tail.constData(), got);
        if (found >= 0 || start == 0) {
            end = found < 0 ? -1 : start + found;
            break;
        }
    }
    // No separator at all: not a log this program can mend; it stays as it is.
    if (end < 0)
        return FileResult::Success();
    if (end == size) {
        if (tail.endsWith('\n'))
            return FileResult::Success();
        const int error = WriteAll(fd_, tail.endsWith('\r') ? QByteArray("\n") : QByteArray("\r\n"));
        if (error != 0 || ::fdatasync(fd_) != 0)
            return failure(QStringLiteral("Cannot end the last record of"), error != 0 ? error : errno);
        return FileResult::Success();
    }
    // The bytes are on the disk beside the log before the log loses them.
    const QByteArray removed = tail.sliced(end - start);
    if (const int error = KeepTail(path_, now, removed, keptTailPath_); error != 0) {
        return FileResult::Failure(QStringLiteral("Cannot keep the %1 bytes after the last whole record of log file "
                                                  "\"%2\" in a file beside it (%3); the log is left as it is and "
                                                  "not used.")
                                       .arg(removed.size())
                                       .arg(Native(path_), Reason(error)));
    }
    if (::ftruncate(fd_, end) != 0 || ::fdatasync(fd_) != 0)
        return failure(QStringLiteral("Cannot cut the torn last record of"), errno);
    cutBytes_ = removed.size();
    return FileResult::Success();
}

FileResult MeasuredLog::Open(const QString &path, const QDateTime &now)
{
    if (fd_ >= 0)
        Close();
    path_ = path;
    cutBytes_ = 0;
    keptTailPath_.clear();
    shape_.reset();
    pendingCut_ = -1;
    fd_ = ::open(Encoded(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0)
        return failure(QStringLiteral("Cannot open"), errno);
    const int in = ::open(Encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    FileResult mended = in < 0 ? failure(QStringLiteral("Cannot read"), errno) : FileResult::Success();
    if (mended)
        shape_ = ReadHeaderShape(in);
    // Only a log with a whole header is mended: in anything else the last separator may lie
    // where the header's own lines should be, and a cut there would take part of it away.
    if (mended && shape_)
        mended = mendTail(in, now);
    if (in >= 0)
        ::close(in);
    if (!mended) {
        ::close(fd_);
        fd_ = -1;
    }
    return mended;
}

bool MeasuredLog::IsEmpty() const
{
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size == 0;
}

FileResult MeasuredLog::AppendHeader(const QByteArray &bytes, const LogShape &shape)
{
    FileResult appended = Append(bytes);
    if (appended)
        shape_ = shape;
    return appended;
}

FileResult MeasuredLog::Append(const QByteArray &bytes)
{
    if (fd_ < 0)
        return FileResult::Success();
    if (pendingCut_ >= 0) {
        if (::ftruncate(fd_, pendingCut_) != 0)
            return failure(QStringLiteral("Cannot remove a failed record from"), errno);
        ::fdatasync(fd_);
        pendingCut_ = -1;
    }
    bool cutFailed = false;
    off_t start = 0;
    const int error = AppendDurably(fd_, bytes, cutFailed, start);
    if (error == 0)
        return FileResult::Success();
    if (cutFailed)
        pendingCut_ = start;
    return failure(QStringLiteral("Record not saved, cannot write"), error);
}

FileResult MeasuredLog::Close()
{
    if (fd_ < 0)
        return FileResult::Success();
    if (pendingCut_ >= 0 && ::ftruncate(fd_, pendingCut_) == 0)
        ::fdatasync(fd_);
    pendingCut_ = -1;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? FileResult::Success() : failure(QStringLiteral("Cannot close"), errno);
}

FileResult MeasuredLog::CreateEmpty(const QString &path, ExistingFile existing)
{
    const int how = existing == ExistingFile::Replace ? O_TRUNC : O_EXCL;
    const int fd = ::open(Encoded(path).constData(), O_WRONLY | O_CREAT | how | O_CLOEXEC, 0644);
    if (fd < 0)
        return FileResult::Failure(
            QStringLiteral("Cannot create log file \"%1\": %2").arg(Native(path), Reason(errno)));
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (error != 0)
        return FileResult::Failure(
            QStringLiteral("Cannot create log file \"%1\": %2").arg(Native(path), Reason(error)));
    SyncFolderOf(path);
    return FileResult::Success();
}

FileResult MeasuredLog::AppendToFile(const QString &path, const QByteArray &bytes)
{
    auto fail = [&](int error) {
        return FileResult::Failure(QStringLiteral("Cannot write log file \"%1\": %2").arg(Native(path), Reason(error)));
    };
    const int fd = ::open(Encoded(path).constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    QByteArray text = bytes;
    struct stat st {};
    char last = '\n';
    if (::fstat(fd, &st) != 0 || (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    if (last != '\n')
        text.prepend("\r\n");
    bool cutFailed = false;
    off_t start = 0;
    const int error = AppendDurably(fd, text, cutFailed, start);
    ::close(fd);
    return error == 0 ? FileResult::Success() : fail(error);
}

FileResult MeasuredLog::CheckUsable(const QString &path)
{
    const int fd = ::open(Encoded(path).constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return FileResult::Failure(
            QStringLiteral("Log file \"%1\" cannot be read and appended: %2.%3")
                .arg(Native(path), Reason(error),
                     error == ENOENT ? QString() : QStringLiteral(" It is left as it is and not used.")));
    }
    ::close(fd);
    return FileResult::Success();
}

std::optional<LogShape> MeasuredLog::HeaderShapeOf(const QString &path)
{
    const int fd = ::open(Encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<LogShape> shape = ReadHeaderShape(fd);
    ::close(fd);
    return shape;
}

FileResult EnsureDirectoryFor(const QString &filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (const int error = MakeFolder(folder); error != 0)
        return FileResult::Failure(
            QStringLiteral("Cannot create folder \"%1\": %2").arg(Native(folder), Reason(error)));
    return FileResult::Success();
}

} // namespace zelvanor
