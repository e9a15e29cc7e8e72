// The measured-data log operations of SystemModel. The file on disk always holds what the
// whole-file calling order (create, header, open, records, close) would have left in it,
// but each record is on the disk as soon as it is made, and every record has the shape
// its file's header declares.
#include "system/SystemModel.h"

#include "common/NumberText.h"
#include "common/TextFile.h"
#include "system/MeasuredLog.h"
#include "system/MeasuredLogFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace zelvanor {

namespace {

// How many files of one series a record may try before it is given up.
constexpr int kMaxSeriesFiles = 999;

FileResult NoLogFile()
{
    return FileResult::Failure(QStringLiteral("No log file selected"));
}

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString CutMessage(const MeasuredLog &log)
{
    return QStringLiteral("Log file \"%1\" ended in %2 bytes that are no whole record (torn by a crash or power cut, "
                          "or damaged); they were moved to \"%3\", and the log goes on after its last whole record.")
        .arg(Native(log.Path()))
        .arg(log.CutBytes())
        .arg(Native(log.KeptTailPath()));
}

QString ShapesText(const std::optional<LogShape> &declared, const LogShape &now)
{
    return QStringLiteral("power modules, room units, set values: %1 there, %2 now")
        .arg(declared ? LogShapeText(*declared) : QStringLiteral("no whole header"), LogShapeText(now));
}

// File n of the series a log belongs to: the log itself for 1, then "<name>-2.<ext>",
// "<name>-3.<ext>" beside it. A log named "<name>-<n>" belongs to the series of "<name>"
// when that file is there.
QString SeriesFile(const QString &log, int n)
{
    const QFileInfo info(log);
    const QDir folder = info.dir();
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    QString stem = dot > 0 ? name.left(dot) : name;
    const QRegularExpression followOn(QStringLiteral("-([2-9]|[1-9][0-9]+)$"));
    if (const QRegularExpressionMatch m = followOn.match(stem); m.hasMatch()) {
        const QString base = stem.left(m.capturedStart());
        if (QFileInfo::exists(folder.filePath(base + extension)))
            stem = base;
    }
    return folder.filePath(n == 1 ? stem + extension : QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(extension));
}

} // namespace

FileResult SystemModel::CreateLogFile(const QString &path)
{
    std::function<void(const QString &)> observer;
    {
        auto lock = ModelLock();
        logPath_ = path;
        observer = logErrorObserver_;
    }
    FileResult created = MeasuredLog::CreateEmpty(path);
    if (!created && observer)
        observer(created.message);
    return created;
}

QByteArray SystemModel::encodedLogHeader() const
{
    const QStringList lines = LogHeaderLines(*this);
    return EncodeText(JoinLinesCrLf(lines), EncodingForWriting(lines));
}

FileResult SystemModel::WriteLogHeader()
{
    QString path;
    QByteArray header;
    std::function<void(const QString &)> observer;
    {
        auto lock = ModelLock();
        path = logPath_;
        header = encodedLogHeader();
        observer = logErrorObserver_;
    }
    if (path.isEmpty())
        return NoLogFile();
    FileResult written = MeasuredLog::AppendToFile(path, header);
    if (!written && observer)
        observer(written.message);
    return written;
}

void SystemModel::SetLogFilePath(const QString &path)
{
    auto lock = ModelLock();
    logPath_ = path;
}

QString SystemModel::LogFilePath() const
{
    auto lock = ModelLock();
    return logPath_;
}

FileResult SystemModel::OpenLog(const QString &path)
{
    FileResult closed;
    FileResult opened;
    std::function<void(const QString &)> observer;
    {
        std::lock_guard writing(logMutex_);
        auto lock = ModelLock();
        observer = logErrorObserver_;
        if (log_) {
            closed = log_->Close();
            log_.reset();
        }
        auto log = std::make_shared<MeasuredLog>();
        if (path.isEmpty()) {
            // A run without a file keeps no records, as before.
            log_ = std::move(log);
            opened = NoLogFile();
        } else if (opened = log->Open(path, logClock_ ? logClock_() : QDateTime::currentDateTime()); opened) {
            if (log->CutBytes() > 0)
                opened.message = CutMessage(*log);
            log_ = std::move(log);
        }
    }
    if (observer) {
        if (!closed)
            observer(closed.message);
        if (!path.isEmpty() && (!opened || !opened.message.isEmpty()))
            observer(opened.message);
    }
    return opened;
}

FileResult SystemModel::moveLogToShape(const QDateTime &now, QString &message, QStringList &notices)
{
    const LogShape shape = LogShapeOf(*this);
    const QString from = log_->Path();
    const QString shapes = ShapesText(log_->Shape(), shape);
    QString lastProblem = QStringLiteral("every name is taken by a log of another shape");
    // Rare (a table load or scan between two records), so the files are made under the lock:
    // no record can slip in between.
    for (int n = 1; n <= kMaxSeriesFiles; ++n) {
        const QString candidate = SeriesFile(from, n);
        if (candidate == from)
            continue;
        if (!QFileInfo::exists(candidate)) {
            if (FileResult created = MeasuredLog::CreateEmpty(candidate, ExistingFile::Keep);
                !created && !QFileInfo::exists(candidate)) {
                lastProblem = created.message;
                continue;
            }
        }
        const bool empty = QFileInfo(candidate).size() == 0;
        if (!empty && MeasuredLog::HeaderShapeOf(candidate) != shape)
            continue;
        auto next = std::make_shared<MeasuredLog>();
        FileResult opened = next->Open(candidate, now);
        if (opened && next->IsEmpty())
            opened = next->AppendHeader(encodedLogHeader(), shape);
        if (!opened) {
            lastProblem = opened.message;
            continue;
        }
        if (next->CutBytes() > 0)
            notices << CutMessage(*next);
        if (FileResult closed = log_->Close(); !closed)
            notices << closed.message;
        log_ = std::move(next);
        logPath_ = candidate;
        message = QStringLiteral("The records no longer match the header of log file \"%1\" (%2); they go on in "
                                 "log file \"%3\".")
                      .arg(Native(from), shapes, Native(candidate));
        return FileResult::Success();
    }
    return FileResult::Failure(QStringLiteral("Record not saved: it does not match the header of log file \"%1\" "
                                              "(%2), and no log file beside it could take it: %3")
                                   .arg(Native(from), shapes, lastProblem));
}

FileResult SystemModel::AppendLogRecord()
{
    FileResult appended;
    std::function<void(const QString &)> observer;
    std::function<void(const QString &, const QString &)> fileChanged;
    std::function<void()> hook;
    QStringList notices;
    QString movedTo;
    QString moveMessage;
    std::shared_ptr<MeasuredLog> log;
    QByteArray record;
    // Taken before the model lock, as Open and Close take it: no file changes under the write.
    std::unique_lock writing(logMutex_);
    {
        auto lock = ModelLock();
        if (!log_ || !log_->HasFile())
            return appended;
        observer = logErrorObserver_;
        hook = logWriteHook_;
        const QDateTime now = logClock_ ? logClock_() : QDateTime::currentDateTime();
        const LogShape shape = LogShapeOf(*this);
        if (log_->Shape() != shape) {
            // An empty file (its header never written) takes this shape's header.
            if (log_->IsEmpty()) {
                appended = log_->AppendHeader(encodedLogHeader(), shape);
            } else if (appended = moveLogToShape(now, moveMessage, notices); appended) {
                movedTo = logPath_;
                fileChanged = logFileChangeObserver_;
            }
        }
        if (appended) {
            record = EncodeText(LogRecordText(*this, now, DefaultDecimalSeparator()), TextEncoding::Utf8);
            log = log_;
        }
    }
    // The write and its sync take milliseconds, far more on an SD card: a window redraw must
    // not wait for them.
    if (log) {
        if (hook)
            hook();
        appended = log->Append(record);
    }
    // A full disk or a size limit fails every cycle the same way: tell it once, and again
    // only after a record was saved in between.
    const bool repeatedFailure = !appended && appended.message == lastAppendFailure_;
    lastAppendFailure_ = appended ? QString() : appended.message;
    writing.unlock();
    if (observer) {
        for (const QString &notice : notices)
            observer(notice);
    }
    if (fileChanged)
        fileChanged(movedTo, moveMessage);
    if (!appended && !repeatedFailure && observer)
        observer(appended.message);
    return appended;
}

FileResult SystemModel::CloseLog()
{
    FileResult closed;
    std::function<void(const QString &)> observer;
    {
        std::lock_guard writing(logMutex_);
        auto lock = ModelLock();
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

bool SystemModel::IsLogOpen() const
{
    auto lock = ModelLock();
    return log_ != nullptr;
}

void SystemModel::SetLogErrorObserver(std::function<void(const QString &)> observer)
{
    auto lock = ModelLock();
    logErrorObserver_ = std::move(observer);
}

void SystemModel::SetLogFileChangeObserver(std::function<void(const QString &, const QString &)> observer)
{
    auto lock = ModelLock();
    logFileChangeObserver_ = std::move(observer);
}

void SystemModel::SetLogClock(std::function<QDateTime()> clock)
{
    auto lock = ModelLock();
    logClock_ = std::move(clock);
}

void SystemModel::SetLogWriteHook(std::function<void()> hook)
{
    auto lock = ModelLock();
    logWriteHook_ = std::move(hook);
}

} // namespace zelvanor
