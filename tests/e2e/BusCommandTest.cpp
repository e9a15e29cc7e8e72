// `zelvanor bus ...` against `zelvanor-sim`, both as the processes a technician runs.
#include "support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>

using namespace zelvanor::test;
using namespace std::chrono_literals;

namespace {

struct CommandRun {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string errors;
};

CommandRun runZelvanor(const std::vector<std::string> &arguments, const ChildOptions &options = {})
{
    setenv("ZELVANOR_PACING_SCALE", "0.25", 1);
    ChildProcess child;
    CommandRun run;
    if (!child.Start(ZELVANOR_EXE, arguments, options))
        return run;
    run.exitCode = child.WaitForExit(60s).value_or(-1);
    std::istringstream out(child.RemainingOutput());
    for (std::string line; std::getline(out, line);)
        run.lines.push_back(line);
    run.errors = child.ErrorOutput();
    return run;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// A directory with a settings file of these lines.
struct ProgramDir {
    explicit ProgramDir(const QStringList &lines)
    {
        QFile ini(QDir(dir.path()).filePath("Zelvanor.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write((lines.join("\r\n") + "\r\n").toUtf8());
    }
    std::string Path() const { return dir.path().toStdString(); }
    QTemporaryDir dir;
};

class BusCommand : public ::testing::Test {
protected:
    void SetUp() override { startSim({"power:291:5", "room:16385:6", "room:16386:7:boot"}); }
    void startSim(const std::vector<std::string> &modules)
    {
        std::vector<std::string> arguments;
        for (const auto &m : modules)
            arguments.insert(arguments.end(), {"--module", m});
        ASSERT_TRUE(sim.Start(ZELVANOR_SIM_EXE, arguments));
        ASSERT_TRUE(sim.ReadLines(modules.size() + 1, 10s));
        port = sim.Lines().front();
    }
    void TearDown() override
    {
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.WaitForExit(10s), 0);
    }
    ChildProcess sim;
    std::string port;
};

} // namespace

TEST_F(BusCommand, ScanListsEveryModuleInDeviceOrder)
{
    const CommandRun run = runZelvanor({"bus", "scan", "--port", port});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.lines, (std::vector<std::string>{"291 power", "16385 room", "16386 room"}));
    EXPECT_EQ(run.errors, ""); // no progress into a pipe or a file
}

TEST_F(BusCommand, ScanShowsItsProgressOnATerminal)
{
    ChildOptions terminal;
    terminal.stderrOnTerminal = true;
    const CommandRun run = runZelvanor({"bus", "scan", "--port", port}, terminal);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.lines, (std::vector<std::string>{"291 power", "16385 room", "16386 room"}));
    EXPECT_TRUE(contains(run.errors, "queries")) << run.errors;
    EXPECT_TRUE(contains(run.errors, "1 module found")) << run.errors;
    EXPECT_TRUE(contains(run.errors, "3 modules found")) << run.errors;
}

// The port names of the settings file: [Ports] maps COMn to a device, TransmitterSwitch
// says how the converter's transmitter is switched; --transmitter-switch overrides it.
TEST_F(BusCommand, PortsOfTheSettingsFile)
{
    const ProgramDir program(
        {"[Ports]", "COM3=" + QString::fromStdString(port), "COM4=/dev/zelvanor-missing", "TransmitterSwitch=None"});
    const CommandRun scan = runZelvanor({"bus", "scan", "--port", "COM3", "--dir", program.Path()});
    EXPECT_EQ(scan.exitCode, 0) << scan.errors;
    EXPECT_EQ(scan.lines, (std::vector<std::string>{"291 power", "16385 room", "16386 room"}));

    struct Case {
        std::vector<std::string> extra;
        const char *transmitter;
    };
    const Case cases[] = {{{}, "transmitter not switched"},
                          {{"--transmitter-switch", "rts"}, "transmitter switched by RTS"}};
    for (const auto &c : cases) {
        std::vector<std::string> arguments{"bus", "scan", "--port", "COM4", "--dir", program.Path()};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const CommandRun missing = runZelvanor(arguments);
        EXPECT_EQ(missing.exitCode, 2);
        EXPECT_TRUE(contains(missing.errors, "COM4")) << missing.errors;
        EXPECT_TRUE(contains(missing.errors, "/dev/zelvanor-missing")) << missing.errors;
        EXPECT_TRUE(contains(missing.errors, c.transmitter)) << missing.errors;
    }
    // Without the key, RTS switches the transmitter, as in the program.
    const ProgramDir plain({"[Ports]", "COM4=/dev/zelvanor-missing"});
    const CommandRun rts = runZelvanor({"bus", "scan", "--port", "COM4", "--dir", plain.Path()});
    EXPECT_TRUE(contains(rts.errors, "transmitter switched by RTS")) << rts.errors;
}

TEST_F(BusCommand, StatusVersionsAndRead)
{
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{"status", "--serial", "291", "--address", "5"}, 0, {"Application"}},
        {{"status", "--serial", "16386", "--address", "7"}, 0, {"Boot loader"}},
        {{"status", "--serial", "999", "--address", "9"}, 1, {"Not respond"}},
        {{"versions", "--serial", "291", "--address", "5"}, 0, {"2.0.11 1.3"}},
        {{"versions", "--serial", "16386", "--address", "7"}, 1, {}},
        {{"read", "--serial", "16385", "--address", "9"}, 1, {}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments{"bus"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.insert(arguments.end(), {"--port", port});
        SCOPED_TRACE(arguments[1] + " " + arguments[3]);
        const CommandRun run = runZelvanor(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
        EXPECT_EQ(run.lines, c.lines);
    }
}

TEST_F(BusCommand, ReadPrintsEveryChannelOfTheKind)
{
    const CommandRun power = runZelvanor({"bus", "read", "--serial", "291", "--address", "5", "--port", port});
    ASSERT_EQ(power.exitCode, 0) << power.errors;
    ASSERT_EQ(power.lines.size(), 22U);
    EXPECT_EQ(power.lines.front(), "1 24"); // the simulator's supply voltage
    EXPECT_EQ(power.lines[14], "15 1");     // I/O pin mode of a fresh record
    const CommandRun room = runZelvanor({"bus", "read", "--serial", "16385", "--address", "6", "--port", port});
    ASSERT_EQ(room.exitCode, 0) << room.errors;
    ASSERT_EQ(room.lines.size(), 8U);
    EXPECT_EQ(room.lines[1].substr(0, 2), "2 ");
}

class ShortAnswers : public BusCommand {
protected:
    void SetUp() override { startSim({"power:291:5:short=11", "room:16385:6:short=5"}); }
};

TEST_F(ShortAnswers, ReadFailsAndSaysHowManyWordsCame)
{
    struct Case {
        const char *serial;
        const char *address;
        const char *words;
    };
    for (const auto &c : {Case{"291", "5", "11 of the 12 words"}, Case{"16385", "6", "5 of the 7 words"}}) {
        SCOPED_TRACE(c.serial);
        const CommandRun run =
            runZelvanor({"bus", "read", "--serial", c.serial, "--address", c.address, "--port", port});
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        EXPECT_TRUE(run.lines.empty());
        EXPECT_TRUE(contains(run.errors, "short answer")) << run.errors;
        EXPECT_TRUE(contains(run.errors, c.words)) << run.errors;
    }
}

TEST(BusCommandUse, HelpNamesTheOptionsOfEveryCommand)
{
    const CommandRun run = runZelvanor({"bus", "--help"});
    EXPECT_EQ(run.exitCode, 0);
    std::map<std::string, std::string> usage;
    for (const auto &line : run.lines) {
        for (const char *command : {"scan", "status", "versions", "read"}) {
            if (line.rfind(std::string("  ") + command + " ", 0) == 0)
                usage[command] = line;
        }
    }
    ASSERT_EQ(usage.size(), 4U) << run.lines.size();
    EXPECT_TRUE(contains(usage["scan"], "--port")) << usage["scan"];
    EXPECT_FALSE(contains(usage["scan"], "--serial")) << usage["scan"];
    for (const char *command : {"status", "versions", "read"}) {
        for (const char *option : {"--port", "--serial", "--address"})
            EXPECT_TRUE(contains(usage[command], option)) << usage[command];
    }
    std::string all;
    for (const auto &line : run.lines)
        all += line + "\n";
    EXPECT_TRUE(contains(all, "--transmitter-switch")) << all;
    EXPECT_TRUE(contains(all, "--dir")) << all;
}

TEST(BusCommandUse, BadArgumentsAndMissingPortsExitWithTwo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("plain.txt").toStdString();
    QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
    const std::string folder = dir.path().toStdString();
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> said; // parts of the error output
    };
    const std::vector<Case> cases = {
        {{"bus"}, {"scan, status, versions, read"}},
        {{"bus", "dance", "--port", "COM1"}, {"dance"}},
        {{"bus", "scan"}, {"missing --port"}},
        {{"bus", "read"}, {"missing --port, --serial and --address"}},
        {{"bus", "status", "--port", "COM1"}, {"missing --serial and --address"}},
        {{"bus", "versions", "--address", "5"}, {"missing --port and --serial"}},
        {{"bus", "status", "--port", "COM1", "--serial", "abc", "--address", "5"}, {"--serial", "abc"}},
        {{"bus", "status", "--port", "COM1", "--serial", "291", "--address", "2001"}, {"--address", "2001"}},
        {{"bus", "status", "--port", "COM1", "--serial", "100", "--address", "5"},
         {"100", "neither a power module (256..16383) nor a room unit (16384..32767)"}},
        {{"bus", "read", "--port", "COM1", "--serial", "40000", "--address", "5"}, {"40000", "neither"}},
        {{"bus", "read", "--serial", "100", "--address", "x"}, {"missing --port", "neither", "--address"}},
        {{"bus", "scan", "--port", "COM1", "--transmitter-switch", "auto"}, {"--transmitter-switch", "rts or none"}},
        {{"bus", "scan", "--port", "COM1", "--dir", folder + "/nowhere"}, {"Zelvanor.ini", "nowhere"}},
        {{"bus", "scan", "--port", file}, {file, "is a regular file, not a serial device"}},
        {{"bus", "scan", "--port", folder}, {folder, "is a directory, not a serial device"}},
        {{"bus", "scan", "--port", "/dev/zelvanor-no-such-port"}, {"/dev/zelvanor-no-such-port"}},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const auto &a : c.arguments)
            line += a + " ";
        SCOPED_TRACE(line);
        const CommandRun run = runZelvanor(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        for (const auto &part : c.said)
            EXPECT_TRUE(contains(run.errors, part)) << part << " not in: " << run.errors;
    }
}
