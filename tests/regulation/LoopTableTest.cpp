// The loop table: adding, deleting and replacing loops, and the loops file on disk.
#include "regulation/LoopTable.h"
#include "common/NumberText.h"
#include "common/TextFile.h"
#include "support/TestBuilding.h"
#include "system/SystemModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

using namespace zelvanor;

namespace {

// Room units at address numbers 6 to 11: their day and night set values (channels 4 and 5)
// are what the loops read and write without a bus; 196, 197 (w, y) and 229 (u) serve most
// tests.
constexpr std::uint16_t kW = 196, kY = 197, kU = 229;

class TableFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(test::BuildModel(system, {{0x4001, 6, "Byt 1"},
                                              {0x4002, 7, "Byt 2"},
                                              {0x4003, 8, "Byt 3"},
                                              {0x4004, 9, "Byt 4"},
                                              {0x4005, 10, "Byt 5"},
                                              {0x4006, 11, "Byt 6"}}));
    }

    // Loop k with every parameter set; its y is a channel of its own (260, 261: room unit 8).
    void configure(Regulator &r, int k)
    {
        r.SetName(QStringLiteral("Smyčka %1 – topení").arg(k));
        r.SetWChannel(kW);
        r.SetYChannel(yOf(k));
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
    }
    static std::uint16_t yOf(int k) { return k == 0 ? kY : static_cast<std::uint16_t>(259 + k); }
    // A table of three configured loops, each left in a state of its own by a few passes
    // through both relays. The values are short decimals, so the file's 15 digits keep them
    // exact.
    void fill(LoopTable &table)
    {
        table.Add();
        table.Add();
        for (int k = 0; k < 3; ++k)
            table.Edit(k, [&](Regulator &r) { configure(r, k); });
        for (OutputMode mode : {OutputMode::Relay2, OutputMode::RelayN, OutputMode::Saturation}) {
            for (int k = 0; k < 3; ++k)
                table.Edit(k, [&](Regulator &r) { r.SetOutputMode(mode); });
            for (int s = 0; s < 3; ++s) {
                system.SetChannelValue(kW, 21.5 + s);
                for (int k = 0; k < 3; ++k)
                    system.SetChannelValue(yOf(k), 20 - k);
                table.RunLoops();
            }
        }
        const OutputMode modes[] = {OutputMode::Saturation, OutputMode::Relay2, OutputMode::RelayN};
        for (int k = 0; k < 3; ++k) {
            table.Edit(k, [&](Regulator &r) {
                r.SetOutputMode(modes[k]);
                for (int i = 1; i <= 6; ++i) {
                    r.SetBinInputChannel(i, static_cast<std::uint16_t>(64100 + i * k));
                    r.SetBinInputEnabled(i, (i + k) % 2 == 0);
                    r.SetBinInputInvert(i, i % 3 == 0);
                }
                r.SetUseNonActiveOutput(k != 1);
            });
        }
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
    static QByteArray readBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
    EXPECT_EQ(table.Copy(0), Regulator());
    fill(table);
    const auto three = loops(table);
    ASSERT_NE(three[0].Relay2State(), 0);
    ASSERT_NE(three[2].RelayNState(), 0);

    EXPECT_EQ(table.Add(), 3);
    EXPECT_EQ(loops(table), (std::vector<Regulator>{three[0], three[1], three[2], Regulator()}));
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
    EXPECT_EQ(table.Copy(5), Regulator());

    table.Add();
    table.New();
    EXPECT_EQ(loops(table), (std::vector<Regulator>{Regulator()}));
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
        r.SetOutputMode(OutputMode::ManualControl);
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

// The pass hands each step what the loop's channels read, with whether the model knows them,
// and writes only what the step gives.
TEST_F(TableFixture, RunLoopsReadsTheChannelsAndWritesOnlyWhatTheStepGives)
{
    constexpr std::uint16_t kGate = 228;
    constexpr double kUntouched = -12345;
    struct Case {
        const char *name;
        std::uint16_t w, y, gate;
        double gateValue;
        bool useNonActiveOutput;
        double expected;
    };
    const std::vector<Case> cases = {
        {"gate 1: active", kW, kY, kGate, 1, true, 3},
        {"gate 0: safety value", kW, kY, kGate, 0, true, 9},
        {"gate 0, UseNonActiveOutput off: nothing written", kW, kY, kGate, 0, false, kUntouched},
        {"gate of no module reads 999: active", kW, kY, 400, 0, false, 3},
        {"gate a set value beyond the list reads 0: inactive", kW, kY, 64200, 1, true, 9},
        {"w channel 0: safety value", 0, kY, kGate, 1, false, 9},
        {"y a set value beyond the list: safety value", kW, 64200, kGate, 1, false, 9},
    };
    for (const Case &c : cases) {
        LoopTable table(system);
        table.Edit(0, [&](Regulator &r) {
            r.SetWChannel(c.w);
            r.SetYChannel(c.y);
            r.SetUChannel(kU);
            r.SetStructure(true, false, false);
            r.SetPid(1, 100000, 0, 0);
            r.SetOutputSaturation(100, -100);
            r.SetSafetyValue(9);
            r.SetUseNonActiveOutput(c.useNonActiveOutput);
            r.SetBinInputEnabled(2, true);
            r.SetBinInputChannel(2, c.gate);
        });
        system.SetChannelValue(kW, 5);
        system.SetChannelValue(kY, 2);
        system.SetChannelValue(kGate, c.gateValue);
        system.SetChannelValue(kU, kUntouched);
        table.RunLoops();
        bool found = false;
        EXPECT_EQ(system.ChannelValue(kU, 0, found), c.expected) << c.name;
    }
}

TEST_F(TableFixture, SavedLoopsLoadBackWithEveryField)
{
    LoopTable table(system);
    fill(table);
    table.Edit(0, [](Regulator &r) { r.SetUChannel(64100); });
    auto saved = loops(table);
    ASSERT_FALSE(saved[1].UseNonActiveOutput());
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
        EXPECT_EQ(r.Name(), "Topení kotelna") << c.name;
        EXPECT_EQ(r.WChannel(), 64100);
        EXPECT_EQ(r.YChannel(), 194);
        EXPECT_EQ(r.UChannel(), 70000 - 65536);
        double k, ti, td, n;
        r.Pid(k, ti, td, n);
        EXPECT_EQ(k, 2.5) << c.name;
        EXPECT_EQ(ti, 100000);
        EXPECT_EQ(td, 1500);
        double max, min;
        r.IntegralSaturation(max, min);
        EXPECT_EQ(max, 100);
        double p, q, a, b;
        bool on = true;
        r.WNorm(p, q, on);
        EXPECT_EQ(p, 1);
        EXPECT_FALSE(on);
        r.YFilter(a, b, on);
        EXPECT_EQ(b, -0.125);
        EXPECT_EQ(r.Mode(), std::nullopt); // code 65535 names no stage
        EXPECT_TRUE(r.UseNonActiveOutput());
        EXPECT_TRUE(r.BinInputEnabled(1));
        EXPECT_FALSE(r.BinInputEnabled(2));
        bool ps, ss, ds;
        r.Structure(ps, ss, ds);
        EXPECT_FALSE(ps || ss || ds);
        EXPECT_EQ(r.ITerm(), 33.25);
        EXPECT_EQ(r.RelayNState(), -4.5);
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

namespace {

QString ReferenceFile(const char *name)
{
    return QStringLiteral(ZELVANOR_REGULATION_TEST_DIR "/") + QString::fromLatin1(name);
}

} // namespace

// A table of loops of every output stage, each left in its own state by a run of passes,
// against the outputs and the loops file this program has always produced for it, byte for
// byte: a change in how a loop is stepped, kept or written shows here. The reference file
// holds "." as the decimal separator and no other "."; the system's separator replaces it.
TEST_F(TableFixture, PassesAndTheLoopsFileKeepTheirReferenceBytes)
{
    constexpr std::uint16_t kGate = 228;
    const std::uint16_t outputs[] = {229, 260, 261, 292, 293, 324, 325, 356};

    // Loop 0 comes from a file, with an output mode code that names no stage.
    QStringList block = HandBlock(QStringLiteral("Ze souboru: režim 7"));
    block[1] = QString::number(kW);
    block[2] = QString::number(kY);
    block[3] = QString::number(outputs[0]);
    block[42] = "4,25"; // SafetyValue
    block[58] = "7";
    writeBytes(path("start.zv2"), CrLfFile(QStringList{"x", "1", ""} + block, TextEncoding::Utf8));
    LoopTable table(system);
    ASSERT_TRUE(table.LoadLoops(path("start.zv2")));

    const std::vector<std::function<void(Regulator &)>> setups = {
        [](Regulator &r) {
            r.SetName(QStringLiteral("Všechny členy, filtry a normalizace"));
            r.SetPid(1.7, 240, 90, 2);
            r.SetWNorm(2, 0.5, true);
            r.SetWFilter(0.5, 1, true);
            r.SetYNorm(1.25, -0.25, true);
            r.SetYFilter(0.25, 0.75, true);
            r.SetUNorm(1.5, 1, true);
            r.SetIntegralSaturation(40, -40);
            r.SetOutputSaturation(100, -100);
            r.SetSafetyValue(-1.5);
        },
        [](Regulator &r) {
            r.SetName(QStringLiteral("Dvoupolohové relé"));
            r.SetStructure(true, false, false);
            r.SetPid(1, 100000, 0, 0);
            r.SetOutputMode(OutputMode::Relay2);
            r.SetRelay2(7.5, -2.5, 22, 20);
        },
        [](Regulator &r) {
            r.SetName(QStringLiteral("Vícepolohové relé"));
            r.SetStructure(true, false, false);
            r.SetPid(1, 100000, 0, 0);
            r.SetOutputMode(OutputMode::RelayN);
            r.SetRelayN({8, 18, 28, 38, 48, 58}, {10, 20, 30, 40, 50, 60}, {0, 10.5, 20, 30, 40, 50, 60.25});
        },
        [&](Regulator &r) {
            r.SetName(QStringLiteral("Ruční řízení s hradlem"));
            r.SetOutputMode(OutputMode::ManualControl);
            r.SetManualControl(12.75);
            r.SetSafetyValue(-7);
            r.SetBinInputEnabled(1, true);
            r.SetBinInputChannel(1, kGate);
            r.SetBinInputEnabled(6, true);
            r.SetBinInputChannel(6, 400); // no module: reads 999, counts as on
        },
        [](Regulator &r) {
            r.SetName(QStringLiteral("Chybí y"));
            r.SetYChannel(0);
            r.SetWFilter(0.5, 2, true);
            r.SetSafetyValue(3.5);
        },
        [](Regulator &r) {
            r.SetName(QStringLiteral("Ti a Td nulové"));
            r.SetPid(2, 0, 0, 0);
            r.SetWNorm(1, 1.5e-7, true);
            r.SetIntegralSaturation(50, -50);
            r.SetOutputSaturation(1e20, -1e20);
        },
        [](Regulator &r) {
            r.SetName(QStringLiteral("Přetečení"));
            r.SetPid(1e308, 100000, 0, 0);
            r.SetWNorm(10, 0, true);
            r.SetOutputSaturation(100, -100);
            r.SetSafetyValue(7);
        },
        [](Regulator &r) { r.SetUChannel(65535); },
    };
    for (std::size_t k = 0; k < setups.size(); ++k) {
        const int added = table.Add();
        table.Edit(added, [&](Regulator &r) {
            r.SetWChannel(kW);
            r.SetYChannel(kY);
            r.SetUChannel(added < 8 ? outputs[added] : 0);
            setups[k](r);
        });
    }

    struct Pass {
        double w, y, gate;
    };
    const Pass passes[] = {{21, 0, 1}, {23, 0, 1}, {21, 0, 0}, {19, 0.5, 1}, {15, 0, 1}, {19, 0, 0}, {21, 0.25, 1},
                           {65, 0, 1}, {55, 1, 1}, {5, 0, 0},  {59, 0, 1},   {31, 0, 1}, {20, -3, 1}};
    QStringList trace;
    for (const Pass &p : passes) {
        system.SetChannelValue(kW, p.w);
        system.SetChannelValue(kY, p.y);
        system.SetChannelValue(kGate, p.gate);
        for (std::uint16_t u : outputs)
            system.SetChannelValue(u, -12345); // shows a pass that writes nothing
        table.RunLoops();
        QStringList values;
        for (std::uint16_t u : outputs) {
            bool found = false;
            values << FormatReal(system.ChannelValue(u, 0, found), QLatin1Char('.'));
        }
        trace << values.join(QLatin1Char(' '));
    }
    const TextReadResult expectedTrace = ReadTextLines(ReferenceFile("ReferenceOutputs.txt"));
    ASSERT_TRUE(expectedTrace.ok) << expectedTrace.message.toStdString();
    EXPECT_EQ(trace, expectedTrace.lines);

    QByteArray expected = readBytes(ReferenceFile("ReferenceLoops.zv2"));
    ASSERT_FALSE(expected.isEmpty());
    expected.replace('.', QString(DefaultDecimalSeparator()).toUtf8());
    ASSERT_TRUE(table.SaveLoops(path("saved.zv2")));
    EXPECT_EQ(readBytes(path("saved.zv2")), expected);

    // Every loop here uses its safety value, so loading changes nothing and a second save
    // writes the same bytes.
    LoopTable loaded(system);
    ASSERT_TRUE(loaded.LoadLoops(path("saved.zv2")));
    ASSERT_TRUE(loaded.SaveLoops(path("again.zv2")));
    EXPECT_EQ(readBytes(path("again.zv2")), expected);
}
