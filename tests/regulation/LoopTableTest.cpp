// The loop table: adding, deleting and replacing loops, and the loops file on disk.
#include "regulation/LoopTable.h"
#include "common/TextFile.h"
#include "support/TestBuilding.h"
#include "system/SystemModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using namespace zelvanor;

namespace {

// Room units at address numbers 6 and 7: channels 196, 197 (w, y) and 229 (u) are set
// values that the loops read and write without a bus.
constexpr std::uint16_t kW = 196, kY = 197, kU = 229;

class TableFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(test::BuildModel(system, {{0x4001, 6, "Byt 1"}, {0x4002, 7, "Byt 2"}}));
    }

    // Loop k with every parameter set and a state left by a few steps through both
    // relays. The values are short decimals, so the file's 15 digits keep them exact.
    void configure(Regulator &r, int k)
    {
        r.SetName(QStringLiteral("Smyčka %1 – topení").arg(k));
        r.SetWChannel(kW);
        r.SetYChannel(kY);
        r.SetUChannel(kU);
        r.SetStructure(true, true, true);
        r.SetPid(2 + k, 120, 30, 0);
        r.SetWNorm(2, 0.5, true);
        r.SetWFilter(0.5, 1, true);
        r.SetYNorm(1, -0.25, k % 2 == 0);
        r.SetYFilter(k % 2 == 1 ? 0 : 0.25, 1, k % 2 == 1);
        r.SetUNorm(1.5, 1, true);
        r.SetIntegralSaturation(40 + k, -40);
        r.SetOutputSaturation(1000, -1000);
        r.SetRelay2(7, -3, 2, 1);
        r.SetRelayN({8, 18, 28, 38, 48, 58}, {10, 20, 30, 40, 50, 60}, {0, 10, 20, 30, 40, 50, 60.5});
        r.SetManualControl(12.75);
        r.SetSafetyValue(-1.5 - k);
        for (int mode : {1, 2, 0}) {
            r.SetOutputMode(static_cast<std::int16_t>(mode));
            for (int s = 0; s <= k; ++s) {
                system.SetChannelValue(kW, 21.5 + s);
                system.SetChannelValue(kY, 20 - k);
                r.Step();
            }
        }
        r.SetOutputMode(static_cast<std::int16_t>(k));
        for (int i = 1; i <= 6; ++i) {
            r.SetBinInputChannel(i, static_cast<std::uint16_t>(64100 + i * k));
            r.SetBinInputEnabled(i, (i + k) % 2 == 0);
            r.SetBinInputInvert(i, i % 3 == 0);
        }
        r.SetUseNonActiveOutput(k != 1);
    }
    // A table of three configured loops.
    void fill(LoopTable &table)
    {
        table.Add();
        table.Add();
        for (int k = 0; k < 3; ++k)
            table.Edit(k, [&](Regulator &r) { configure(r, k); });
    }
    std::vector<Regulator> loops(const LoopTable &table) const
    {
        std::vector<Regulator> out;
        for (int k = 0; k < table.LoopCount(); ++k)
            out.push_back(table.Copy(k));
        return out;
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    SystemModel system;
};

// The 92 lines of a loop block written by hand, as a Windows program leaves them:
// comma decimals, scientific notation, some lines not numbers.
QStringList HandBlock(const QString &name)
{
    QStringList b(Regulator::kFileBlockLines, QStringLiteral("0"));
    b[0] = name;
    b[1] = "64100";   // w: the first set value
    b[2] = "194";     // y
    b[3] = "70000";   // u: kept in 16 bits
    b[10] = "2,5";    // K
    b[11] = "abc";    // Ti: its default
    b[13] = "1,5E3";  // Td
    b[14] = "1e2";    // integral max
    b[43] = "";       // Pw: its default
    b[52] = "-0,125"; // By
    b[58] = "65535";  // OutputMode -1
    b[59] = "0";      // UseNonActiveOutput: not read
    b[62] = "7";      // binary input 1 enabled: any non-zero
    b[75] = "0";      // S off
    b[81] = "33,25";  // ITerm
    b[90] = "-4,5";   // RelayNState
    b[91] = "";
    return b;
}

QByteArray CrLfFile(const QStringList &lines, TextEncoding enc)
{
    return EncodeText(JoinLinesCrLf(lines), enc);
}

} // namespace

TEST_F(TableFixture, AddDeleteAndNewKeepEveryOtherLoop)
{
    LoopTable table(system);
    EXPECT_EQ(table.LoopCount(), 1);
    EXPECT_EQ(table.Copy(0), Regulator(&system));
    fill(table);
    const auto three = loops(table);
    ASSERT_NE(three[0].GetRelay2State(), 0);
    ASSERT_NE(three[2].GetRelayNState(), 0);

    EXPECT_EQ(table.Add(), 3);
    EXPECT_EQ(loops(table), (std::vector<Regulator>{three[0], three[1], three[2], Regulator(&system)}));
    EXPECT_TRUE(table.Delete(3));

    EXPECT_TRUE(table.Delete(1));
    EXPECT_EQ(loops(table), (std::vector<Regulator>{three[0], three[2]}));
    for (int bad : {-1, 2})
        EXPECT_FALSE(table.Delete(bad)) << bad;
    EXPECT_TRUE(table.Delete(0));
    EXPECT_FALSE(table.Delete(0)); // the last loop stays
    EXPECT_EQ(loops(table), (std::vector<Regulator>{three[2]}));

    EXPECT_FALSE(table.Edit(1, [](Regulator &r) { r.SetName("x"); }));
    EXPECT_FALSE(table.Read(-1, [](const Regulator &) { ADD_FAILURE(); }));
    EXPECT_EQ(table.Copy(5), Regulator(&system));

    table.Add();
    table.New();
    EXPECT_EQ(loops(table), (std::vector<Regulator>{Regulator(&system)}));
}

TEST_F(TableFixture, RunLoopsStepsEveryLoopInTableOrder)
{
    LoopTable table(system);
    table.Add();
    // Loop 0 writes 5 into w of loop 1, which copies it to u: only in table order does
    // loop 1 see the 5 in the same pass.
    table.Edit(0, [](Regulator &r) {
        r.SetWChannel(kY);
        r.SetYChannel(kY);
        r.SetUChannel(kW);
        r.SetOutputMode(3);
        r.SetManualControl(5);
    });
    table.Edit(1, [](Regulator &r) {
        r.SetWChannel(kW);
        r.SetYChannel(kY);
        r.SetUChannel(kU);
        r.SetStructure(true, false, false);
        r.SetPid(1, 100000, 0, 0);
        r.SetOutputSaturation(100, -100);
    });
    table.RunLoops();
    bool found = false;
    EXPECT_EQ(system.ChannelValue(kU, 0, found), 5);
}

TEST_F(TableFixture, SavedLoopsLoadBackWithEveryField)
{
    LoopTable table(system);
    fill(table);
    table.Edit(0, [](Regulator &r) { r.SetUChannel(64100); });
    auto saved = loops(table);
    ASSERT_FALSE(saved[1].GetUseNonActiveOutput());
    ASSERT_TRUE(table.SaveLoops(path("loops.zv2")));

    LoopTable loaded(system);
    const FileResult result = loaded.LoadLoops(path("loops.zv2"));
    ASSERT_TRUE(result) << result.message.toStdString();
    saved[1].SetUseNonActiveOutput(true); // every loaded loop uses its safety value
    EXPECT_EQ(loops(loaded), saved);

    const TextReadResult file = ReadTextLines(path("loops.zv2"));
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.lines.size(), 3 + 3 * Regulator::kFileBlockLines);
    EXPECT_EQ(file.lines[0], "Regulation loops configurations");
    EXPECT_EQ(file.lines[1], "3");
    EXPECT_EQ(file.lines[3], "Smyčka 0 – topení");
    EXPECT_EQ(file.lines[3 + 3], "64100");
    EXPECT_EQ(file.lines[3 + 92 + 59], "0"); // UseNonActiveOutput is written as it is
    QFile raw(path("loops.zv2"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().endsWith("\r\n\r\n"));

    // A second save of the loaded table writes the same file.
    ASSERT_TRUE(loaded.SaveLoops(path("again.zv2")));
    const TextReadResult again = ReadTextLines(path("again.zv2"));
    QStringList expected = file.lines;
    expected[3 + 92 + 59] = "1";
    EXPECT_EQ(again.lines, expected);
}

TEST_F(TableFixture, HandWrittenWindowsFileLoads)
{
    struct Case {
        const char *name;
        QString countLine;
        TextEncoding encoding;
    };
    for (const Case &c : {Case{"two loops, Windows-1250", "2", TextEncoding::Windows1250},
                          Case{"letters in the count line: one loop", "dvě", TextEncoding::Utf8}}) {
        QStringList lines{"Zelvanor smycky", c.countLine, ""};
        lines += HandBlock(QStringLiteral("Topení kotelna"));
        lines += HandBlock(QStringLiteral("Druhá"));
        writeBytes(path("hand.zv2"), CrLfFile(lines, c.encoding));

        LoopTable table(system);
        ASSERT_TRUE(table.LoadLoops(path("hand.zv2"))) << c.name;
        ASSERT_EQ(table.LoopCount(), c.countLine == "2" ? 2 : 1) << c.name;
        const Regulator r = table.Copy(0);
        EXPECT_EQ(r.GetSystem(), &system);
        EXPECT_EQ(r.GetName(), "Topení kotelna") << c.name;
        EXPECT_EQ(r.GetWChannel(), 64100);
        EXPECT_EQ(r.GetYChannel(), 194);
        EXPECT_EQ(r.GetUChannel(), 70000 - 65536);
        double k, ti, td, n;
        r.GetPid(k, ti, td, n);
        EXPECT_EQ(k, 2.5) << c.name;
        EXPECT_EQ(ti, 100000);
        EXPECT_EQ(td, 1500);
        double max, min;
        r.GetIntegralSaturation(max, min);
        EXPECT_EQ(max, 100);
        double p, q, a, b;
        bool on = true;
        r.GetWNorm(p, q, on);
        EXPECT_EQ(p, 1);
        EXPECT_FALSE(on);
        r.GetYFilter(a, b, on);
        EXPECT_EQ(b, -0.125);
        EXPECT_EQ(r.GetOutputMode(), -1);
        EXPECT_TRUE(r.GetUseNonActiveOutput());
        EXPECT_TRUE(r.GetBinInputEnabled(1));
        EXPECT_FALSE(r.GetBinInputEnabled(2));
        bool ps, ss, ds;
        r.GetStructure(ps, ss, ds);
        EXPECT_FALSE(ps || ss || ds);
        EXPECT_EQ(r.GetITerm(), 33.25);
        EXPECT_EQ(r.GetRelayNState(), -4.5);
    }
}

TEST_F(TableFixture, IncompleteFilesAreRefusedAndTheTableStays)
{
    QStringList one{"Regulation loops configurations", "1", ""};
    one += HandBlock("one");
    one.removeLast(); // the closing empty line of the last block is not needed
    struct Case {
        const char *name;
        QStringList lines;
        QStringList inMessage;
    };
    const std::vector<Case> cases = {
        {"count 0", QStringList{"Regulation loops configurations", "0", ""} + HandBlock("x"), {"line 2", "0"}},
        {"negative count", QStringList{"Regulation loops configurations", "-2", ""} + HandBlock("x"), {"-2"}},
        {"two loops, one block",
         QStringList{"Regulation loops configurations", "2", ""} + HandBlock("x"),
         {"2 loops need 186 lines", "has 95"}},
        {"one loop, a line short", one.mid(0, one.size() - 1), {"need 94 lines", "has 93"}},
        {"only a title", QStringList{"Regulation loops configurations"}, {"need 94 lines", "has 1"}},
    };
    LoopTable table(system);
    fill(table);
    const auto before = loops(table);
    for (const auto &c : cases) {
        writeBytes(path("bad.zv2"), CrLfFile(c.lines, TextEncoding::Utf8));
        const FileResult r = table.LoadLoops(path("bad.zv2"));
        EXPECT_FALSE(r) << c.name;
        EXPECT_TRUE(r.message.contains(path("bad.zv2"))) << c.name;
        for (const QString &part : c.inMessage)
            EXPECT_TRUE(r.message.contains(part)) << c.name << ": " << r.message.toStdString();
        EXPECT_EQ(loops(table), before) << c.name;
    }
    EXPECT_FALSE(table.LoadLoops(path("missing.zv2")));
    EXPECT_EQ(loops(table), before);

    writeBytes(path("one.zv2"), CrLfFile(one, TextEncoding::Utf8));
    ASSERT_TRUE(table.LoadLoops(path("one.zv2")));
    EXPECT_EQ(table.LoopCount(), 1);
    EXPECT_FALSE(table.SaveLoops(dir.filePath("no/such/dir/loops.zv2")));
}
