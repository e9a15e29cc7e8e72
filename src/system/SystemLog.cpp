// The measured-data log operations of cSystem. The file on disk always holds what the
// whole-file calling order (create, header, open, records, close) would have left in it,
// but each record is on the disk as soon as it is made.
#include "System.h"

#include "MeasuredLog.h"
#include "MeasuredLogFormat.h"
#include "NumberText.h"
#include "TextFile.h"

#include <QDir>

namespace zelvanor {

namespace {

FileResult NoLogFile()
{
    return FileResult::Failure(QStringLiteral("No log file selected"));
}

} // namespace

FileResult cSystem::CreateLogFile(const QString &path)
{
    // The path and the observer are copied under the model lock, so the file work and the observer
    // call run without holding it.
    std::function<void(const QString &)> observer;
    {
        auto lock = ModelLock();
        logPath_ = path;
        observer = logErrorObserver_;
    }
    // The path stays stored even when creation fails, so a later WriteLogHeader still targets it.
    FileResult created = MeasuredLog::CreateEmpty(path);
    if (!created && observer)
        observer(created.message);
    return created;
}

FileResult cSystem::WriteLogHeader()
{
    QString path;
    QString header;
    std::function<void(const QString &)> observer;
    {
        auto lock = ModelLock();
        path = logPath_;
        // The header is built under the lock because LogHeaderLines reads the model; only the
        // append happens after the lock is released.
        header = JoinLinesCrLf(LogHeaderLines(*this));
        observer = logErrorObserver_;
    }
    // With no path set, this fails without touching the disk and without calling the observer.
    if (path.isEmpty())
        return NoLogFile();
    FileResult written = MeasuredLog::AppendToFile(path, EncodeText(header, TextEncoding::Utf8));
    if (!written && observer)
        observer(written.message);
    return written;
}

void cSystem::SetLogFilePath(const QString &path)
{
    auto lock = ModelLock();
    logPath_ = path;
}

QString cSystem::GetLogFilePath() const
{
    auto lock = ModelLock();
    return logPath_;
}

FileResult cSystem::OpenLog(const QString &path)
{
    FileResult closed;
    FileResult opened;
    std::function<void(const QString &)> observer;
    {
        auto lock = ModelLock();
        observer = logErrorObserver_;
        // A log that is already open is closed first; a failure to close goes only to the
        // observer, never into the returned result.
        if (log_) {
            closed = log_->Close();
            log_.reset();
        }
        auto log = std::make_shared<MeasuredLog>();
        // log_ is set without any file being opened, so IsLogOpen turns true; the NoLogFile
        // failure is returned but kept from the observer by the path check below.
        if (path.isEmpty()) {
            // A run without a file keeps no records, as before.
            log_ = std::move(log);
            opened = NoLogFile();
        } else if (opened = log->Open(path); opened) {
            // A successful open that had to cut bytes stays a success; only its message changes.
            if (log->CutBytes() > 0) {
                opened.message = QStringLiteral("Removed the torn last record (%1 bytes) of log file \"%2\"")
                                     .arg(log->CutBytes())
                                     .arg(QDir::toNativeSeparators(path));
            }
            // After a failed open log_ stays empty, so IsLogOpen is false and AppendLogRecord
            // writes nothing.
            log_ = std::move(log);
        }
    }
    if (observer) {
        if (!closed)
            observer(closed.message);
        if (!opened && !path.isEmpty())
            observer(opened.message);
    }
    return opened;
}

FileResult cSystem::AppendLogRecord()
{
    FileResult appended;
    std::function<void(const QString &)> observer;
    {
        auto lock = ModelLock();
        // With no log, or a log without a file, this returns a default FileResult and calls no
        // observer.
        if (!log_ || !log_->HasFile())
            return appended;
        // A clock set through SetLogClock replaces the current local time.
        const QDateTime now = logClock_ ? logClock_() : QDateTime::currentDateTime();
        // The record text is built and appended while the lock is held, so all of its values come
        // from one model state.
        appended = log_->Append(EncodeText(LogRecordText(*this, now, DefaultDecimalSeparator()), TextEncoding::Utf8));
        observer = logErrorObserver_;
    }
    if (!appended && observer)
        observer(appended.message);
    return appended;
}

FileResult cSystem::CloseLog()
{
    FileResult closed;
    std::function<void(const QString &)> observer;
    {
        auto lock = ModelLock();
        // Closing when no log is open returns a failure, but it is not passed to the observer.
        if (!log_)
            return FileResult::Failure(QStringLiteral("No log is open"));
        closed = log_->Close();
        log_.reset();
        observer = logErrorObserver_;
    }
    if (!closed && observer)
        observer(closed.message);
    return closed;
}

bool cSystem::IsLogOpen() const
{
    auto lock = ModelLock();
    return log_ != nullptr;
}

void cSystem::SetLogErrorObserver(std::function<void(const QString &)> observer)
{
    auto lock = ModelLock();
    logErrorObserver_ = std::move(observer);
}

void cSystem::SetLogClock(std::function<QDateTime()> clock)
{
    auto lock = ModelLock();
    logClock_ = std::move(clock);
}

} // namespace zelvanor
