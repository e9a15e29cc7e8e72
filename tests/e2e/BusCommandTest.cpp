// `zelvanor bus ...` against `zelvanor-sim`, both as the processes a technician runs.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

using namespace zelvanor::test;
using namespace std::chrono_literals;

namespace {

struct CommandRun {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string errors;
};

CommandRun runZelvanor(const std::vector<std::string> &arguments)
{
    setenv("ZELVANOR_PACING_SCALE", "0.25", 1);
    ChildProcess child;
    CommandRun run;
    if (!child.Start(ZELVANOR_EXE, arguments))
        return run;
    run.exitCode = child.WaitForExit(60s).value_or(-1);
    std::istringstream out(child.RemainingOutput());
    for (std::string line; std::getline(out, line);)
        run.lines.push_back(line);
    run.errors = child.ErrorOutput();
    return run;
}

class BusCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start(ZELVANOR_SIM_EXE, {"--module", "power:291:5", "--module", "room:16385:6",
                                                 "--module", "room:16386:7:boot"}));
        ASSERT_TRUE(sim.ReadLines(4, 10s));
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

TEST(BusCommandUse, BadArgumentsAndMissingPortsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"bus"},
        {"bus", "dance", "--port", "COM1"},
        {"bus", "scan"},
        {"bus", "status", "--port", "COM1", "--serial", "abc", "--address", "5"},
        {"bus", "status", "--port", "COM1", "--serial", "291", "--address", "2001"},
    };
    for (const auto &arguments : cases) {
        const CommandRun run = runZelvanor(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.size();
        EXPECT_FALSE(run.errors.empty());
    }
    const CommandRun missing = runZelvanor({"bus", "scan", "--port", "/dev/zelvanor-no-such-port"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.errors.find("/dev/zelvanor-no-such-port"), std::string::npos) << missing.errors;
}
