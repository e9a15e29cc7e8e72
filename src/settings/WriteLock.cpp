#include "settings/WriteLock.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

#ifdef Q_OS_WIN
#include <QLockFile>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace zelvanor {

namespace {
constexpr std::chrono::milliseconds kRetryPause{10};
}

#ifdef Q_OS_WIN

struct WriteLock::Handle {
    explicit Handle(const QString &path) : lock(path) {}
    QLockFile lock;
};

bool WriteLock::Acquire(int timeoutMs)
{
    handle_ = std::make_unique<Handle>(lockPath_);
    if (handle_->lock.tryLock(timeoutMs))
        return true;
    error_ = QStringLiteral("\"%1\" stays locked by another writer").arg(QDir::toNativeSeparators(lockPath_));
    handle_.reset();
    return false;
}

#else

// flock() rather than a lock file with a process id: the kernel drops the lock when its holder
// dies, and it asks for no clock (stale-lock checks read local time, whose lazy set-up in the C
// library is invisible to ThreadSanitizer). The file itself stays; removing it would let a
// second writer lock a new file while the first still holds the old one.
struct WriteLock::Handle {
    int fd = -1;
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd); // releases the lock
    }
};

bool WriteLock::Acquire(int timeoutMs)
{
    auto handle = std::make_unique<Handle>();
    handle->fd = ::open(QFile::encodeName(lockPath_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle->fd < 0) {
        error_ = QStringLiteral("cannot open \"%1\": %2")
                     .arg(QDir::toNativeSeparators(lockPath_), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::flock(handle->fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            error_ = QStringLiteral("\"%1\" stays locked by another writer").arg(QDir::toNativeSeparators(lockPath_));
            return false;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    handle_ = std::move(handle);
    return true;
}

#endif

WriteLock::WriteLock(QString lockPath) : lockPath_(std::move(lockPath)) {}

WriteLock::~WriteLock() = default;

} // namespace zelvanor
