// `zelvanor log export` as a technician runs it: all named channels or the chosen channel
// addresses (module channels through a system table), time limits, and clear refusals.
#include "support/ChildProcess.h"
#include "support/GeneratedLog.h"
#include "system/SystemModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sstream>

using namespace zelvanor;
using namespace zelvanor::test;
using namespace std::chrono_literals;

namespace {

// Exit code -1 remains when the child cannot be started or has not exited within the 60 s wait.
struct LogRun {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string errors;
};

// Prepends the "log" subcommand, waits for the exit, and only then collects standard output and
// standard error.
LogRun RunLog(const std::vector<std::string> &arguments)
{
    std::vector<std::string> all = {"log"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ChildProcess child;
    LogRun run;
    if (!child.Start(ZELVANOR_EXE, all))
        return run;
    run.exitCode = child.WaitForExit(60s).value_or(-1);
    // getline splits only at '\n', so the CRLF line ends of the export keep their '\r' in each
    // stored line, as the expected terminal lines show.
    std::istringstream out(child.RemainingOutput());
    for (std::string line; std::getline(out, line);)
        run.lines.push_back(line);
    run.errors = child.ErrorOutput();
    return run;
}

class LogCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The export tests rely on the generated records being one minute apart from
        // 2008-04-01T00:00, with each value equal to the record index plus row/1000.
        ASSERT_TRUE(log.Write(QString::fromStdString(path), 3000));
    }
    QTemporaryDir dir;
    GeneratedLog log{2, 1, 2}; // power modules at address numbers 5 and 7, a room unit at 6
    // Initialised after dir because it is declared after it, so the temporary directory already
    // exists when the path is formed.
    std::string path = dir.filePath("log.zv4").toStdString();
};

TEST_F(LogCommand, ExportsEveryNamedChannelOfTheChosenDays)
{
    const QString output = dir.filePath("day.csv");
    const LogRun run =
        RunLog({"export", path, "--from", "2008-04-02", "--to", "2008-04-02", "--output", output.toStdString()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    QFile f(output);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 1 + 1440 + 1); // the last line end leaves an empty piece
    EXPECT_TRUE(lines[0].startsWith("DateTime,Servo 1 ch 1,Servo 1 ch 2,")) << lines[0].left(60).toStdString();
    // One comma per data column: 21 for each of the two power modules, 8 for the room unit and one
    // for each of the two set values.
    EXPECT_EQ(lines[0].count(','), 2 * 21 + 8 + 2);
    // 2008-04-02T00:00 is record 1440 (24 × 60 minutes after the start), so its first three rows
    // read 1440, 1440.001 and 1440.002.
    EXPECT_TRUE(lines[1].startsWith("2008-04-02T00:00:00,1440,1440.001,1440.002,")) << lines[1].left(60).toStdString();
    EXPECT_TRUE(lines[1440].startsWith("2008-04-02T23:59:00,2879,")) << lines[1440].left(60).toStdString();

    // Standard output, when no --output is given.
    const LogRun toTerminal = RunLog({"export", path, "--channel", "64100", "--to", "2008-04-01T00:02"});
    ASSERT_EQ(toTerminal.exitCode, 0) << toTerminal.errors;
    // The --to time is inclusive, so 00:00, 00:01 and 00:02 give three rows.
    EXPECT_EQ(toTerminal.lines,
              (std::vector<std::string>{"DateTime,W 1\r", "2008-04-01T00:00:00,0.053\r", "2008-04-01T00:01:00,1.053\r",
                                        "2008-04-01T00:02:00,2.053\r"}));
}

TEST_F(LogCommand, ChosenChannelAddressesInTheirOrder)
{
    const QString table = dir.filePath("building.zv1");
    {
        // The model lives only in this block; the export reads the saved table file given with
        // --table.
        SystemModel system;
        // Serials in table order receive the addresses 5, 7 and 6 in the same order, matching the
        // generated log's modules.
        system.ReplaceDeviceTable({0x0123, 0x0124, 0x4001});
        int bad = -1;
        ASSERT_TRUE(system.AssignAddresses({"5", "7", "6"}, {"Kotelna", "Stanice", "Byt 1"}, bad));
        ASSERT_TRUE(system.SaveTable(table));
    }
    const std::string output = dir.filePath("out.csv").toStdString();
    // Set value 1; channel 16 of the module at 7 (row 22 + 14); channel 2 of the room unit at 6.
    const LogRun run = RunLog({"export", path, "--channel", "64101", "--channel", std::to_string(7 * 32 + 16),
                               "--channel", std::to_string(6 * 32 + 2), "--to", "2008-04-01T00:01", "--table",
                               table.toStdString(), "--output", output});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    QFile f(QString::fromStdString(output));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Columns follow the order of the --channel arguments, not the row order in the log.
    EXPECT_EQ(f.readAll().toStdString(), "DateTime,W 2,Servo 2 ch 15,Room 1 ch 2\r\n"
                                         "2008-04-01T00:00:00,0.055,0.036,0.045\r\n"
                                         "2008-04-01T00:01:00,1.055,1.036,1.045\r\n");
}

TEST_F(LogCommand, RefusesWhatItCannotDo)
{
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char *says;
    };
    const std::string missing = dir.filePath("missing.zv4").toStdString();
    // Exit code 2 marks arguments that are refused; exit code 1 marks a file that cannot be read
    // or written. The module address 173 needs a table, and the given --dir holds none.
    const Case cases[] = {
        {{"export", path, "--from", "1.4.2008"}, 2, "--from needs YYYY-MM-DD"},
        {{"export", path, "--channel", "x"}, 2, "--channel needs a channel address"},
        {{"export", path, "--channel", "64103"}, 2, "no set value 3"},
        {{"export", path, "--channel", "173", "--dir", dir.path().toStdString()}, 2, "need the system table"},
        {{"export", missing}, 1, "missing.zv4"},
        {{"export", path, "--output", dir.filePath("no/dir/out.csv").toStdString()}, 1, "out.csv"},
        {{"show", path}, 2, "the command is \"export\""},
    };
    // Each case is checked for both its exit code and the text on standard error.
    for (const Case &c : cases) {
        const LogRun run = RunLog(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.says;
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    }
}

} // namespace
