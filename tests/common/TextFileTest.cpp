/*
 * Tests reading and writing text files as lists of lines in UTF-8 or Windows-1250. Every written
 * line, the last included, ends with CRLF. Reading detects the encoding, drops one leading BOM and
 * accepts any line end. Without a requested encoding, the writer picks Windows-1250 when it holds
 * the text and reads back the same, and UTF-8 otherwise. The fixture gives each test a fresh
 * temporary directory and raw byte helpers, so tests can compare exact bytes and feed bytes from
 * other programs.
 */
#include "common/TextFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelvanor {
namespace {

// Each test gets its own QTemporaryDir, removed with the fixture, so files with the same name in
// different tests never meet.
class TextFileTest : public ::testing::Test {
protected:
    QString PathOf(const QString &name) const { return dir.filePath(name); }

    void WriteBytes(const QString &name, const QByteArray &bytes) const
    {
        QFile f(PathOf(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions
    // returning void.
    QByteArray ReadBytes(const QString &name) const
    {
        QFile f(PathOf(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    QTemporaryDir dir;
};

// The empty entry checks that an empty line survives a write and read. The round trips below show
// that every accented letter here is held by Windows-1250 as well as UTF-8.
const QStringList kCzechLines = {
    QStringLiteral("Kotelna"),
    QStringLiteral("Teplota v obýváku"),
    QStringLiteral("Čerpadlo"),
    QString(),
    QStringLiteral("Žluťoučký kůň úpěl ďábelské ódy"),
};

TEST_F(TextFileTest, Utf8RoundTripEndsEveryLineWithCrLf)
{
    // The encoding is forced here; left to choose, the writer would pick Windows-1250 for these
    // lines, as a later test shows.
    const auto written = WriteTextLinesAtomic(PathOf("a.txt"), kCzechLines, TextEncoding::Utf8);
    ASSERT_TRUE(written.ok) << written.message.toStdString();
    // The line end follows every line, the last one included, as the next check shows on the raw
    // bytes.
    EXPECT_EQ(ReadBytes("a.txt"), JoinLinesCrLf(kCzechLines).toUtf8());
    EXPECT_TRUE(ReadBytes("a.txt").endsWith("ódy\r\n"));

    const auto read = ReadTextLines(PathOf("a.txt"));
    ASSERT_TRUE(read.ok) << read.message.toStdString();
    EXPECT_EQ(read.lines, kCzechLines);
    EXPECT_EQ(read.encoding, TextEncoding::Utf8);
}

TEST_F(TextFileTest, Windows1250FileFromWindowsDecodes)
{
    // "Čerpadlo", "Teplota v obýváku", "24,5" as a Czech Windows writes them.
    WriteBytes("w.txt", QByteArray("\xC8"
                                   "erpadlo\r\nTeplota v ob\xFD"
                                   "v\xE1"
                                   "ku\r\n24,5\r\n"));
    const auto read = ReadTextLines(PathOf("w.txt"));
    ASSERT_TRUE(read.ok);
    // The reader decodes these bytes as Windows-1250 and reports that encoding, so a writer of the
    // file can keep it.
    EXPECT_EQ(read.encoding, TextEncoding::Windows1250);
    EXPECT_EQ(read.lines,
              (QStringList{QStringLiteral("Čerpadlo"), QStringLiteral("Teplota v obýváku"), QStringLiteral("24,5")}));
}

TEST(DecodeText, Windows1250TextEndingInAUtf8LeadByteKeepsItsLastCharacter)
{
    // Found by fuzzing: "Kotel č" (0xE8 at the very end) decoded as UTF-8 waiting for more
    // bytes, and the "č" was gone.
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {QByteArray("Kotel \xE8"), QStringLiteral("Kotel č")},
        {QByteArray("\xC5"), QStringLiteral("Ĺ")},
        {QByteArray("ok\r\n\xF0\x9F"), QStringLiteral("ok\r\nđź")},
    };
    // Each input ends in bytes that UTF-8 would hold back waiting for more. detected starts as
    // Utf8, so the check sees the decoder change it to Windows-1250.
    for (const auto &c : cases) {
        TextEncoding detected = TextEncoding::Utf8;
        EXPECT_EQ(DecodeText(c.bytes, &detected), c.text);
        EXPECT_EQ(detected, TextEncoding::Windows1250);
    }
}

TEST_F(TextFileTest, Windows1250WriteRoundTripsAndMarksMissingCharacters)
{
    // The first extra line holds characters that Windows-1250 has; the second line's characters
    // are all missing from it.
    const QStringList lines = kCzechLines + QStringList{QStringLiteral("€ – „ü“ ß"), QStringLiteral("日本 😀")};
    const auto written = WriteTextLinesAtomic(PathOf("w.txt"), lines, TextEncoding::Windows1250);
    ASSERT_TRUE(written.ok);
    EXPECT_TRUE(ReadBytes("w.txt").contains("ob\xFD"
                                            "v\xE1"
                                            "ku\r\n\xC8"
                                            "erpadlo\r\n"));

    const auto read = ReadTextLines(PathOf("w.txt"));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.encoding, TextEncoding::Windows1250);
    // Substitution happens per character: the emoji is two UTF-16 units yet becomes one question
    // mark, and the space between is kept.
    QStringList expected = kCzechLines + QStringList{QStringLiteral("€ – „ü“ ß"), QStringLiteral("?? ?")};
    EXPECT_EQ(read.lines, expected);
    EXPECT_FALSE(CanEncode(u"日本", TextEncoding::Windows1250));
    // A literal question mark is encodable, so a '?' in a written file does not by itself show a
    // missing character.
    EXPECT_TRUE(CanEncode(u"Čerpadlo?", TextEncoding::Windows1250));
}

// What a Windows installation reads: Windows-1250 whenever it holds the text; UTF-8 only for a
// character it lacks, or for a line whose Windows-1250 bytes would read back as UTF-8.
TEST_F(TextFileTest, WritesWindows1250UnlessTheTextNeedsUtf8)
{
    struct Case {
        const char *what;
        QStringList lines;
        TextEncoding written;
    };
    const Case cases[] = {
        {"Czech names", kCzechLines + QStringList{QStringLiteral("Výstupní voda – € „x“")}, TextEncoding::Windows1250},
        {"one name outside the code page", kCzechLines + QStringList{QStringLiteral("Kotelna 日本")},
         TextEncoding::Utf8},
        {"bytes that would read as UTF-8", {QStringLiteral("Kotelna"), QStringLiteral("xĂ˝y")}, TextEncoding::Utf8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // No encoding is given, so the writer chooses. Every case writes to the same path, and
        // each write replaces the last.
        const auto written = WriteTextLinesAtomic(PathOf("auto.txt"), c.lines);
        ASSERT_TRUE(written.ok) << written.message.toStdString();
        // Exact bytes are compared with EncodeText in the expected encoding, so any byte the
        // writer adds or changes fails here.
        EXPECT_EQ(ReadBytes("auto.txt"), EncodeText(JoinLinesCrLf(c.lines), c.written));
        const auto read = ReadTextLines(PathOf("auto.txt"));
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.lines, c.lines);
        EXPECT_EQ(read.encoding, c.written);
    }
    // The loop's last case left a UTF-8 file. Rewriting the Czech lines to the same path gives
    // Windows-1250 again, so the choice is made for each write and not taken from the file already
    // there.
    EXPECT_TRUE(ReadBytes("auto.txt").startsWith("Kotelna\r\n"));
    ASSERT_TRUE(WriteTextLinesAtomic(PathOf("auto.txt"), kCzechLines).ok);
    EXPECT_TRUE(ReadBytes("auto.txt")
                    .contains("ob\xFD"
                              "v\xE1"
                              "ku\r\n\xC8"
                              "erpadlo\r\n"));
}

TEST_F(TextFileTest, Utf8BomIsDropped)
{
    WriteBytes("bom.txt", QByteArray("\xEF\xBB\xBF"
                                     "Kotelna\r\n"));
    const auto read = ReadTextLines(PathOf("bom.txt"));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.lines, QStringList{QStringLiteral("Kotelna")});
}

// A file saved twice with a BOM added each time: only the first is the BOM, and the second,
// now the first character of the text, survives a rewrite.
TEST_F(TextFileTest, ASecondBomStaysText)
{
    WriteBytes("bom.txt", QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                     "Kotelna\r\n"));
    const auto read = ReadTextLines(PathOf("bom.txt"));
    ASSERT_TRUE(read.ok);
    // Only the first BOM is dropped; the second stays as U+FEFF at the start of the first line.
    const QStringList expected{QChar(0xFEFF) + QStringLiteral("Kotelna")};
    EXPECT_EQ(read.lines, expected);

    // The reread must still begin with U+FEFF, so whatever the writer puts on disk must not let
    // the reader take that character for a BOM.
    ASSERT_TRUE(WriteTextLinesAtomic(PathOf("again.txt"), read.lines).ok);
    const auto reread = ReadTextLines(PathOf("again.txt"));
    ASSERT_TRUE(reread.ok);
    EXPECT_EQ(reread.lines, expected);
}

TEST(SplitLines, AnyLineEnd)
{
    struct Case {
        const char *text;
        QStringList lines;
    };
    // CR, LF and CRLF each end a line, and LF then CR is two ends. A final line end adds no empty
    // line, so "a\r\r\nb\n\n" traces to a, then "" after the CRLF, then b, then "" from the second
    // LF.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb\n\n", {"a", "", "b", ""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitLines(QString::fromLatin1(c.text)), c.lines) << QByteArray(c.text).toPercentEncoding().data();
}

TEST_F(TextFileTest, ReplacingKeepsNoTemporaryFilesBehind)
{
    ASSERT_TRUE(WriteTextLinesAtomic(PathOf("r.txt"), {QStringLiteral("old")}).ok);
    ASSERT_TRUE(WriteTextLinesAtomic(PathOf("r.txt"), {QStringLiteral("new"), QStringLiteral("2")}).ok);
    EXPECT_EQ(ReadBytes("r.txt"), QByteArray("new\r\n2\r\n"));
    // After a replacement the directory holds only the target, so anything written on the way must
    // be gone once the call returns.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("r.txt")});
}

TEST_F(TextFileTest, FailuresNameTheFile)
{
    const QString missingDir = PathOf("no/such/dir/x.zv2");
    const auto written = WriteTextLinesAtomic(missingDir, {QStringLiteral("x")});
    EXPECT_FALSE(written.ok);
    // The message names the path as given, so the user sees which file failed.
    EXPECT_TRUE(written.message.contains(missingDir)) << written.message.toStdString();

    const auto read = ReadTextLines(PathOf("missing.zv1"));
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(read.message.contains(PathOf("missing.zv1"))) << read.message.toStdString();
    // The read message also carries the system's own reason for the failure.
    EXPECT_TRUE(read.message.contains(QStringLiteral("No such file"))) << read.message.toStdString();
}

} // namespace
} // namespace zelvanor
