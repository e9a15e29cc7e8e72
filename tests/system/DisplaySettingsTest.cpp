// The display settings file: keys and their order, letter case, the line 1 flag, 16-bit
// addresses and the content of a file that is kept when it is written again.
#include "system/DisplaySettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvanor;

namespace {

class DisplaySettingsFile : public ::testing::Test {
protected:
    void Write(const QByteArray &bytes) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QByteArray Read() const
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // A loaded state far from the defaults, to see that a load replaces all of it.
    static DisplaySettings Busy()
    {
        DisplaySettings s;
        for (int n = 0; n < DisplaySettings::kSlots; ++n)
            s.slotAddresses[n] = static_cast<std::uint16_t>(100 + n);
        for (auto &graph : s.graphs) {
            for (auto &line : graph)
                line = {true, 555};
        }
        return s;
    }

    QTemporaryDir dir;
    QString path = dir.filePath("display.zv5");
};

} // namespace

TEST_F(DisplaySettingsFile, StartStateInKeyOrder)
{
    ASSERT_TRUE(SaveDisplaySettings(path, DisplaySettings{}));
    QList<QByteArray> lines = Read().split('\n');
    QList<QByteArray> entries;
    for (QByteArray &line : lines) {
        ASSERT_TRUE(line.isEmpty() || line.endsWith('\r'));
        line.chop(1);
        if (!line.isEmpty())
            entries << line;
    }
    QList<QByteArray> expected{"[CURRENT VALUES]"};
    for (int n = 1; n <= 13; ++n)
        expected << "VALUE" + QByteArray::number(n) + "=0";
    for (int g = 1; g <= 5; ++g) {
        expected << "[GRAPH" + QByteArray::number(g) + "]";
        for (int j = 1; j <= 5; ++j) {
            expected << "LINE" + QByteArray::number(j) + "_ENABLED=" + (j == 1 ? "1" : "0");
            expected << "LINE" + QByteArray::number(j) + "_ADDRESS=0";
        }
    }
    EXPECT_EQ(entries, expected);

    DisplaySettings loaded = Busy();
    ASSERT_TRUE(LoadDisplaySettings(path, loaded));
    EXPECT_EQ(loaded, DisplaySettings{});
}

TEST_F(DisplaySettingsFile, RoundTrip)
{
    DisplaySettings s;
    s.slotAddresses[0] = 64100; // set value 0
    s.slotAddresses[12] = 65535;
    s.graphs[1][2] = {true, 37};
    s.graphs[4][4] = {false, 161};
    ASSERT_TRUE(SaveDisplaySettings(path, s));
    EXPECT_TRUE(Read().contains("VALUE1=64100\r\n"));
    DisplaySettings loaded;
    ASSERT_TRUE(LoadDisplaySettings(path, loaded));
    EXPECT_EQ(loaded, s);
}

TEST_F(DisplaySettingsFile, HandWrittenFileReadsAsTheWindowsProgramDid)
{
    Write("[current values]\r\n"
          "value1=161\r\n"
          "Value2 = 65537\r\n" // only the low 16 bits take effect
          "VALUE3=-1\r\n"
          "VALUE4=abc\r\n"
          "VALUE5=12abc\r\n"
          "[graph2]\r\n"
          "line1_enabled=0\r\n" // not read: line 1 stays enabled
          "line3_enabled=1\r\n"
          "line3_address=37\r\n"
          "LINE4_ENABLED=7\r\n"
          "LINE4_ADDRESS=70000\r\n");
    DisplaySettings loaded = Busy();
    ASSERT_TRUE(LoadDisplaySettings(path, loaded));
    DisplaySettings expected;
    expected.slotAddresses[0] = 161;
    expected.slotAddresses[1] = 1;
    expected.slotAddresses[2] = 65535;
    expected.graphs[1][2] = {true, 37};
    expected.graphs[1][3] = {true, 4464};
    EXPECT_EQ(loaded, expected);
}

TEST_F(DisplaySettingsFile, MissingFileUnbindsEverything)
{
    DisplaySettings loaded = Busy();
    ASSERT_TRUE(LoadDisplaySettings(dir.filePath("none.zv5"), loaded));
    EXPECT_EQ(loaded, DisplaySettings{});
    EXPECT_TRUE(loaded.graphs[3][0].enabled);
    EXPECT_FALSE(loaded.graphs[3][1].enabled);
}

TEST_F(DisplaySettingsFile, WritingKeepsTheRestOfTheFile)
{
    const QByteArray handWritten = "; display of the boiler room\r\n"
                                   "[Graph1]\r\n"
                                   "line1_address=161\r\n"
                                   "Colour=red\r\n"
                                   "[current values]\r\n"
                                   "value2=5\r\n";
    Write(handWritten);
    DisplaySettings s;
    s.graphs[0][0].address = 200;
    s.slotAddresses[1] = 6;
    ASSERT_TRUE(SaveDisplaySettings(path, s));
    const QByteArray written = Read();
    EXPECT_TRUE(written.startsWith("; display of the boiler room\r\n"
                                   "[Graph1]\r\n"
                                   "line1_address=200\r\n"
                                   "Colour=red\r\n"))
        << written.constData();
    EXPECT_TRUE(written.contains("[current values]\r\nvalue2=6\r\n"));
    DisplaySettings loaded;
    ASSERT_TRUE(LoadDisplaySettings(path, loaded));
    EXPECT_EQ(loaded, s);

    // A file that cannot be written leaves the one there as it was.
    EXPECT_FALSE(SaveDisplaySettings(dir.filePath("no/such/folder/x.zv5"), s).ok);
}

TEST_F(DisplaySettingsFile, AFileThatWouldNotReadBackIsRefusedAndLeftAlone)
{
    // Found by fuzzing: after a NUL byte the INI reader sees nothing, so the saved values did
    // not read back, yet the save said it had succeeded.
    const QByteArray damaged("[GRAPH1]\r\n\0,\r\n", 14);
    Write(damaged);
    DisplaySettings s;
    s.slotAddresses[0] = 161;
    const FileResult saved = SaveDisplaySettings(path, s);
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(saved.message.contains(QStringLiteral("display.zv5"))) << saved.message.toStdString();
    EXPECT_EQ(Read(), damaged);
}
