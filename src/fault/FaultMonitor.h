// FaultMonitor: the fault monitor. Once a minute its owner calls Check, which mails the modules
// that have not answered for more than the sample limit, once, until ResetFault; a mail that
// did not leave is tried again the next minute, and a second mail follows when every reported
// module answers again. Mail leaves on a thread of its own: Check, Send and SendTest return at
// once and each outcome arrives as mailFinished, through the event loop of this object's thread.
// Thread: the thread that owns the object (the GUI thread), with a running event loop.
#pragma once

#include "common/FileResult.h"
#include "fault/MailQueue.h"
#include "fault/MailSettings.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zelvanor {

class SettingsFile;
class SystemModel;

// What the window shows of one found module.
struct ModuleTimeouts {
    std::uint16_t serial = 0;
    QString name;
    std::uint32_t failureCount = 0; // consecutive cycles without an answer, at the last check
    std::uint32_t timeouts = 0;     // cycles without an answer since the program started
};

class FaultMonitor : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    static constexpr std::int32_t kDefaultSampleLimit = 10;
    // Automatic mails (fault, recovery) are at least this far apart; a little under a
    // minute, so that a timer tick that comes early is not skipped.
    static constexpr qint64 kMailSpacingMs = 55'000;
    static inline const QString kTestMailLine = QStringLiteral("Testovaci informacni email Zelvanor");
    static inline const QString kFileTitle = QStringLiteral("Zelvanor Fault Report");

    explicit FaultMonitor(MailAccount account = MailAccount::BuiltIn(), QObject *parent = nullptr);
    ~FaultMonitor() override;

    // ---- settings (the window's controls) ---------------------------------------------------
    void SetHost(const QString &host);
    void SetDestination(const QString &destination);
    void SetSubject(const QString &subject);
    void SetSampleLimit(std::int32_t limit);
    // The text of the sample limit edit: the limit is that whole number, 10 when it is none.
    void SetSampleLimitText(const QString &text);
    void SetTimeoutReport(bool on);
    void SetCheck(bool on); // false switches the minute check off
    void SetRecoveryReport(bool on);
    // Server defaults, TLS choices and login (MailSettings::Read); never shown or saved here.
    void SetMailAccount(const MailAccount &account);
    void SetClock(Clock clock);

    QString Host() const { return host_; }
    QString Destination() const { return destination_; }
    QString Subject() const { return subject_; }
    std::int32_t SampleLimit() const { return sampleLimit_; }
    QString SampleLimitText() const { return sampleLimitText_; }
    bool TimeoutReport() const { return timeoutReport_; }
    bool CheckFlag() const { return check_; }
    bool RecoveryReport() const { return recoveryReport_; }

    // ---- operations ----------------------------------------------------------------------------
    // The minute check over the failure counts of every found module. Returns 0.
    int Check(const SystemModel &system);
    // Posts the prepared message (Body()) as a mail of this kind; returns its ticket. The
    // outcome comes with mailFinished.
    std::uint64_t Send(MailKind kind = MailKind::Fault);
    // Posts the test mail; the reported flag is not touched. Returns 0; the outcome comes with
    // mailFinished, its result code for the front end to put into words.
    int SendTest();
    void ResetFault();

    // ---- state for the window --------------------------------------------------------------------
    bool Reported() const { return reported_; }
    bool RecoveryReported() const { return recoverySent_; }
    bool Sending() const { return !inFlight_.empty(); }
    const QStringList &Body() const { return body_; }
    // The last mail that finished, of any kind, with its start time and result.
    const std::optional<MailOutcome> &LastOutcome() const { return lastOutcome_; }
    // Found modules of the last check, in device-index order.
    std::vector<ModuleTimeouts> TimeoutCounts() const;

    // ---- fault report settings file (.zv7) ------------------------------------------------------
    // Lines 8 to 13 (and 14 when present) into the monitor. A file of fewer than 13 lines is
    // refused as a whole; the monitor keeps its settings then.
    FileResult ReadSettingsFile(const QString &path);
    // The whole file, with the module counts of the system.
    FileResult WriteSettingsFile(const QString &path, const SystemModel &system) const;
    // With [Options] AutoLoad set, reads [Options] FaultReportSettingsFile (when one is named).
    FileResult AutoLoadSettings(const SettingsFile &settings);

signals:
    void mailFinished(const zelvanor::MailOutcome &outcome);

private:
    struct ReportedModule {
        std::uint16_t address = 0;
        QString name;
    };
    struct PostedMail {
        MailKind kind = MailKind::Test;
        std::uint64_t generation = 0;
        std::vector<ReportedModule> modules;
    };
    struct Counter {
        QString name;
        std::uint32_t lastCount = 0;
        std::uint32_t timeouts = 0;
    };
    struct Sample {
        std::uint16_t serial = 0;
        std::uint16_t address = 0;
        QString name;
        std::uint32_t count = 0;
        bool found = false;
    };

    std::vector<Sample> sampleModules(const SystemModel &system) const;
    void countTimeouts(const std::vector<Sample> &samples);
    void checkRecovery(const SystemModel &system, const QDateTime &now);
    bool mayMail(const QDateTime &now) const;
    std::uint64_t post(MailKind kind, std::vector<ReportedModule> modules);
    void finished(const MailOutcome &outcome);

    QString host_;
    QString destination_;
    QString subject_;
    std::int32_t sampleLimit_ = kDefaultSampleLimit;
    QString sampleLimitText_ = QString::number(kDefaultSampleLimit);
    bool timeoutReport_ = false;
    bool check_ = true;
    bool recoveryReport_ = true;
    MailAccount account_;
    Clock clock_;

    QStringList body_;
    bool reported_ = false;
    bool recoverySent_ = false;
    std::vector<ReportedModule> reportedModules_;
    std::uint64_t generation_ = 0; // moves on with every Reset: mails posted before it no longer count
    std::uint64_t faultTicket_ = 0;
    std::uint64_t recoveryTicket_ = 0;
    QDateTime lastAutomaticMail_;
    std::map<std::uint64_t, PostedMail> inFlight_;
    std::optional<MailOutcome> lastOutcome_;
    std::map<std::uint16_t, Counter> counters_; // by serial number
    std::vector<std::uint16_t> lastOrder_;      // serial numbers of the last check

    std::unique_ptr<MailQueue> queue_; // last: stopped before the rest goes
};

} // namespace zelvanor

Q_DECLARE_METATYPE(zelvanor::MailOutcome)
