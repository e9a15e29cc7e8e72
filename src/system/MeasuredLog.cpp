#include "MeasuredLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
        if (after < bytes.size() && bytes[after] == '\n')
            return static_cast<qint64>(after + 1);
        if (after + 1 < bytes.size() && bytes[after] == '\r' && bytes[after + 1] == '\n')
            return static_cast<qint64>(after + 2);
        if (at == 0)
            return -1;
        from = at - 1;
    }
}

FileResult MeasuredLog::cutTornTail()
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return failure(QStringLiteral("Cannot read"), errno);
    const qint64 size = st.st_size;
    if (size == 0)
        return FileResult::Success();
    const int in = ::open(Encoded(path_).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failure(QStringLiteral("Cannot read"), errno);
    // The last separator lies within the last record; look further back only when the
    // window holds none (a file of another kind, or records longer than the window).
    qint64 end = -1;
    for (qint64 window = kFirstTailWindow;; window *= 2) {
        const qint64 start = window >= size ? 0 : size - window;
        QByteArray tail(static_cast<qsizetype>(size - start), Qt::Uninitialized);
        qint64 got = 0;
        while (got < tail.size()) {
            const ssize_t n = ::pread(in, tail.data() + got, static_cast<size_t>(tail.size() - got), start + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        if (got < tail.size()) {
            const int error = errno != 0 ? errno : EIO;
            ::close(in);
            return failure(QStringLiteral("Cannot read"), error);
        }
        const qint64 found = WholeRecordsEnd(tail.constData(), got);
        if (found >= 0 || start == 0) {
            end = found < 0 ? -1 : start + found;
            break;
        }
    }
    ::close(in);
    // No separator at all: not a log this program can mend; it stays as it is.
    if (end < 0 || end == size)
        return FileResult::Success();
    if (::ftruncate(fd_, end) != 0 || ::fdatasync(fd_) != 0)
        return failure(QStringLiteral("Cannot cut the torn last record of"), errno);
    cutBytes_ = size - end;
    return FileResult::Success();
}

FileResult MeasuredLog::Open(const QString &path)
{
    if (fd_ >= 0)
        Close();
    path_ = path;
    cutBytes_ = 0;
    pendingCut_ = -1;
    fd_ = ::open(Encoded(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0)
        return failure(QStringLiteral("Cannot open"), errno);
    FileResult mended = cutTornTail();
    if (!mended) {
        ::close(fd_);
        fd_ = -1;
    }
    return mended;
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

FileResult MeasuredLog::CreateEmpty(const QString &path)
{
    const int fd = ::open(Encoded(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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

FileResult EnsureDirectoryFor(const QString &filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (QDir(folder).exists() || QDir().mkpath(folder))
        return FileResult::Success();
    return FileResult::Failure(QStringLiteral("Cannot create folder \"%1\"").arg(Native(folder)));
}

} // namespace zelvanor
