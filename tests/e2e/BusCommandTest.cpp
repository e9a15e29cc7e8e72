// `zelvanor bus ...` against `zelvanor-sim`, both as the processes a technician runs.
#include "support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>
#include <tuple>

using namespace zelvanor::test;
using namespace std::chrono_literals;

namespace {

// What a finished child left: its exit code, standard output split into lines, and all of standard
// error as one string.
struct CommandRun {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string errors;
};

// Starts the zelvanor executable, waits up to 60 seconds and collects its output. A failed start
// returns the default run with exit code -1, and a wait that ends without an exit also gives -1
// through value_or.
CommandRun runZelvanor(const std::vector<std::string> &arguments, const ChildOptions &options = {})
{
    // Half the real pauses: a quarter let a loaded machine miss answers of the simulator process.
    setenv("ZELVANOR_PACING_SCALE", "0.5", 1);
    ChildProcess child;
    CommandRun run;
    if (!child.Start(ZELVANOR_EXE, arguments, options))
        return run;
    run.exitCode = child.WaitForExit(60s).value_or(-1);
    std::istringstream out(child.RemainingOutput());
    // getline drops each '\n', so a final line end adds no empty entry to lines.
    for (std::string line; std::getline(out, line);)
        run.lines.push_back(line);
    run.errors = child.ErrorOutput();
    return run;
}

// Plain substring search; error text may hold more than the words a test checks.
bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// A directory with a settings file of these lines.
struct ProgramDir {
    // dir is a member, so it is constructed before this body runs. The settings file, with CRLF
    // after every line, lives as long as the ProgramDir.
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
    // Three modules on one simulated bus: power module 291 at address 5 and room units 16385 at 6
    // and 16386 at 7. 16386 is started in its boot loader, as the status test later reports.
    void SetUp() override { startSim({"power:291:5", "room:16385:6", "room:16386:7:boot"}); }
    void startSim(const std::vector<std::string> &modules)
    {
        std::vector<std::string> arguments;
        for (const auto &m : modules)
            arguments.insert(arguments.end(), {"--module", m});
        ASSERT_TRUE(sim.Start(ZELVANOR_SIM_EXE, arguments));
        // The simulator prints one line for its port and one per module; waiting for all of them
        // means it has finished starting before a test uses the port.
        ASSERT_TRUE(sim.ReadLines(modules.size() + 1, 10s));
        // The first line is the port that every command in the test is pointed at.
        port = sim.Lines().front();
    }
    void TearDown() override
    {
        // The test expects exit code 0 after SIGTERM, so a simulator that failed during the test
        // is caught here too.
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.WaitForExit(10s), 0);
    }
    ChildProcess sim;
    // Set by startSim; a test that restarts the simulator gets the new port here.
    std::string port;
};

} // namespace

TEST_F(BusCommand, ScanListsEveryModuleInDeviceOrder)
{
    // Each output line is a serial and its kind, in the order 291, 16385, 16386.
    const CommandRun run = runZelvanor({"bus", "scan", "--port", port});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.lines, (std::vector<std::string>{"291 power", "16385 room", "16386 room"}));
    // Standard error is a pipe here, so nothing may be written to it.
    EXPECT_EQ(run.errors, ""); // no progress into a pipe or a file
}

TEST_F(BusCommand, ScanShowsItsProgressOnATerminal)
{
    ChildOptions terminal;
    // With standard error on a terminal, the scan reports its queries and the module count as it
    // grows from 1 to 3.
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
    // COM3 maps to the simulator's port and COM4 to a device that does not exist, and the file
    // says the transmitter is not switched.
    const ProgramDir program(
        {"[Ports]", "COM3=" + QString::fromStdString(port), "COM4=/dev/zelvanor-missing", "TransmitterSwitch=None"});
    const CommandRun scan = runZelvanor({"bus", "scan", "--port", "COM3", "--dir", program.Path()});
    EXPECT_EQ(scan.exitCode, 0) << scan.errors;
    EXPECT_EQ(scan.lines, (std::vector<std::string>{"291 power", "16385 room", "16386 room"}));

    struct Case {
        std::vector<std::string> extra;
        const char *transmitter;
    };
    // Without the option the file's None holds; --transmitter-switch rts overrides it, and the
    // error reports the mode in use.
    const Case cases[] = {{{}, "transmitter not switched"},
                          {{"--transmitter-switch", "rts"}, "transmitter switched by RTS"}};
    for (const auto &c : cases) {
        std::vector<std::string> arguments{"bus", "scan", "--port", "COM4", "--dir", program.Path()};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const CommandRun missing = runZelvanor(arguments);
        // A port that cannot be opened exits with 2, the same code as bad arguments, and the error
        // names both the port name and its device.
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
    // Exit 0 with the answer, 1 when the bus gives none. 999 is not on the bus yet prints Not
    // respond, the module in its boot loader gives no versions, and 16385 is not at address 9, so
    // the read gets nothing.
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
        // arguments[1] is the command and arguments[3] the serial, since each case starts with its
        // command, then --serial and its value.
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
    // One line per channel, channel number then value: 22 for the power module and 8 for the room
    // unit.
    ASSERT_EQ(power.lines.size(), 22U);
    EXPECT_EQ(power.lines.front(), "1 24"); // the simulator's supply voltage
    // Index 14 holds channel 15, so channels are numbered from 1 without gaps up to there.
    EXPECT_EQ(power.lines[14], "15 1");     // I/O pin mode of a fresh record
    const CommandRun room = runZelvanor({"bus", "read", "--serial", "16385", "--address", "6", "--port", port});
    ASSERT_EQ(room.exitCode, 0) << room.errors;
    ASSERT_EQ(room.lines.size(), 8U);
    EXPECT_EQ(room.lines[1].substr(0, 2), "2 ");
}

class ShortAnswers : public BusCommand {
protected:
    // short=N makes the simulated module answer a read with only N words.
    void SetUp() override { startSim({"power:291:5:short=11", "room:16385:6:short=5"}); }
};

TEST_F(ShortAnswers, ReadFailsAndSaysHowManyWordsCame)
{
    struct Case {
        const char *serial;
        const char *address;
        const char *words;
    };
    // A full read answer is 12 words from the power module and 7 from the room unit. Any fewer
    // must fail with exit 1, print nothing on standard output and give both counts.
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

// Not a BusCommand test, so no simulator runs; help must answer without any port.
TEST(BusCommandUse, HelpNamesTheOptionsOfEveryCommand)
{
    const CommandRun run = runZelvanor({"bus", "--help"});
    EXPECT_EQ(run.exitCode, 0);
    std::map<std::string, std::string> usage;
    for (const auto &line : run.lines) {
        for (const char *command : {"scan", "status", "versions", "read"}) {
            // rfind at position 0 is a starts-with test. A usage line is two spaces, the command
            // name and a space, so a name appearing elsewhere in a line does not count.
            if (line.rfind(std::string("  ") + command + " ", 0) == 0)
                usage[command] = line;
        }
    }
    // All four commands need a usage line; the number of output lines is printed to help find the
    // missing one.
    ASSERT_EQ(usage.size(), 4U) << run.lines.size();
    EXPECT_TRUE(contains(usage["scan"], "--port")) << usage["scan"];
    // scan asks the whole bus, so its usage offers no --serial.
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
    // The QFile is a temporary, so the empty file is created and closed within this statement.
    QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
    const std::string folder = dir.path().toStdString();
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> said; // parts of the error output
    };
    // Every case exits with 2, and the missing options are named together in one message. One run
    // reports several faults at once, as --serial 100 with --address x shows. Serials 100 and
    // 40000 fall outside both kinds' ranges. A --dir to a missing folder names the settings file
    // and the folder, and a --port path is refused as a regular file, a directory, or a missing
    // device.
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
        // The argument line is the trace, so a failure shows which invocation it came from.
        SCOPED_TRACE(line);
        const CommandRun run = runZelvanor(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        for (const auto &part : c.said)
            EXPECT_TRUE(contains(run.errors, part)) << part << " not in: " << run.errors;
    }
}

namespace {

// A file of these bytes in a fresh directory.
struct ImageFile {
    // dir is constructed before this body; the image file sits alone in it and is removed with the
    // object.
    explicit ImageFile(const QByteArray &bytes)
    {
        QFile file(dir.filePath("image.bin"));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    std::string Path() const { return dir.filePath("image.bin").toStdString(); }
    QTemporaryDir dir;
};

// Takes the arguments by value so each call builds its own list, with "bus" in front and --port
// and the port at the end.
std::vector<std::string> withPort(std::vector<std::string> arguments, const std::string &port)
{
    arguments.insert(arguments.begin(), "bus");
    arguments.insert(arguments.end(), {"--port", port});
    return arguments;
}

} // namespace

TEST_F(BusCommand, SafetyValuesAreWrittenReadBackAndRead)
{
    // Six comma-separated values are written to 291 at address 5. get prints the same six
    // separated by spaces, so they reached the module and came back in order.
    const CommandRun set = runZelvanor(
        withPort({"safety", "set", "--serial", "291", "--address", "5", "--values", "3,100,7,5,1,2"}, port));
    EXPECT_EQ(set.exitCode, 0) << set.errors;
    EXPECT_EQ(set.lines, (std::vector<std::string>{"safety values set at address 5"}));
    const CommandRun get = runZelvanor(withPort({"safety", "get", "--serial", "291", "--address", "5"}, port));
    EXPECT_EQ(get.exitCode, 0) << get.errors;
    EXPECT_EQ(get.lines, (std::vector<std::string>{"3 100 7 5 1 2"}));
    // A module that is not there: exit 1 and why.
    const CommandRun silent = runZelvanor(withPort({"safety", "get", "--serial", "300", "--address", "9"}, port));
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_TRUE(contains(silent.errors, "did not answer")) << silent.errors;
}

TEST_F(BusCommand, ServiceModeThenRunApplication)
{
    // Switching one module prints that module's status afterwards, here its boot loader.
    const CommandRun service = runZelvanor(withPort({"service-mode", "--serial", "291", "--address", "5"}, port));
    EXPECT_EQ(service.exitCode, 0) << service.errors;
    EXPECT_EQ(service.lines, (std::vector<std::string>{"Boot loader"}));
    // Every module; the status of each comes from the addresses of a table.
    const CommandRun all = runZelvanor(withPort({"service-mode"}, port));
    EXPECT_EQ(all.exitCode, 0) << all.errors;
    EXPECT_EQ(all.lines, (std::vector<std::string>{"sent to every module"}));
    QTemporaryDir dir;
    const std::string table = dir.filePath("building.zv1").toStdString();
    // The table is saved while every module is in its boot loader, then each module gets its
    // address. assign works on the file alone and takes no port.
    ASSERT_EQ(runZelvanor(withPort({"table", "save", "--out", table}, port)).exitCode, 0);
    for (const auto &[serial, address] : {std::pair{"291", "5"}, std::pair{"16385", "6"}, std::pair{"16386", "7"}})
        ASSERT_EQ(runZelvanor({"bus", "assign", "--table", table, "--serial", serial, "--address", address}).exitCode,
                  0);
    // run-application starts each module listed in the table and reports its status, so all three
    // must be back in their application.
    const CommandRun run = runZelvanor(withPort({"run-application", "--table", table}, port));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.lines, (std::vector<std::string>{"291 Application", "16385 Application", "16386 Application"}));
}

TEST_F(BusCommand, ProgramShowsItsProgressAndLeavesTheModuleInItsBootLoader)
{
    // 5000 bytes, under the power module's 6080, is sent as 95 blocks.
    const ImageFile image(QByteArray(5000, '\x5A'));
    ChildOptions terminal;
    terminal.stderrOnTerminal = true;
    const CommandRun run = runZelvanor(
        withPort({"program", "--serial", "291", "--address", "5", "--image", image.Path()}, port), terminal);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.lines, (std::vector<std::string>{"programmed 95 blocks"}));
    // Progress goes to standard error on a terminal and ends at the last block.
    EXPECT_TRUE(contains(run.errors, "block 95 of 95")) << run.errors;
    const CommandRun status = runZelvanor(withPort({"status", "--serial", "291", "--address", "5"}, port));
    // Programming does not start the application; the module stays in its boot loader afterwards.
    EXPECT_EQ(status.lines, (std::vector<std::string>{"Boot loader"}));
}

TEST_F(BusCommand, ProgramRefusesAnImageItCannotSendWhole)
{
    // One byte over the 6080 the power module's layout sends; refused with exit 2, and the message
    // gives both sizes.
    const ImageFile big(QByteArray(6081, '\x11'));
    const CommandRun tooLarge =
        runZelvanor(withPort({"program", "--serial", "291", "--address", "5", "--image", big.Path()}, port));
    EXPECT_EQ(tooLarge.exitCode, 2);
    EXPECT_TRUE(contains(tooLarge.errors, "6081 bytes")) << tooLarge.errors;
    EXPECT_TRUE(contains(tooLarge.errors, "at most 6080")) << tooLarge.errors;
    // A missing image file is a usage error too: exit 2, with the path in the message.
    const CommandRun missing =
        runZelvanor(withPort({"program", "--serial", "291", "--address", "5", "--image", "/nowhere/servo.bin"}, port));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(contains(missing.errors, "/nowhere/servo.bin")) << missing.errors;
    // Nothing reached the module: it still runs its application.
    const CommandRun status = runZelvanor(withPort({"status", "--serial", "291", "--address", "5"}, port));
    EXPECT_EQ(status.lines, (std::vector<std::string>{"Application"}));
}

// A scanned table saved, one module given its address, then merged into a later scan that
// no longer finds the room unit 16386: it is listed as unassigned.
TEST_F(BusCommand, TableSaveAssignAndMerge)
{
    QTemporaryDir dir;
    const std::string table = dir.filePath("scan.zv1").toStdString();
    // Each line is the serial, the address and the name separated by spaces. Every module of a
    // fresh scan has address 2047 and an empty name, hence the trailing space.
    const CommandRun saved = runZelvanor(withPort({"table", "save", "--out", table}, port));
    EXPECT_EQ(saved.exitCode, 0) << saved.errors;
    EXPECT_EQ(saved.lines, (std::vector<std::string>{"291 2047 ", "16385 2047 ", "16386 2047 "}));

    for (const auto &[serial, address, name] :
         {std::tuple{"291", "5", "Kotelna"}, std::tuple{"16385", "6", "Byt 1"}, std::tuple{"16386", "7", "Byt 2"}}) {
        const CommandRun assigned =
            runZelvanor({"bus", "assign", "--table", table, "--serial", serial, "--address", address, "--name", name});
        EXPECT_EQ(assigned.exitCode, 0) << assigned.errors;
    }
    // 999 is not in the table, so assign refuses it with exit 2.
    const CommandRun unknown = runZelvanor({"bus", "assign", "--table", table, "--serial", "999", "--address", "3"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(contains(unknown.errors, "999 is not a module")) << unknown.errors;

    // The simulator restarts with a different bus: 16386 is gone and power module 400 is new.
    // startSim updates port, and TearDown later stops this second simulator.
    sim.Signal(SIGTERM);
    ASSERT_EQ(sim.WaitForExit(10s), 0);
    startSim({"power:291:5", "room:16385:6", "power:400:0"});
    const std::string merged = dir.filePath("merged.zv1").toStdString();
    const CommandRun run = runZelvanor(withPort({"table", "merge", "--table", table, "--out", merged}, port));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // Found modules keep their address and name from the table, and the new 400 gets the scan's
    // 2047 and no name. The lost 16386 is listed last as unassigned, with its old address and name
    // in place of its serial.
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"291 5 Kotelna", "400 2047 ", "16385 6 Byt 1", "unassigned 7 Byt 2"}));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(merged)));
}

TEST(BusCommandUse, EveryCommandHasItsOwnHelp)
{
    // Each command's help names that command and leaves out the others; scan's usage line must not
    // appear.
    for (const char *command : {"assign", "program", "service-mode", "run-application"}) {
        const CommandRun run = runZelvanor({"bus", command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << command;
        std::string all;
        for (const auto &line : run.lines)
            all += line + "\n";
        EXPECT_TRUE(contains(all, std::string("  ") + command)) << all;
        EXPECT_FALSE(contains(all, "  scan ")) << all; // only the command asked about
    }
    for (const auto &words : {std::vector<std::string>{"bus", "safety", "set", "--help"},
                              std::vector<std::string>{"bus", "table", "merge", "--help"}}) {
        const CommandRun run = runZelvanor(words);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_GT(run.lines.size(), 2U);
        EXPECT_TRUE(contains(run.lines[2], words[1] + " " + words[2])) << run.lines[2];
    }
}

TEST(BusCommandUse, ServiceCommandsRefuseBadUse)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> said;
    };
    // Each misuse exits with 2. safety needs set or get, set needs exactly six values, and get
    // refuses a room unit's serial. program needs --image, and --serial and --address come both or
    // neither. assign must read its table, table save needs --out, and scan refuses program's
    // --image.
    const std::vector<Case> cases = {
        {{"bus", "safety", "--port", "COM1"}, {"unknown command \"safety\""}},
        {{"bus", "safety", "set", "--port", "COM1", "--serial", "291", "--address", "5"}, {"missing --values"}},
        {{"bus", "safety", "set", "--port", "COM1", "--serial", "291", "--address", "5", "--values", "1,2,3"},
         {"--values", "six numbers"}},
        {{"bus", "safety", "get", "--port", "COM1", "--serial", "16385", "--address", "5"}, {"room unit"}},
        {{"bus", "program", "--port", "COM1", "--serial", "291", "--address", "5"}, {"missing --image"}},
        {{"bus", "service-mode", "--port", "COM1", "--serial", "291"}, {"--serial and --address go together"}},
        {{"bus", "assign", "--table", "/nowhere/t.zv1", "--serial", "291", "--address", "5"},
         {"cannot read --table", "/nowhere/t.zv1"}},
        {{"bus", "table", "save", "--port", "COM1"}, {"missing --out"}},
        {{"bus", "scan", "--port", "COM1", "--image", "x.bin"}, {"scan takes no --image"}},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const auto &a : c.arguments)
            line += a + " ";
        SCOPED_TRACE(line);
        // The same runner as the other tests, so the pacing variable is set here too.
        const CommandRun run = runZelvanor(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        for (const auto &part : c.said)
            EXPECT_TRUE(contains(run.errors, part)) << part << " not in: " << run.errors;
    }
}
