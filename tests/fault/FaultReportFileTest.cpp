// The fault report settings file (.zv7) on disk, the mail account files and the recipient list.
#include "common/TextFile.h"
#include "fault/FaultMonitor.h"
#include "fault/MailSettings.h"
#include "fault/Mailer.h"
#include "settings/SettingsFile.h"
#include "support/TestFiles.h"
#include "system/SystemModel.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zelvanor;
using namespace zelvanor::test;

namespace {

// Keeps only the permission bits, so the result compares directly with 0600; a failed stat, such
// as on a missing file, gives 0, which matches no expected mode.
unsigned ModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Each test gets its own temporary directory, deleted with the fixture, and a fresh FaultMonitor;
// Path joins a bare file name onto that directory.
class FaultFile : public ::testing::Test {
protected:
    QString Path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
    FaultMonitor report;
};

} // namespace

// Checks the written bytes exactly, then reads them into a second monitor, so the writer's layout
// and the reader's parser are tested against the same file.
TEST_F(FaultFile, WritesEveryLineAndReadsItBack)
{
    SystemModel system;
    // The expected bytes below count this table of four as two servos and one room unit; the file
    // stores only those counts, not the numbers themselves.
    system.ReplaceDeviceTable({0x0101, 0x0102, 0x4001, 0x9000});
    report.SetHost(QStringLiteral("smtp.example.com:587"));
    report.SetDestination(QStringLiteral("a@example.com, b@example.com"));
    report.SetSubject(QStringLiteral("Porucha – kotelna"));
    report.SetTimeoutReport(true);
    report.SetSampleLimit(25);
    report.SetCheck(false);
    report.SetRecoveryReport(false);
    const QString path = Path("alarm.zv7");
    ASSERT_TRUE(report.WriteSettingsFile(path, system));

    // Title, blank, two labelled counts, blank, then host, destination and the Windows-1250
    // subject, then timeout flag, limit, check flag and recovery flag as 1/0 or a decimal, every
    // line ending in CR LF, the last one too.
    const QByteArray expected = "Zelvanor Fault Report\r\n\r\nServo count:\r\n2\r\nRoom unit count:\r\n1\r\n\r\n"
                                "smtp.example.com:587\r\na@example.com, b@example.com\r\n" +
                                EncodeText(QStringLiteral("Porucha – kotelna"), TextEncoding::Windows1250) +
                                "\r\n1\r\n25\r\n0\r\n0\r\n";
    EXPECT_EQ(ReadBytes(path), expected);
    // The login password stays out of the report file; this is the built-in default password that
    // MailSettings reads in the MailSettings test below.
    EXPECT_FALSE(ReadBytes(path).contains("vrbinal"));

    // A fresh monitor, so every value checked below can only have come from the file.
    FaultMonitor loaded;
    ASSERT_TRUE(loaded.ReadSettingsFile(path));
    EXPECT_EQ(loaded.Host(), "smtp.example.com:587");
    EXPECT_EQ(loaded.Destination(), "a@example.com, b@example.com");
    EXPECT_EQ(loaded.Subject(), "Porucha – kotelna");
    EXPECT_TRUE(loaded.TimeoutReport());
    EXPECT_EQ(loaded.SampleLimit(), 25);
    EXPECT_FALSE(loaded.CheckFlag());
    EXPECT_FALSE(loaded.RecoveryReport());
}

// Lines 11 to 14 as the file gives them, and what the monitor makes of them.
struct FlagCase {
    const char *what;
    QStringList tail; // lines 11.. of the file
    bool timeoutReport;
    QString limitText;
    // 10 when the text is not a number or does not fit in 32 bits, per the NotNumbers and
    // LimitBeyond32Bits cases.
    std::int32_t limit;
    bool check;
    bool recovery;
};

class FaultFileLines : public FaultFile, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FaultFileLines, ReadAsTheFormatSays)
{
    const FlagCase &c = GetParam();
    // Ten fixed lines form a valid head up to the subject; each case supplies only what follows.
    QStringList lines = {
        "Zelvanor Fault Report", "",     "Servo count:", "1", "Room unit count:", "0", "", "smtp.example.com",
        "a@example.com",         "Alarm"};
    lines << c.tail;
    const QString path = Path("lines.zv7");
    ASSERT_TRUE(WriteTextLinesAtomic(path, lines).ok);
    ASSERT_TRUE(report.ReadSettingsFile(path));
    EXPECT_EQ(report.TimeoutReport(), c.timeoutReport);
    EXPECT_EQ(report.SampleLimitText(), c.limitText);
    EXPECT_EQ(report.SampleLimit(), c.limit);
    EXPECT_EQ(report.CheckFlag(), c.check);
    EXPECT_EQ(report.RecoveryReport(), c.recovery);
}

// A three-line tail still loads with recovery on; any nonzero number sets a flag; a non-number
// turns the timeout flag off yet leaves check and recovery on; zeros turn everything off.
INSTANTIATE_TEST_SUITE_P(
    Values, FaultFileLines,
    ::testing::Values(FlagCase{"EarlierLayout", {"1", "10", "1"}, true, "10", 10, true, true},
                      FlagCase{"AnyNumberChecks", {"7", "3", "-2", "1"}, true, "3", 3, true, true},
                      FlagCase{"NotNumbers", {"x", "abc", "y", "z"}, false, "abc", 10, true, true},
                      FlagCase{"Zeros", {"0", "0", "0", "0"}, false, "0", 0, false, false},
                      FlagCase{"LimitBeyond32Bits", {"1", "99999999999", "1"}, true, "99999999999", 10, true, true}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(FaultFile, ShortFileIsRefusedAndChangesNothing)
{
    report.SetHost(QStringLiteral("keep.example.com"));
    report.SetSampleLimit(4);
    const QString path = Path("short.zv7");
    ASSERT_TRUE(WriteTextLinesAtomic(path, {"Zelvanor Fault Report", "", "Servo count:", "1", "Room unit count:", "0",
                                            "", "other.example.com", "a@example.com", "Alarm", "1", "20"})
                    .ok);
    const FileResult r = report.ReadSettingsFile(path);
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.message.contains("short.zv7")) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains("line 13")) << r.message.toStdString();
    EXPECT_EQ(report.Host(), "keep.example.com");
    EXPECT_EQ(report.SampleLimit(), 4);

    // A file that does not exist is refused as well.
    EXPECT_FALSE(report.ReadSettingsFile(Path("missing.zv7")));
}

TEST_F(FaultFile, WindowsFileWithCzechSubjectLoads)
{
    QByteArray bytes = "Zelvanor Fault Report\r\n\r\nServo count:\r\n3\r\nRoom unit count:\r\n9\r\n\r\n"
                       "smtp.example.cz\r\nspravce@example.cz\r\n";
    bytes += EncodeText(QStringLiteral("Porucha topení – Žižkov"), TextEncoding::Windows1250);
    bytes += "\r\n1\r\n15\r\n1\r\n";
    const QString path = Path("windows.zv7");
    ASSERT_TRUE(WriteBytes(path, bytes));
    ASSERT_TRUE(report.ReadSettingsFile(path));
    EXPECT_EQ(report.Subject(), "Porucha topení – Žižkov");
    EXPECT_EQ(report.SampleLimit(), 15);
}

// CR LF inside the subject would split it across two lines and shift every later field, so the
// write is refused with a message naming the subject and no file appears.
TEST_F(FaultFile, LineBreakInAFieldIsNotWritten)
{
    SystemModel system;
    report.SetSubject(QStringLiteral("Alarm\r\nBcc: x@example.com"));
    const QString path = Path("broken.zv7");
    const FileResult r = report.WriteSettingsFile(path, system);
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.message.contains("subject"));
    EXPECT_FALSE(QFile::exists(path));
}

// AutoLoadSettings reports success either way, but loads the file named under
// Options/FaultReportSettingsFile only once Options/AutoLoad is 1; before that the host stays
// empty.
TEST_F(FaultFile, AutoLoadReadsTheDefaultFileOnlyWhenAsked)
{
    SystemModel system;
    report.SetHost(QStringLiteral("auto.example.com"));
    const QString zv7 = Path("default.zv7");
    ASSERT_TRUE(report.WriteSettingsFile(zv7, system));
    SettingsFile settings(SettingsFile::PathIn(dir.path()));
    ASSERT_TRUE(settings.WriteString("Options", "FaultReportSettingsFile", zv7));

    FaultMonitor off;
    EXPECT_TRUE(off.AutoLoadSettings(settings));
    EXPECT_EQ(off.Host(), "");

    ASSERT_TRUE(settings.WriteInteger("Options", "AutoLoad", 1));
    FaultMonitor on;
    EXPECT_TRUE(on.AutoLoadSettings(settings));
    EXPECT_EQ(on.Host(), "auto.example.com");
}

TEST(MailSettings, LoginLivesInAPrivateFileWithTheBuiltInDefaults)
{
    QTemporaryDir dir;
    const QString ini = SettingsFile::PathIn(dir.path());
    MailSettings mail(ini);
    EXPECT_EQ(mail.SecretsPath(), dir.filePath("Zelvanor.secrets"));
    const MailAccount first = mail.Read();
    EXPECT_EQ(first.user, "Zelvanor");
    EXPECT_EQ(first.password, "vrbinal");
    EXPECT_FALSE(first.allowPlainConnection);
    EXPECT_FALSE(first.defaultHost.isEmpty());
    EXPECT_FALSE(first.from.isEmpty());

    MailAccount changed = first;
    changed.user = QStringLiteral("kotelna");
    changed.password = QStringLiteral("tajne heslo");
    changed.caFile = QStringLiteral("/etc/ssl/relay.pem");
    changed.allowPlainConnection = true;
    ASSERT_TRUE(mail.Store(changed));
    EXPECT_EQ(ModeOf(mail.SecretsPath()), 0600);
    EXPECT_FALSE(ReadBytes(ini).contains("tajne"));
    EXPECT_FALSE(ReadBytes(ini).contains("kotelna"));
    EXPECT_TRUE(ReadBytes(mail.SecretsPath()).contains("tajne heslo"));

    // A new MailSettings on the same ini, so the values come from disk and not from the object
    // that stored them.
    const MailAccount back = MailSettings(ini).Read();
    EXPECT_EQ(back.user, "kotelna");
    EXPECT_EQ(back.password, "tajne heslo");
    EXPECT_EQ(back.caFile, "/etc/ssl/relay.pem");
    EXPECT_TRUE(back.allowPlainConnection);

    // Someone made it readable for all: the next read takes that back.
    QFile::setPermissions(mail.SecretsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The result is ignored; only the permission repair that Read does on the way matters here.
    MailSettings(ini).Read();
    EXPECT_EQ(ModeOf(mail.SecretsPath()), 0600);
}

// SplitRecipients splits at commas outside double quotes, trims each part and drops empty ones;
// AddressOf then gives the address inside angle brackets, or the part itself when it has none.
TEST(Mailer, RecipientsSplitAtCommasOutsideQuotes)
{
    struct Case {
        QString text;
        QStringList parts;
        QStringList addresses;
    };
    const Case cases[] = {
        {"a@example.com", {"a@example.com"}, {"a@example.com"}},
        {" a@example.com ,b@example.com,", {"a@example.com", "b@example.com"}, {"a@example.com", "b@example.com"}},
        {"\"Novák, Jan\" <jan@example.com>, , x@example.com",
         {"\"Novák, Jan\" <jan@example.com>", "x@example.com"},
         {"jan@example.com", "x@example.com"}},
        {" , ", {}, {}},
    };
    for (const Case &c : cases) {
        const QStringList parts = Mailer::SplitRecipients(c.text);
        EXPECT_EQ(parts, c.parts) << c.text.toStdString();
        QStringList addresses;
        for (const QString &p : parts)
            addresses << Mailer::AddressOf(p);
        EXPECT_EQ(addresses, c.addresses) << c.text.toStdString();
    }
}

TEST(Mailer, UrlOfTheHostText)
{
    EXPECT_EQ(Mailer::SmtpUrl("smtp.example.com"), "smtp://smtp.example.com");
    EXPECT_EQ(Mailer::SmtpUrl(" 127.0.0.1:2525 "), "smtp://127.0.0.1:2525");
    EXPECT_EQ(Mailer::SmtpUrl("smtps://mail.example.com"), "smtps://mail.example.com");
    EXPECT_EQ(Mailer::SmtpUrl("SMTP://mail.example.com:587"), "SMTP://mail.example.com:587");
}

// A default MailServer names no host, so Send reports kConnectFailed without success.
TEST(Mailer, NoServerMeansNoConnection)
{
    MailMessage m{"z@example.com", "a@example.com", "s", {"x"}};
    const MailResult r = Mailer().Send(MailServer{}, m);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.code, MailResult::kConnectFailed);
}
