// WriteLock: an exclusive lock on a companion file "<file>.lock", held while one writer
// reads, changes and replaces the file; it excludes other objects and other processes alike.
// One object per writer and thread; the lock goes with the object.
#pragma once

#include <QString>

#include <memory>

namespace zelvanor {

class WriteLock {
public:
    explicit WriteLock(QString lockPath);
    ~WriteLock();
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;

    // Waits up to timeoutMs for the lock; false with Error() when it stays taken or the lock
    // file cannot be opened.
    bool Acquire(int timeoutMs);
    const QString &Error() const { return error_; }

private:
    struct Handle;
    QString lockPath_;
    QString error_;
    std::unique_ptr<Handle> handle_;
};

} // namespace zelvanor
