// The zelvanor-sim program as other tests and the demo start it.
#include "SimBusHelpers.h"
#include "support/ChildProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace zelvanor;
using namespace zelvanor::test;
using namespace std::chrono_literals;

namespace {

// Upper bound for every wait on the child program, both for its printed lines and for its exit, so
// a hung program fails the test instead of blocking it.
constexpr auto kBound = 20s;
// Path of the program under test, from the ZELVANOR_SIM_EXE macro; every test starts it as a child
// process.
const std::string kProgram = ZELVANOR_SIM_EXE;

// Reads a module over the pseudo-terminal the program printed.
bool ReadModule(const std::string &path, std::uint16_t base, std::vector<std::int16_t> &words)
{
    // The program is a separate process: give its answer a generous pause.
    BusPacing pacing = BusPacing{}.Scaled(0.1);
    // Only the answer wait is overridden after scaling, so the other pauses keep their tenth-scale
    // values.
    pacing.answerWait = 300ms;
    // PtyEnvironment resolves any port name to the printed pseudo-terminal, so COM1 is only a name
    // here and no real serial port is opened.
    BusLink link(QStringLiteral("COM1"), 9600, 1, PtyEnvironment(QString::fromStdString(path), pacing));
    if (!link.Open())
        return false;
    // A read request to the module base with a zero value word; the answer is collected after the
    // fixed pause below.
    link.SendRequest(base, 0);
    link.Pause(pacing.answerWait);
    // 64 is the capacity handed to ReceiveFrame; the vector is then cut to the count actually
    // received, so a short or failed answer leaves fewer words.
    words.assign(64, 0);
    int count = 0;
    const bool ok = link.ReceiveFrame(words.data(), 64, count);
    words.resize(static_cast<std::size_t>(count));
    link.Close();
    return ok;
}

} // namespace

TEST(SimExecutable, DefaultBuildingServesUntilSigterm)
{
    ChildProcess sim;
    ASSERT_TRUE(sim.Start(kProgram, {}));
    // Six lines are the pseudo-terminal path and five module lines, enough for the two power
    // modules and three room units counted below.
    ASSERT_TRUE(sim.ReadLines(6, kBound));
    const auto &lines = sim.Lines();
    // rfind at position 0 is a prefix test: it returns 0 only when the line starts with /dev/.
    EXPECT_EQ(lines[0].rfind("/dev/", 0), 0u) << lines[0];
    int power = 0;
    int rooms = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Each module line is kind, serial and address number, as in "power 300 4" below; the
        // third field gives the module base.
        const QStringList f = QString::fromStdString(lines[i]).split(QLatin1Char(' '));
        ASSERT_EQ(f.size(), 3) << lines[i];
        const auto base = ModuleBase(static_cast<std::uint16_t>(f[2].toInt()));
        std::vector<std::int16_t> words;
        ASSERT_TRUE(ReadModule(lines[0], base, words)) << lines[i];
        if (f[0] == QLatin1String("power")) {
            ++power;
            EXPECT_EQ(words.size(), 12u);
        } else {
            EXPECT_EQ(f[0], QStringLiteral("room"));
            ++rooms;
            EXPECT_EQ(words.size(), 7u);
        }
    }
    EXPECT_GE(power, 2);
    EXPECT_GE(rooms, 3);

    // Termination must exit with code 0 and print nothing after the module lines already read.
    ASSERT_TRUE(sim.Signal(SIGTERM));
    EXPECT_EQ(sim.WaitForExit(kBound), 0);
    EXPECT_EQ(sim.RemainingOutput(), "");
}

TEST(SimExecutable, ModulesFromCommandLineAndFileStopOnSigint)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("building.txt"));
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A comment line and one power module written as kind:serial:address number, here serial 300
    // at address number 4.
    f.write("# one power module\npower:300:4\n");
    f.close();

    ChildProcess sim;
    // The command-line room unit is added after the file's module; its link= value is the serial
    // of the file's power module.
    ASSERT_TRUE(sim.Start(
        kProgram, {"--config", config.toStdString(), "--module", "room:16390:7:boot:link=300", "--outer", "-3.5"}));
    // The path line and then one line per module, the file's module first.
    ASSERT_TRUE(sim.ReadLines(3, kBound));
    EXPECT_EQ(sim.Lines()[1], "power 300 4");
    EXPECT_EQ(sim.Lines()[2], "room 16390 7");
    std::vector<std::int16_t> words;
    // The power module at address number 4 answers, and the --outer value -3.5 comes back in
    // tenths as -35.
    ASSERT_TRUE(ReadModule(sim.Lines()[0], ModuleBase(4), words));
    EXPECT_EQ(words.at(11), -35);                                   // the outer temperature on the third input
    EXPECT_FALSE(ReadModule(sim.Lines()[0], ModuleBase(7), words)); // in its boot loader

    // An interrupt ends the program with code 0 just as termination does.
    ASSERT_TRUE(sim.Signal(SIGINT));
    EXPECT_EQ(sim.WaitForExit(kBound), 0);
}

TEST(SimExecutable, HelpListsEveryOptionAndBadInputFails)
{
    ChildProcess help;
    ASSERT_TRUE(help.Start(kProgram, {"--help"}));
    EXPECT_EQ(help.WaitForExit(kBound), 0);
    const std::string text = help.RemainingOutput();
    // Each option name and module suffix must appear somewhere in the help text.
    for (const char *option : {"--module", "--config", "--outer", "--help", "link=", "boot"})
        EXPECT_NE(text.find(option), std::string::npos) << option;

    // Each refused input must end with a non-zero code, print nothing on standard output and say
    // something on standard error.
    const std::vector<std::vector<std::string>> refused{{"--module", "room:291:5"},
                                                        {"--module", "room:16385:5:link=292"},
                                                        {"--config", "/nonexistent/file"},
                                                        {"--bogus"}};
    for (const auto &arguments : refused) {
        ChildProcess bad;
        ASSERT_TRUE(bad.Start(kProgram, arguments));
        const auto code = bad.WaitForExit(kBound);
        // An empty result means the program did not exit within the bound; it is checked before
        // *code is read.
        ASSERT_TRUE(code);
        EXPECT_NE(*code, 0) << arguments[0];
        EXPECT_EQ(bad.RemainingOutput(), "");
        EXPECT_NE(bad.ErrorOutput(), "");
    }
}
