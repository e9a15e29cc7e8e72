/*
 * Checks SettingsFile against a real INI-style file in a temporary directory. Each test seeds the
 * file's raw bytes with WriteBytes, then drives the object's read, write, has and remove calls,
 * and compares the result byte for byte with ReadBytes. Every object in a test is built on the
 * same path, so a second SettingsFile shares the same file. The reads must also see bytes written
 * after the object was built. Expected contents are made by editing a copy of the seeded bytes, so
 * any change outside the touched line fails a test.
 */
#include "settings/SettingsFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace zelvanor {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Replaces the whole file with exactly these bytes, with no encoding or line-end conversion. A
    // failed ASSERT here returns only from this helper, not from the calling test.
    void WriteBytes(const QByteArray &bytes) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Uses EXPECT because gtest's ASSERT macros need a void function. If opening fails, readAll
    // gives an empty array, so the caller's comparison fails as well.
    QByteArray ReadBytes() const
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // Declaration order matters here. dir must exist before path is built from its location, and
    // path must exist before settings takes it.
    QTemporaryDir dir;
    QString path = SettingsFile::PathIn(dir.path());
    SettingsFile settings{path};
};

// The CRLF line ends, comment lines, blank line, mixed letter case and the spaced "AutoLoad = 1"
// are what the edit tests expect to survive unchanged.
const QByteArray kHandWritten = "; Zelvanor, edited by hand\r\n"
                                "\r\n"
                                "[OPTIONS]\r\n"
                                "systemconfigfile=/srv/zelvanor/Dum.zv1\r\n"
                                "AutoLoad = 1\r\n"
                                "; the converter sits on the third port\r\n"
                                "Com=2\r\n"
                                "\r\n"
                                "[MainForm]\r\n"
                                "X=10\r\n"
                                "Y=20\r\n"
                                "; last line, a comment\r\n";

// "Options"/"COM" finds "[OPTIONS]" and "Com=2" regardless of case, and only the digits after "="
// change. The key keeps its hand-written spelling "Com".
TEST_F(SettingsTest, WriteChangesOnlyItsOwnLine)
{
    WriteBytes(kHandWritten);

    ASSERT_TRUE(settings.WriteInteger(QStringLiteral("Options"), QStringLiteral("COM"), 4));
    QByteArray expected = kHandWritten;
    expected.replace("Com=2", "Com=4");
    EXPECT_EQ(ReadBytes(), expected);

    // A new key joins the end of its section's keys; a new section goes to the end of the file.
    ASSERT_TRUE(settings.WriteInteger(QStringLiteral("options"), QStringLiteral("AutoStart"), 1));
    // No "Ports" section exists, so it is appended after a blank separator line, even though the
    // file ends in a comment line.
    ASSERT_TRUE(settings.WriteString(QStringLiteral("Ports"), QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0")));
    expected.replace("Com=4\r\n", "Com=4\r\nAutoStart=1\r\n");
    expected.append("\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\n");
    EXPECT_EQ(ReadBytes(), expected);

    // The spacing around "=" of a hand-written line is kept.
    ASSERT_TRUE(settings.WriteInteger(QStringLiteral("OPTIONS"), QStringLiteral("autoload"), 0));
    expected.replace("AutoLoad = 1", "AutoLoad = 0");
    EXPECT_EQ(ReadBytes(), expected);
}

// settings was built before WriteBytes ran and still sees this content. Section and key names
// match whatever their case, in both the file and the call.
TEST_F(SettingsTest, LookupsIgnoreLetterCase)
{
    WriteBytes(kHandWritten);
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("options"), QStringLiteral("autoload"), 0), 1);
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("Options"), QStringLiteral("COM"), 0), 2);
    EXPECT_EQ(settings.ReadString(QStringLiteral("Options"), QStringLiteral("SystemConfigFile"), QString()),
              QStringLiteral("/srv/zelvanor/Dum.zv1"));
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("MAINFORM"), QStringLiteral("y"), 0), 20);
    EXPECT_TRUE(settings.HasKey(QStringLiteral("mainform"), QStringLiteral("X")));
    EXPECT_FALSE(settings.HasKey(QStringLiteral("mainform"), QStringLiteral("Width")));
}

TEST_F(SettingsTest, MissingKeysAndNonNumbersGiveDefaults)
{
    // With no file at all, the default comes back instead of an error.
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("Options"), QStringLiteral("COM"), 0), 0); // no file yet
    EXPECT_EQ(settings.ReadString(QStringLiteral("Options"), QStringLiteral("LogFile"), QStringLiteral("def")),
              QStringLiteral("def"));

    // Each value tests one case: plain text, empty, a fraction, a number beyond int range, and a
    // number with spaces around it.
    WriteBytes("[RegForm]\r\nX=left\r\nY=\r\nWidth=1.5\r\nHeight=99999999999\r\nWindowState= 2 \r\n");
    const QString form = QStringLiteral("RegForm");
    EXPECT_EQ(settings.ReadInteger(form, QStringLiteral("X"), 0), 0);
    EXPECT_EQ(settings.ReadInteger(form, QStringLiteral("Y"), 7), 7);
    EXPECT_EQ(settings.ReadInteger(form, QStringLiteral("Width"), 100), 100);
    EXPECT_EQ(settings.ReadInteger(form, QStringLiteral("Height"), 100), 100);
    // The spaces around 2 are accepted, unlike every other malformed value above, which gives the
    // default.
    EXPECT_EQ(settings.ReadInteger(form, QStringLiteral("WindowState"), 0), 2);
    // An empty value still counts as a present key, so ReadString returns the empty string rather
    // than "def". ReadInteger fell back to 7 for the same key.
    EXPECT_EQ(settings.ReadString(form, QStringLiteral("Y"), QStringLiteral("def")), QString());
}

TEST_F(SettingsTest, FirstWriteCreatesFileForOwnerOnly)
{
    // The User bits are expected alongside the Owner bits because Qt reports both when the running
    // user owns the file.
    const auto ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    ASSERT_TRUE(
        settings.WriteString(QStringLiteral("Options"), QStringLiteral("LogFile"), QStringLiteral("/var/log.zv4")));
    EXPECT_EQ(ReadBytes(), QByteArray("[Options]\r\nLogFile=/var/log.zv4\r\n"));
    EXPECT_EQ(QFile::permissions(path), ownerOnly);

    // Permissions the operator chose for an existing file stay.
    const auto groupReadable = ownerOnly | QFileDevice::ReadGroup;
    // The write below must keep this group bit, so an existing file's mode is not replaced.
    ASSERT_TRUE(QFile::setPermissions(path, groupReadable));
    ASSERT_TRUE(settings.WriteInteger(QStringLiteral("Options"), QStringLiteral("COM"), 1));
    EXPECT_EQ(QFile::permissions(path), groupReadable);
}

TEST_F(SettingsTest, WindowsFileStaysWindows1250)
{
    // A path with Czech letters as the Windows program stored it.
    WriteBytes("[Options]\r\nSystemConfigFile=C:\\Kotelna\\Teplota v ob\xFDv\xE1ku.zv1\r\n");
    const QString key = QStringLiteral("SystemConfigFile");
    // The stored bytes are not valid UTF-8 and are read as Windows-1250, so the path comes back
    // with its accented letters.
    EXPECT_EQ(settings.ReadString(QStringLiteral("Options"), key, QString()),
              QStringLiteral("C:\\Kotelna\\Teplota v obýváku.zv1"));

    ASSERT_TRUE(
        settings.WriteString(QStringLiteral("Options"), QStringLiteral("LogFile"), QStringLiteral("Čerpadlo.zv4")));
    // A value whose characters all fit Windows-1250 is written in that encoding, so the file stays
    // in a single encoding.
    EXPECT_EQ(ReadBytes(),
              QByteArray("[Options]\r\nSystemConfigFile=C:\\Kotelna\\Teplota v ob\xFDv\xE1ku.zv1\r\nLogFile=\xC8"
                         "erpadlo.zv4\r\n"));

    // A character Windows-1250 lacks must not be lost: the file becomes UTF-8.
    ASSERT_TRUE(settings.WriteString(QStringLiteral("Options"), QStringLiteral("LogFile"), QStringLiteral("日志.zv4")));
    // Once one value needs UTF-8, the whole file is re-encoded, including the older
    // SystemConfigFile line.
    EXPECT_EQ(ReadBytes(), QStringLiteral("[Options]\r\nSystemConfigFile=C:\\Kotelna\\Teplota v obýváku.zv1\r\n"
                                          "LogFile=日志.zv4\r\n")
                               .toUtf8());
}

TEST_F(SettingsTest, OtherWritersChangesAreKept)
{
    SettingsFile other(path);
    // Writes from two objects interleave on one file. The final bytes show that each write starts
    // from the file as it stands, so LogEnable from other survives settings' next write.
    ASSERT_TRUE(settings.WriteInteger(QStringLiteral("Options"), QStringLiteral("AutoLoad"), 1));
    ASSERT_TRUE(other.WriteInteger(QStringLiteral("Options"), QStringLiteral("LogEnable"), 1));
    ASSERT_TRUE(settings.WriteInteger(QStringLiteral("Options"), QStringLiteral("AutoStart"), 1));
    EXPECT_EQ(ReadBytes(), QByteArray("[Options]\r\nAutoLoad=1\r\nLogEnable=1\r\nAutoStart=1\r\n"));
}

// Three threads, two of them sharing one object, each write 15 distinct keys. All 45 keys must
// read back afterwards, so no write may drop another's key.
TEST_F(SettingsTest, ConcurrentWritersLoseNothing)
{
    SettingsFile other(path);
    constexpr int kKeys = 15;
    // A failing ASSERT inside the lambda returns only from it. That stops the thread's loop
    // without ending the test, and the missing keys then fail the checks below.
    auto writeKeys = [](SettingsFile &s, const QString &prefix) {
        for (int i = 0; i < kKeys; ++i)
            ASSERT_TRUE(s.WriteInteger(QStringLiteral("Options"), prefix + QString::number(i), i));
    };
    std::thread a([&] { writeKeys(settings, QStringLiteral("A")); });
    std::thread b([&] { writeKeys(other, QStringLiteral("B")); });
    std::thread c([&] { writeKeys(settings, QStringLiteral("C")); });
    a.join();
    b.join();
    c.join();
    for (const char *prefix : {"A", "B", "C"}) {
        for (int i = 0; i < kKeys; ++i) {
            EXPECT_EQ(settings.ReadInteger(QStringLiteral("Options"), QLatin1String(prefix) + QString::number(i), -1),
                      i)
                << prefix << i;
        }
    }
}

TEST_F(SettingsTest, RepeatedKeysFirstOneCounts)
{
    WriteBytes("[Options]\r\nCOM=1\r\n[Other]\r\nCOM=7\r\n[options]\r\ncom=3\r\nLogFile=x\r\n");
    // Lookups take the first matching key in the first matching section. "[options]" counts as the
    // same section as "[Options]", so LogFile is still found under the later header.
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("Options"), QStringLiteral("COM"), 0), 1);
    EXPECT_EQ(settings.ReadString(QStringLiteral("Options"), QStringLiteral("LogFile"), QString()),
              QStringLiteral("x"));

    ASSERT_TRUE(settings.WriteInteger(QStringLiteral("Options"), QStringLiteral("COM"), 5));
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("Options"), QStringLiteral("COM"), 0), 5);
    // "Other" is a different section, so its COM keeps 7.
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("Other"), QStringLiteral("COM"), 0), 7);

    // RemoveKey drops every COM under either header of the same section and leaves "[Options]"
    // empty. HasKey then finds no COM at all.
    ASSERT_TRUE(settings.RemoveKey(QStringLiteral("OPTIONS"), QStringLiteral("com")));
    EXPECT_EQ(ReadBytes(), QByteArray("[Options]\r\n[Other]\r\nCOM=7\r\n[options]\r\nLogFile=x\r\n"));
    EXPECT_FALSE(settings.HasKey(QStringLiteral("Options"), QStringLiteral("COM")));
}

TEST_F(SettingsTest, RefusedWritesLeaveTheFileAlone)
{
    WriteBytes(kHandWritten);
    // Each refused write would change the file's structure: a line break inside a value, "="
    // inside a key, "]" inside a section name, or an empty section name. None of them may alter a
    // single byte.
    const SettingsResult r = settings.WriteString(QStringLiteral("Options"), QStringLiteral("LogFile"),
                                                  QStringLiteral("a\r\n[Password]\r\nPassword=1"));
    EXPECT_FALSE(r.ok);
    // The failure message includes the file path, so the operator can tell which file was refused.
    EXPECT_TRUE(r.message.contains(path)) << r.message.toStdString();
    EXPECT_FALSE(settings.WriteInteger(QStringLiteral("Options"), QStringLiteral("A=B"), 1));
    EXPECT_FALSE(settings.WriteInteger(QStringLiteral("Opt]ions"), QStringLiteral("A"), 1));
    EXPECT_FALSE(settings.WriteInteger(QString(), QStringLiteral("A"), 1));
    EXPECT_EQ(ReadBytes(), kHandWritten);
}

TEST_F(SettingsTest, AWriteThatWouldRevealHiddenSettingsIsRefused)
{
    // Found by fuzzing: the parser stops at a NUL byte, so "Com=2" below reads as missing
    // (COM1). Replacing the AutoLoad value took the NUL away and the port became COM3.
    const QByteArray damaged("[MainForm]\r\nX=10\r\n[Options]\r\nAutoLoad =\xE6\0\0\r\nCom=2\r\n", 51);
    WriteBytes(damaged);
    ASSERT_EQ(settings.ReadComIndex(), 0);
    // The edit would change how the later Com line reads, so the whole write is refused. The path
    // appears in the message, and the bytes stay exactly as seeded.
    const SettingsResult r = settings.WriteInteger(QStringLiteral("Options"), QStringLiteral("AutoLoad"), 1);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(path)) << r.message.toStdString();
    EXPECT_EQ(ReadBytes(), damaged);
    EXPECT_EQ(settings.ReadComIndex(), 0);
    // A write that leaves every other setting as it reads is still taken.
    EXPECT_TRUE(settings.WriteInteger(QStringLiteral("MainForm"), QStringLiteral("X"), 5));
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("X"), 0), 5);
}

TEST_F(SettingsTest, WriteIntoMissingDirectoryFailsNamingIt)
{
    const QString missing = dir.filePath(QStringLiteral("gone/Zelvanor.ini"));
    // The parent directory "gone" doesn't exist and isn't created. The write fails with the full
    // path in its message, and reads fall back to their defaults.
    SettingsFile nowhere(missing);
    const SettingsResult r = nowhere.WriteInteger(QStringLiteral("Options"), QStringLiteral("COM"), 1);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(missing)) << r.message.toStdString();
    EXPECT_EQ(nowhere.ReadInteger(QStringLiteral("Options"), QStringLiteral("COM"), 3), 3);
}

TEST_F(SettingsTest, WindowPlacementAndOptions)
{
    // First run: the defaults of a window that was never closed, port "COM1", flags clear.
    const WindowPlacement first = settings.ReadWindowPlacement(QStringLiteral("ServiceForm"));
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 0);
    // For a window never saved, width and height default to 100, while position and window state
    // default to 0.
    EXPECT_EQ(first.width, 100);
    EXPECT_EQ(first.height, 100);
    EXPECT_EQ(first.windowState, 0);
    EXPECT_EQ(settings.ReadComIndex(), 0);
    EXPECT_FALSE(settings.ReadFlag(QStringLiteral("Options"), QStringLiteral("AutoLoad")));

    WriteBytes("[Options]\r\nAutoLoad=5\r\nCOM=9\r\n[ServiceForm]\r\nWidth=640\r\n");
    // ReadFlag treats any nonzero value as set, so 5 reads as true.
    EXPECT_TRUE(settings.ReadFlag(QStringLiteral("Options"), QStringLiteral("AutoLoad")));
    // COM=9 reads back as index 0 while 8 reads as 8, so 9 lies outside the accepted range.
    EXPECT_EQ(settings.ReadComIndex(), 0);
    ASSERT_TRUE(settings.WriteInteger(QStringLiteral("Options"), QStringLiteral("COM"), 8));
    EXPECT_EQ(settings.ReadComIndex(), 8);

    const WindowPlacement placed{12, -4, 800, 600, 2};
    ASSERT_TRUE(settings.WriteWindowPlacement(QStringLiteral("ServiceForm"), placed));
    // The existing Width line is updated in place. X, Y, Height and WindowState are appended after
    // it, in that order.
    EXPECT_EQ(ReadBytes(), QByteArray("[Options]\r\nAutoLoad=5\r\nCOM=8\r\n[ServiceForm]\r\nWidth=800\r\n"
                                      "X=12\r\nY=-4\r\nHeight=600\r\nWindowState=2\r\n"));
    // The lower-case section name shows that placement lookups ignore case too.
    const WindowPlacement back = settings.ReadWindowPlacement(QStringLiteral("serviceform"));
    EXPECT_EQ(back.x, 12);
    EXPECT_EQ(back.y, -4);
    EXPECT_EQ(back.width, 800);
    EXPECT_EQ(back.height, 600);
    EXPECT_EQ(back.windowState, 2);
}

TEST_F(SettingsTest, BatchIsAllOrNothing)
{
    WriteBytes(kHandWritten);
    // The second edit's key holds a newline, so the whole batch fails. The valid COM=5 edit before
    // it is not applied either.
    const SettingsResult r = settings.WriteValues(
        {SettingsEdit{SettingsEdit::Kind::Set, QStringLiteral("Options"), QStringLiteral("COM"), QStringLiteral("5")},
         SettingsEdit{SettingsEdit::Kind::Set, QStringLiteral("Options"), QStringLiteral("Bad\nKey"),
                      QStringLiteral("1")}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(ReadBytes(), kHandWritten);
}

} // namespace
} // namespace zelvanor
