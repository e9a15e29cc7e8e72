/*
 * Watches the failure counts of the system's modules each minute, mails when modules stop
 * answering and mails again when they answer. Check takes a locked snapshot with sampleModules,
 * adds up each module's missed cycles in countTimeouts, and then either posts a fault mail or,
 * once a fault is reported, lets checkRecovery post a recovery mail; both automatic kinds share
 * the spacing kept in lastAutomaticMail_. post hands server and message to the MailQueue and
 * records the ticket with the current generation in inFlight_. The outcome comes back through the
 * queued connection made in the constructor, and finished changes the reported state only for the
 * ticket of the current generation, so outcomes older than ResetFault are just logged.
 * ReadSettingsFile and WriteSettingsFile map the line layout of the settings file onto the
 * settings fields.
 */
#include "fault/FaultMonitor.h"

#include "common/NumberText.h"
#include "common/TextFile.h"
#include "settings/SettingsFile.h"
#include "system/SystemModel.h"

#include <QDir>
#include <QLoggingCategory>

#include <limits>

namespace zelvanor {

namespace {

Q_LOGGING_CATEGORY(lcFault, "zelvanor.fault", QtInfoMsg)

constexpr int kRequiredLines = 13;

// Only for the log lines; the empty string after the switch covers values outside the enum.
const char *KindName(MailKind kind)
{
    switch (kind) {
    case MailKind::Fault:
        return "fault";
    case MailKind::Recovery:
        return "recovery";
    case MailKind::Test:
        return "test";
    }
    return "";
}

// Text that is no number, or whose number lies outside the int32 range (3000000000, for example),
// gives kDefaultSampleLimit, 10.
std::int32_t LimitOf(const QString &text)
{
    std::int64_t v = 0;
    if (!ParseInt(text, v) || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return FaultMonitor::kDefaultSampleLimit;
    return static_cast<std::int32_t>(v);
}

QString FlagText(bool flag)
{
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

// A CR or LF in a field would split it over two lines of the file and shift every later line when
// it is read back.
bool HasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

} // namespace

FaultMonitor::FaultMonitor(MailAccount account, QObject *parent)
    : QObject(parent), account_(std::move(account)), clock_([] { return QDateTime::currentDateTime(); }),
      queue_(std::make_unique<MailQueue>())
{
    // The queue emits finished on its sending thread; the queued connection runs the lambda on
    // this object's thread, so inFlight_ and the reported state are only touched there. One call
    // may drain several outcomes, and a later call may find none.
    connect(
        queue_.get(), &MailQueue::finished, this,
        [this] {
            for (const MailOutcome &o : queue_->TakeFinished())
                finished(o);
        },
        Qt::QueuedConnection);
}

FaultMonitor::~FaultMonitor() = default;

void FaultMonitor::SetHost(const QString &host)
{
    host_ = host;
}

void FaultMonitor::SetDestination(const QString &destination)
{
    destination_ = destination;
}

void FaultMonitor::SetSubject(const QString &subject)
{
    subject_ = subject;
}

void FaultMonitor::SetSampleLimit(std::int32_t limit)
{
    // Both setters keep the number and its text in step; the text is what the settings file gets.
    sampleLimit_ = limit;
    sampleLimitText_ = QString::number(limit);
}

void FaultMonitor::SetSampleLimitText(const QString &text)
{
    sampleLimitText_ = text;
    // The text stays as typed and goes back to the file unchanged, while the number is derived
    // from it.
    sampleLimit_ = LimitOf(text);
}

void FaultMonitor::SetTimeoutReport(bool on)
{
    timeoutReport_ = on;
}

void FaultMonitor::SetCheck(bool on)
{
    check_ = on;
}

void FaultMonitor::SetRecoveryReport(bool on)
{
    recoveryReport_ = on;
}

void FaultMonitor::SetMailAccount(const MailAccount &account)
{
    account_ = account;
}

void FaultMonitor::SetClock(Clock clock)
{
    clock_ = std::move(clock);
}

std::vector<FaultMonitor::Sample> FaultMonitor::sampleModules(const SystemModel &system) const
{
    // One lock for the whole table, so that a scan or a cycle cannot change it halfway.
    auto lock = system.ModelLock();
    std::vector<Sample> samples;
    const int n = system.DeviceCount();
    samples.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Sample s;
        s.serial = system.SerialNumber(i);
        s.address = system.DeviceAddress(i);
        s.name = system.DeviceName(i);
        s.count = system.FailureCount(s.address, s.found);
        samples.push_back(std::move(s));
    }
    return samples;
}

void FaultMonitor::countTimeouts(const std::vector<Sample> &samples)
{
    // A count above the last one means that many more unanswered cycles; a count below it
    // means the module answered in between and has missed `count` cycles since.
    lastOrder_.clear();
    for (const Sample &s : samples) {
        lastOrder_.push_back(s.serial);
        // Counters stay in counters_ by serial across checks, even for modules missing from this
        // one; lastOrder_ decides which of them are listed.
        Counter &c = counters_[s.serial];
        c.name = s.name;
        if (!s.found) {
            // When the module is found again, its whole count is then added as new missed cycles.
            c.lastCount = 0;
            continue;
        }
        // Example: last count 4, now 7 adds 3; last count 7, now 2 adds 2.
        c.timeouts += s.count >= c.lastCount ? s.count - c.lastCount : s.count;
        c.lastCount = s.count;
    }
}

std::vector<ModuleTimeouts> FaultMonitor::TimeoutCounts() const
{
    std::vector<ModuleTimeouts> out;
    // Lists every module of the last sample, found or not, in that order; a module that was not
    // found shows 0 as its failure count.
    for (std::uint16_t serial : lastOrder_) {
        const auto it = counters_.find(serial);
        if (it == counters_.end())
            continue;
        out.push_back({serial, it->second.name, it->second.lastCount, it->second.timeouts});
    }
    return out;
}

bool FaultMonitor::mayMail(const QDateTime &now) const
{
    // The first automatic mail is always allowed. Test mails never set lastAutomaticMail_, so they
    // do not delay one. Example: last mail at 12:00:00, tick at 12:00:56 gives 56000 ms, at least
    // 55000, so it may mail.
    return !lastAutomaticMail_.isValid() || lastAutomaticMail_.msecsTo(now) >= kMailSpacingMs;
}

int FaultMonitor::Check(const SystemModel &system)
{
    if (!check_)
        return 0;
    const std::vector<Sample> samples = sampleModules(system);
    // Counting comes before the early returns, so timeouts keep adding up while a fault is
    // reported or a mail is on its way.
    countTimeouts(samples);
    const QDateTime now = clock_();
    if (reported_) {
        checkRecovery(system, now);
        return 0;
    }
    if (faultTicket_ != 0)
        return 0; // the mail of an earlier minute is still on its way

    // Rebuilt on each check, even when no mail follows, so Body() shows the failing lines of the
    // last check.
    body_.clear();
    std::vector<ReportedModule> failing;
    if (timeoutReport_) {
        for (const Sample &s : samples) {
            // Unsigned against signed as the counts are compared: a negative limit fails everything.
            if (static_cast<std::int64_t>(s.count) > sampleLimit_) {
                body_ << QStringLiteral("Board ") + s.name + QStringLiteral(" timeout ");
                failing.push_back({s.address, s.name});
            }
        }
    }
    // A skipped minute records nothing; the next check works again from fresh counts.
    if (failing.empty() || !mayMail(now))
        return 0;
    // Set when the mail is posted, not when it succeeds, so a mail that did not leave is retried
    // only after the spacing.
    lastAutomaticMail_ = now;
    faultTicket_ = post(MailKind::Fault, std::move(failing));
    return 0;
}

void FaultMonitor::checkRecovery(const SystemModel &system, const QDateTime &now)
{
    // An empty list of reported modules leaves nothing to report as recovered.
    if (!recoveryReport_ || recoverySent_ || recoveryTicket_ != 0 || reportedModules_.empty())
        return;
    QStringList lines;
    for (const ReportedModule &m : reportedModules_) {
        bool found = false;
        // Any module still failing or no longer found ends the check without a mail; the next
        // check tries again.
        if (system.FailureCount(m.address, found) != 0 || !found)
            return;
        lines << QStringLiteral("Board ") + m.name + QStringLiteral(" answers again ");
    }
    if (!mayMail(now))
        return;
    // body_ is replaced only when the recovery mail is actually posted.
    body_ = lines;
    lastAutomaticMail_ = now;
    recoveryTicket_ = post(MailKind::Recovery, {});
}

std::uint64_t FaultMonitor::Send(MailKind kind)
{
    // Neither faultTicket_ nor recoveryTicket_ is set, so finished never changes the reported
    // state for this mail.
    return post(kind, {});
}

std::uint64_t FaultMonitor::post(MailKind kind, std::vector<ReportedModule> modules)
{
    MailServer server;
    // A host that is empty or only whitespace falls back to the account's default; any other host
    // is used untrimmed.
    server.host = host_.trimmed().isEmpty() ? account_.defaultHost : host_;
    server.user = account_.user;
    server.password = account_.password;
    server.caFile = account_.caFile;
    server.allowPlainConnection = account_.allowPlainConnection;
    MailMessage message;
    message.from = account_.from;
    message.recipients = destination_;
    message.subject = subject_;
    message.body = body_;
    const std::uint64_t ticket = queue_->Post(kind, std::move(server), std::move(message), clock_());
    // The generation stored here lets finished tell whether a ResetFault came between posting and
    // the outcome.
    inFlight_[ticket] = PostedMail{kind, generation_, std::move(modules)};
    return ticket;
}

int FaultMonitor::SendTest()
{
    // Body() shows the test line until the next check rebuilds it.
    body_ = QStringList{kTestMailLine};
    post(MailKind::Test, {});
    return 0;
}

void FaultMonitor::ResetFault()
{
    reported_ = false;
    recoverySent_ = false;
    reportedModules_.clear();
    // The new generation makes the outcomes of mails already posted stale for finished.
    ++generation_;
    // A mail still on its way belongs to the time before the reset; the next minute may mail anew.
    faultTicket_ = 0;
    recoveryTicket_ = 0;
}

void FaultMonitor::finished(const MailOutcome &outcome)
{
    const auto it = inFlight_.find(outcome.ticket);
    // Tickets not recorded by post are ignored.
    if (it == inFlight_.end())
        return;
    const PostedMail posted = std::move(it->second);
    inFlight_.erase(it);
    // Example: a fault mail posted in generation 2, then ResetFault makes it 3; its outcome is
    // logged and emitted but sets nothing.
    const bool current = posted.generation == generation_;
    // A mail the server took is delivered even when the session ended badly: not again.
    if (current && outcome.ticket == faultTicket_) {
        // Cleared whether or not the server took the mail, so one that was refused is posted again
        // by a later check.
        faultTicket_ = 0;
        if (outcome.result.accepted) {
            reported_ = true;
            recoverySent_ = false;
            reportedModules_ = posted.modules;
        }
    }
    if (current && outcome.ticket == recoveryTicket_) {
        recoveryTicket_ = 0;
        if (outcome.result.accepted)
            recoverySent_ = true;
    }
    // Updated for every mail, stale ones and test mails included.
    lastOutcome_ = outcome;
    if (outcome.result.success)
        qCInfo(lcFault).noquote() << "The" << KindName(outcome.kind) << "mail was sent to" << destination_;
    else if (outcome.result.accepted)
        qCWarning(lcFault).noquote() << "The" << KindName(outcome.kind) << "mail to" << destination_ + QLatin1Char(':')
                                     << outcome.result.message;
    else
        qCWarning(lcFault).noquote() << "The" << KindName(outcome.kind)
                                     << "mail was not sent:" << outcome.result.message;
    emit mailFinished(outcome);
}

FileResult FaultMonitor::ReadSettingsFile(const QString &path)
{
    const TextReadResult read = ReadTextLines(path);
    if (!read.ok)
        return FileResult::Failure(read.message);
    const QStringList &lines = read.lines;
    if (lines.size() < kRequiredLines)
        return FileResult::Failure(QStringLiteral("Fault report settings file \"%1\", line %2: missing; the file "
                                                  "has %3 lines of the %4 it needs")
                                       .arg(QDir::toNativeSeparators(path))
                                       .arg(lines.size() + 1)
                                       .arg(lines.size())
                                       .arg(kRequiredLines));
    SetHost(lines[7]);
    SetDestination(lines[8]);
    SetSubject(lines[9]);
    SetTimeoutReport(IntOr(lines[10], 0) != 0);
    SetSampleLimitText(lines[11]);
    SetCheck(IntOr(lines[12], 1) != 0);
    // Files of the earlier layout end at line 13.
    SetRecoveryReport(lines.size() <= kRequiredLines || IntOr(lines[13], 1) != 0);
    return FileResult::Success();
}

FileResult FaultMonitor::WriteSettingsFile(const QString &path, const SystemModel &system) const
{
    const std::pair<const char *, const QString *> fields[] = {{"SMTP server", &host_},
                                                               {"destination", &destination_},
                                                               {"subject", &subject_},
                                                               {"sample limit", &sampleLimitText_}};
    // Nothing is written when any text field holds a line break.
    for (const auto &[what, text] : fields) {
        if (HasLineBreak(*text))
            return FileResult::Failure(QStringLiteral("Fault report settings file \"%1\" not written: the %2 holds a "
                                                      "line break")
                                           .arg(QDir::toNativeSeparators(path), QLatin1String(what)));
    }
    // Fourteen lines in the layout ReadSettingsFile reads, its fields at indexes 7 to 13.
    const QStringList lines = {kFileTitle,
                               QString(),
                               QStringLiteral("Servo count:"),
                               QString::number(system.PowerModuleCount()),
                               QStringLiteral("Room unit count:"),
                               QString::number(system.RoomUnitCount()),
                               QString(),
                               host_,
                               destination_,
                               subject_,
                               FlagText(timeoutReport_),
                               sampleLimitText_,
                               FlagText(check_),
                               FlagText(recoveryReport_)};
    const TextWriteResult written = WriteTextLinesAtomic(path, lines);
    return written.ok ? FileResult::Success() : FileResult::Failure(written.message);
}

FileResult FaultMonitor::AutoLoadSettings(const SettingsFile &settings)
{
    // A missing flag or an empty path is success, since no file is named; only a failed read
    // fails.
    if (!settings.ReadFlag(QStringLiteral("Options"), QStringLiteral("AutoLoad")))
        return FileResult::Success();
    const QString path = settings.ReadString(QStringLiteral("Options"), QStringLiteral("FaultReportSettingsFile"), {});
    if (path.isEmpty())
        return FileResult::Success();
    return ReadSettingsFile(path);
}

} // namespace zelvanor
