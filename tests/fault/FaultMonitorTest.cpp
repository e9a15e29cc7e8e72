// The fault monitor end to end: failure counts of the system model (counted by the bus reads
// against the simulated building over a pseudo-terminal, or set on the records), mail to a real SMTP server.
#include "fault/FaultMonitor.h"
#include "SmtpPeer.h"
#include "support/SimulatedBus.h"
#include "system/SystemModel.h"

#include <gtest/gtest.h>

using namespace zelvanor;
using test::SmtpPeer;
using test::WaitFor;

namespace {

const QDateTime kStart(QDate(2024, 1, 15), QTime(8, 0));

QStringList BoardLines(const test::ReceivedMail &mail)
{
    QStringList lines;
    for (const QString &line : mail.BodyLines()) {
        if (line.startsWith(QLatin1String("Board ")))
            lines << line.trimmed();
    }
    return lines;
}

void SetFailures(SystemModel &system, int powerIndex, std::uint32_t count)
{
    auto lock = system.ModelLock();
    system.PowerModuleAt(powerIndex)->failureCount = count;
}

// A monitor mailing to a fresh SMTP server, with a clock the test moves by whole minutes.
class FaultMail : public ::testing::Test {
protected:
    explicit FaultMail(SmtpPeer::Options options = {}) : peer(std::move(options)) {}

    void SetUp() override
    {
        if (const QString missing = SmtpPeer::MissingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        QString why;
        ASSERT_TRUE(peer.Start(why)) << why.toStdString();
        report = std::make_unique<FaultMonitor>(Account());
        report->SetClock([this] { return kStart.addSecs(seconds); });
        report->SetHost(peer.Host());
        report->SetDestination(QStringLiteral("kotelna@example.com"));
        report->SetSubject(QStringLiteral("Zelvanor: porucha"));
        report->SetTimeoutReport(true);
        QObject::connect(report.get(), &FaultMonitor::mailFinished,
                         [this](const MailOutcome &o) { outcomes.push_back(o); });
    }

    MailAccount Account() const
    {
        MailAccount a = MailAccount::BuiltIn();
        a.caFile = peer.CaFile();
        a.from = QStringLiteral("zelvanor@example.com");
        return a;
    }

    // The check of the next minute.
    void CheckAtMinute(const SystemModel &system, int minute)
    {
        seconds = 60 * minute;
        report->Check(system);
    }

    // Waits for the n-th outcome and returns it.
    MailOutcome Outcome(std::size_t n)
    {
        EXPECT_TRUE(WaitFor([&] { return outcomes.size() >= n; }));
        return outcomes.size() >= n ? outcomes[n - 1] : MailOutcome{};
    }

    // A test mail after a step: once it has arrived, any mail the step sent has arrived too.
    void ExpectNoMailSince(std::size_t mailsBefore)
    {
        EXPECT_FALSE(report->Sending());
        const std::size_t n = outcomes.size() + 1;
        report->SendTest();
        EXPECT_TRUE(Outcome(n).result.success);
        const auto mails = peer.Mails();
        ASSERT_EQ(mails.size(), mailsBefore + 1);
        EXPECT_EQ(mails.back().BodyLines(), QStringList{FaultMonitor::kTestMailLine});
    }

    SmtpPeer peer;
    std::unique_ptr<FaultMonitor> report;
    std::vector<MailOutcome> outcomes;
    qint64 seconds = 0;
};

// The bus steps of the communication cycle (write all, read all: the reads count the failures),
// run on the test's thread: a CycleThread would add nothing here but a QThread, whose end the
// thread checker cannot see.
void RunCycles(SystemModel &system, int cycles)
{
    auto bus = system.BusLock();
    for (int i = 0; i < cycles; ++i) {
        ASSERT_TRUE(system.OpenPort());
        system.WriteDevices();
        system.ReadDevices();
        ASSERT_TRUE(system.ClosePort());
    }
}

} // namespace

TEST_F(FaultMail, SilentModulesAreMailedOnceUntilReset)
{
    const test::TestModules modules{
        {0x0101, 5, "Kotel"}, {0x0102, 6, "Bojler"}, {0x0103, 7, "Cerpadla"}, {0x4001, 8, "Byt 1"}};
    test::SimulatedBus bus(modules);
    ASSERT_TRUE(bus.started);
    SystemModel system(bus.Environment());
    system.SelectPort(0);
    ASSERT_TRUE(test::BuildModel(system, modules));
    report->SetSampleLimit(2);

    SimFaults silent;
    silent.silent = true;
    bus.building.SetFaults(0x0102, silent);
    bus.building.SetFaults(0x0101, silent);
    RunCycles(system, 2);
    CheckAtMinute(system, 0); // counts 2: not above the limit yet
    EXPECT_FALSE(report->Sending());
    RunCycles(system, 1);
    CheckAtMinute(system, 1);
    EXPECT_TRUE(report->Sending());
    const MailOutcome first = Outcome(1);
    EXPECT_TRUE(first.result.success) << first.result.message.toStdString();
    EXPECT_EQ(first.kind, MailKind::Fault);
    EXPECT_EQ(first.time, kStart.addSecs(60));
    EXPECT_TRUE(report->Reported());

    auto mails = peer.Mails();
    ASSERT_EQ(mails.size(), 1U);
    EXPECT_EQ(BoardLines(mails[0]), (QStringList{"Board Kotel timeout", "Board Bojler timeout"}));
    EXPECT_EQ(mails[0].subject, "Zelvanor: porucha");
    EXPECT_EQ(mails[0].recipients, QStringList{"kotelna@example.com"});
    EXPECT_EQ(mails[0].mailFrom, "zelvanor@example.com");
    EXPECT_TRUE(mails[0].tls);
    EXPECT_EQ(mails[0].authUser, "Zelvanor");
    EXPECT_EQ(mails[0].authMechanism, "LOGIN");
    EXPECT_FALSE(mails[0].raw.contains("vrbinal"));

    // A third module fails a minute later: nothing until Reset; a test mail still goes.
    bus.building.SetFaults(0x0103, silent);
    RunCycles(system, 3);
    CheckAtMinute(system, 2);
    ExpectNoMailSince(1);
    EXPECT_TRUE(report->Reported());

    report->ResetFault();
    CheckAtMinute(system, 3);
    EXPECT_TRUE(Outcome(3).result.success);
    mails = peer.Mails();
    ASSERT_EQ(mails.size(), 3U);
    EXPECT_EQ(BoardLines(mails[2]),
              (QStringList{"Board Kotel timeout", "Board Bojler timeout", "Board Cerpadla timeout"}));

    // Each silent cycle was one timeout. (The answering room unit is not counted on here: on
    // a loaded machine its answer may come late once.)
    const auto counts = report->TimeoutCounts();
    ASSERT_EQ(counts.size(), 4U);
    EXPECT_EQ(counts[0].serial, 0x0101);
    EXPECT_EQ(counts[0].timeouts, 6U);
    EXPECT_EQ(counts[2].timeouts, 3U);
    EXPECT_EQ(counts[3].name, "Byt 1");
}

TEST_F(FaultMail, RecoveryMailWhenEveryReportedModuleAnswersAgain)
{
    SystemModel system;
    ASSERT_TRUE(test::BuildModel(system, {{0x0101, 5, "Kotel"}, {0x0102, 6, "Bojler"}, {0x0103, 7, "Cerpadla"}}));
    SetFailures(system, 0, 11);
    SetFailures(system, 1, 12);
    CheckAtMinute(system, 0);
    EXPECT_TRUE(Outcome(1).result.success);
    ASSERT_TRUE(report->Reported());

    SetFailures(system, 0, 0);  // one answers, the other not yet
    SetFailures(system, 2, 15); // a new fault does not count: it was not reported
    CheckAtMinute(system, 1);
    EXPECT_FALSE(report->Sending());

    SetFailures(system, 1, 0);
    CheckAtMinute(system, 2);
    const MailOutcome recovery = Outcome(2);
    EXPECT_EQ(recovery.kind, MailKind::Recovery);
    EXPECT_TRUE(recovery.result.success);
    EXPECT_TRUE(report->RecoveryReported());
    EXPECT_TRUE(report->Reported()); // still waits for Reset before it reports anew
    auto mails = peer.Mails();
    ASSERT_EQ(mails.size(), 2U);
    EXPECT_EQ(BoardLines(mails[1]), (QStringList{"Board Kotel answers again", "Board Bojler answers again"}));

    CheckAtMinute(system, 3); // once only
    ExpectNoMailSince(2);

    const auto counts = report->TimeoutCounts();
    ASSERT_EQ(counts.size(), 3U);
    EXPECT_EQ(counts[0].timeouts, 11U);
    EXPECT_EQ(counts[1].timeouts, 12U);
    EXPECT_EQ(counts[2].timeouts, 15U);
    EXPECT_EQ(counts[2].failureCount, 15U);
}

TEST_F(FaultMail, ResetWithTheFaultStillPresentMailsAgainNextMinute)
{
    SystemModel system;
    ASSERT_TRUE(test::BuildModel(system, {{0x0101, 5, "Kotel"}}));
    SetFailures(system, 0, 40);
    CheckAtMinute(system, 0);
    EXPECT_TRUE(Outcome(1).result.success);
    report->ResetFault();
    report->Check(system); // the same minute: mails stay a minute apart
    EXPECT_FALSE(report->Sending());
    CheckAtMinute(system, 1);
    EXPECT_TRUE(Outcome(2).result.success);
    EXPECT_EQ(peer.Mails().size(), 2U);
}

// Which modules a check finds failing, from the failure counts and the settings.
struct FailingCase {
    const char *what;
    QString limitText;
    std::vector<std::uint32_t> counts;
    bool timeoutReport = true;
    bool check = true;
    bool assigned = true;
    QStringList expected; // body lines; empty: no mail
};

class FailingModules : public FaultMail, public ::testing::WithParamInterface<FailingCase> {};

TEST_P(FailingModules, BodyListsExactlyTheFailingOnes)
{
    const FailingCase &c = GetParam();
    SystemModel system;
    if (c.assigned) {
        ASSERT_TRUE(test::BuildModel(system, {{0x0101, 5, "A"}, {0x0102, 6, "B"}}));
    } else {
        system.ReplaceDeviceTable({0x0101, 0x0102});
    }
    for (std::size_t i = 0; i < c.counts.size(); ++i)
        SetFailures(system, static_cast<int>(i), c.counts[i]);
    report->SetSampleLimitText(c.limitText);
    report->SetTimeoutReport(c.timeoutReport);
    report->SetCheck(c.check);
    QStringList expected = c.expected;
    if (!c.assigned) {
        for (int i = 0; i < 2; ++i)
            expected << (QStringLiteral("Board ") + system.DeviceName(i) + QStringLiteral(" timeout")).trimmed();
    }
    CheckAtMinute(system, 0);
    EXPECT_EQ(report->Sending(), !expected.isEmpty());
    if (expected.isEmpty()) {
        ExpectNoMailSince(0);
        return;
    }
    EXPECT_TRUE(Outcome(1).result.success);
    ASSERT_EQ(peer.Mails().size(), 1U);
    EXPECT_EQ(BoardLines(peer.Mails()[0]), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, FailingModules,
    ::testing::Values(FailingCase{"AtTheLimit", "10", {10, 0}, true, true, true, {}},
                      FailingCase{"AboveTheLimit", "10", {11, 10}, true, true, true, {"Board A timeout"}},
                      FailingCase{"LimitNotANumberIsTen", "abc", {10, 11}, true, true, true, {"Board B timeout"}},
                      FailingCase{"LimitZero", "0", {1, 1}, true, true, true, {"Board A timeout", "Board B timeout"}},
                      FailingCase{"TimeoutReportOff", "10", {50, 50}, false, true, true, {}},
                      FailingCase{"CheckOff", "10", {50, 50}, true, false, true, {}},
                      // A scan leaves the address word 0xFFFF: no channel, count 999.
                      FailingCase{"UnassignedAddress", "10", {0, 0}, true, true, false, {}}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(FaultMail, ClosingWhileTheServerIsSilentCancelsTheMail)
{
    peer.Pause();
    report->SendTest();
    EXPECT_TRUE(report->Sending());
    QThread::msleep(300); // let the exchange begin and wait on the server
    const auto before = std::chrono::steady_clock::now();
    report.reset();
    // Far below the mail timeout of two minutes that would end it otherwise.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
    EXPECT_TRUE(outcomes.empty());
    peer.Resume();
}

class PlainServer : public FaultMail {
protected:
    PlainServer() : FaultMail(SmtpPeer::Options{false, true}) {}
};

TEST_F(PlainServer, CredentialsNeedTlsAndAFailedMailIsTriedAgainNextMinute)
{
    SystemModel system;
    ASSERT_TRUE(test::BuildModel(system, {{0x0101, 5, "Kotel"}}));
    SetFailures(system, 0, 20);

    CheckAtMinute(system, 0);
    const MailOutcome refused = Outcome(1);
    EXPECT_FALSE(refused.result.success);
    EXPECT_EQ(refused.result.code, MailResult::kConnectFailed);
    EXPECT_FALSE(refused.result.message.isEmpty());
    EXPECT_FALSE(refused.result.message.contains("vrbinal"));
    EXPECT_FALSE(report->Reported());
    ASSERT_TRUE(report->LastOutcome().has_value());
    EXPECT_EQ(report->LastOutcome()->time, kStart);

    seconds = 30; // not twice within a minute
    report->Check(system);
    EXPECT_FALSE(report->Sending());

    CheckAtMinute(system, 1);
    EXPECT_TRUE(report->Sending());
    EXPECT_FALSE(Outcome(2).result.success);
    EXPECT_FALSE(report->Reported());
    EXPECT_TRUE(peer.Mails().empty());

    // The operator allows this relay to go without TLS: the next minute's mail arrives.
    MailAccount plain = Account();
    plain.allowPlainConnection = true;
    report->SetMailAccount(plain);
    CheckAtMinute(system, 2);
    const MailOutcome sent = Outcome(3);
    EXPECT_TRUE(sent.result.success) << sent.result.message.toStdString();
    EXPECT_TRUE(report->Reported());
    const auto mails = peer.Mails();
    ASSERT_EQ(mails.size(), 1U);
    EXPECT_FALSE(mails[0].tls);
    EXPECT_EQ(mails[0].authUser, "Zelvanor");
    EXPECT_EQ(BoardLines(mails[0]), QStringList{"Board Kotel timeout"});
}

// The server took the message but the session did not end cleanly: the one outcome the
// window reports as "Odpojení od SMTP serveru selhalo". The mail is there, so a fault mail
// counts as reported and is not sent again.
class SessionEndsBadly : public FaultMail, public ::testing::WithParamInterface<SmtpPeer::Options::Ending> {
protected:
    SessionEndsBadly() : FaultMail(Ending(GetParam())) {}
    static SmtpPeer::Options Ending(SmtpPeer::Options::Ending ending)
    {
        SmtpPeer::Options options;
        options.ending = ending;
        return options;
    }
};

TEST_P(SessionEndsBadly, TestMailReportsTheFailedDisconnect)
{
    report->SendTest();
    const MailOutcome o = Outcome(1);
    EXPECT_FALSE(o.result.success);
    EXPECT_EQ(o.result.code, MailResult::kDisconnectFailed) << o.result.message.toStdString();
    EXPECT_FALSE(o.result.message.isEmpty());
    ASSERT_EQ(peer.Mails().size(), 1U);
    EXPECT_EQ(peer.Mails()[0].BodyLines(), QStringList{FaultMonitor::kTestMailLine});
}

TEST_P(SessionEndsBadly, AFaultMailTheServerTookIsNotSentAgain)
{
    SystemModel system;
    ASSERT_TRUE(test::BuildModel(system, {{0x0101, 5, "Kotel"}}));
    SetFailures(system, 0, 20);
    CheckAtMinute(system, 0);
    EXPECT_EQ(Outcome(1).result.code, MailResult::kDisconnectFailed);
    EXPECT_TRUE(report->Reported());
    CheckAtMinute(system, 1);
    EXPECT_FALSE(report->Sending());
    EXPECT_EQ(peer.Mails().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Endings, SessionEndsBadly,
                         ::testing::Values(SmtpPeer::Options::Ending::DropAfterMessage,
                                           SmtpPeer::Options::Ending::RefuseQuit),
                         [](const auto &info) {
                             return info.param == SmtpPeer::Options::Ending::RefuseQuit ? "RefusedQuit" : "Dropped";
                         });

TEST_F(FaultMail, TestMailGoesToEveryRecipientWithACzechSubject)
{
    report->SetDestination(QStringLiteral("\"Novák, Jan\" <jan@example.com>, , druhy@example.com"));
    report->SetSubject(QStringLiteral("Porucha kotelny – žluťoučký kůň"));
    EXPECT_EQ(report->SendTest(), 0);
    const MailOutcome o = Outcome(1);
    EXPECT_TRUE(o.result.success) << o.result.message.toStdString();
    EXPECT_EQ(o.kind, MailKind::Test);
    EXPECT_FALSE(report->Reported());
    const auto mails = peer.Mails();
    ASSERT_EQ(mails.size(), 1U);
    EXPECT_EQ(mails[0].recipients, (QStringList{"jan@example.com", "druhy@example.com"}));
    EXPECT_EQ(mails[0].subject, "Porucha kotelny – žluťoučký kůň");
    EXPECT_EQ(mails[0].to, "\"Novák, Jan\" <jan@example.com>, druhy@example.com");
    EXPECT_EQ(mails[0].BodyLines(), QStringList{FaultMonitor::kTestMailLine});
    EXPECT_EQ(o.result.code, MailResult::kSent);
}

TEST_F(FaultMail, UntrustedCertificateFailsToConnect)
{
    MailAccount a = Account();
    a.caFile.clear(); // the system's store does not know the test certificate
    report->SetMailAccount(a);
    report->SendTest();
    const MailOutcome o = Outcome(1);
    EXPECT_FALSE(o.result.success);
    EXPECT_EQ(o.result.code, MailResult::kConnectFailed);
    EXPECT_TRUE(peer.Mails().empty());
}

TEST_F(FaultMail, WrongLoginFailsToConnect)
{
    MailAccount a = Account();
    a.password = QStringLiteral("jine-heslo");
    report->SetMailAccount(a);
    report->SendTest();
    const MailOutcome o = Outcome(1);
    EXPECT_EQ(o.result.code, MailResult::kConnectFailed);
    EXPECT_FALSE(o.result.message.contains("jine-heslo"));
    EXPECT_TRUE(peer.Mails().empty());
}

// Header fields that would let a text add headers or recipients are refused before sending.
struct InjectionCase {
    const char *what;
    QString subject;
    QString destination;
};

class HeaderInjection : public FaultMail, public ::testing::WithParamInterface<InjectionCase> {};

TEST_P(HeaderInjection, IsRefusedBeforeAnythingIsSent)
{
    report->SetSubject(GetParam().subject);
    report->SetDestination(GetParam().destination);
    report->SendTest();
    const MailOutcome o = Outcome(1);
    EXPECT_FALSE(o.result.success);
    EXPECT_EQ(o.result.code, MailResult::kSendFailed);
    EXPECT_TRUE(o.result.message.startsWith("Mail refused")) << o.result.message.toStdString();

    report->SetSubject(QStringLiteral("ok"));
    report->SetDestination(QStringLiteral("kotelna@example.com"));
    ExpectNoMailSince(0);
    EXPECT_EQ(peer.Mails()[0].recipients, QStringList{"kotelna@example.com"});
}

INSTANTIATE_TEST_SUITE_P(
    Fields, HeaderInjection,
    ::testing::Values(InjectionCase{"SubjectCrLf", "Alarm\r\nBcc: spy@example.com", "kotelna@example.com"},
                      InjectionCase{"SubjectLf", "Alarm\nX-Evil: 1", "kotelna@example.com"},
                      InjectionCase{"SubjectNul", QStringLiteral("Alarm") + QChar(0) + "x", "kotelna@example.com"},
                      InjectionCase{"DestinationCrLf", "Alarm", "kotelna@example.com\r\nBcc: spy@example.com"},
                      InjectionCase{"NoRecipient", "Alarm", " , "}),
    [](const auto &info) { return std::string(info.param.what); });
