// The measured-data log: header and record layout to the line, the calling order of Start and
// Stop, torn records, and concurrent appends and closes.
#include "common/NumberText.h"
#include "common/TextFile.h"
#include "support/TestBuilding.h"
#include "support/TestFiles.h"
#include "system/MeasuredLog.h"
#include "system/MeasuredLogReader.h"
#include "system/SystemModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <sys/resource.h>
#include <thread>

using namespace zelvanor;
using namespace zelvanor::test;

namespace {

const QString kHyphens(54, '-');

// A real number as the log writes it here.
QString Real(const char *text)
{
    return QString::fromLatin1(text).replace('.', DefaultDecimalSeparator());
}

// Power module 0x0123 at address number 5 and room unit 0x4001 at 6, one set value: d = 33.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(test::BuildModel(system, {{0x0123, 5, "Kotelna"}, {0x4001, 6, "Byt 1"}}));
        system.SetLogClock([this] { return now; });
        system.SetLogErrorObserver([this](const QString &message) { errors << message; });
    }

    // Switches S1 and S3, inputs Di2 and Di4, outputs Do2 and Do3; a set value of 21.5.
    void StoreValues()
    {
        auto lock = system.ModelLock();
        const std::int16_t power[PowerModuleRecord::kAnswerWords] = {245, 5, 10, -12, 300, 33, 0, 1, 6, 215, -35, 600};
        system.PowerModuleAt(0)->Decode(power);
        const std::int16_t room[RoomUnitRecord::kAnswerWords] = {50, 215, -35, 220, 180, 10, 20};
        system.RoomUnitAt(0)->Decode(room, RoomUnitRecord::kAnswerWords);
        SystemModel::SetValueEntry w;
        w.value.SetName(QStringLiteral("Teplota TUV"));
        w.value.SetValues(21.5, 18);
        w.value.Sample();
        system.ReplaceSetValues({w});
    }

    void StartNewFile()
    {
        ASSERT_TRUE(system.CreateLogFile(path));
        ASSERT_TRUE(system.WriteLogHeader());
    }

    QStringList Lines() const
    {
        const TextReadResult read = ReadTextLines(path);
        EXPECT_TRUE(read.ok);
        return read.lines;
    }

    QTemporaryDir dir;
    QString path = dir.filePath("ZelvanorLog_2008_4.zv4");
    SystemModel system;
    QDateTime now{QDate(2008, 4, 1), QTime(9, 5)};
    QStringList errors;
};

} // namespace

TEST_F(LogFile, HeaderAndRecordsLineByLine)
{
    StoreValues();
    ASSERT_TRUE(system.CreateLogFile(path));
    EXPECT_EQ(system.LogFilePath(), path);
    EXPECT_EQ(ReadBytes(path).size(), 0);
    ASSERT_TRUE(system.WriteLogHeader());
    ASSERT_EQ(Lines().size(), 45);

    ASSERT_TRUE(system.OpenLog(path));
    ASSERT_TRUE(system.AppendLogRecord());
    now = QDateTime(QDate(2008, 12, 31), QTime(23, 59));
    ASSERT_TRUE(system.AppendLogRecord());
    ASSERT_TRUE(system.CloseLog());

    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 45 + 2 * 40);
    const QStringList header = {"Measured data log file version 1.0",
                                "",
                                "Servo count:",
                                "1",
                                "",
                                "Room Unit count:",
                                "1",
                                "",
                                "W Values count",
                                "1",
                                ""};
    EXPECT_EQ(lines.mid(0, 11), header);
    EXPECT_EQ(lines[11], "Vcc");
    EXPECT_EQ(lines[25], "Do1"); // channel 15 has no line
    EXPECT_EQ(lines[31], "Temperature3");
    EXPECT_EQ(lines[32], "");
    EXPECT_EQ(lines[33], "Vcc");
    EXPECT_EQ(lines[40], "Switched Set Value");
    EXPECT_EQ(lines[41], "");
    EXPECT_EQ(lines[42], "Teplota TUV");
    EXPECT_EQ(lines[43], "");
    EXPECT_EQ(lines[44], kHyphens);

    // The first record starts at line 45.
    EXPECT_EQ(lines.mid(45, 6), QStringList({"2008", "4", "1", "9", "05", ""}));
    const QStringList power = {Real("24.5"), "1", "0",  "1",   "5",          "0",          "1",
                               "0",          "1", "10", "-12", "300",        Real("3.3"),  "0",
                               "0",          "1", "1",  "6",   Real("21.5"), Real("-3.5"), "60"};
    EXPECT_EQ(lines.mid(51, 21), power);
    EXPECT_EQ(lines[72], "");
    EXPECT_EQ(lines.mid(73, 3), QStringList({"5", Real("21.5"), Real("-3.5")}));
    EXPECT_EQ(lines[81], "");
    EXPECT_EQ(lines[82], Real("21.5"));
    EXPECT_EQ(lines[83], "");
    EXPECT_EQ(lines[84], kHyphens);
    EXPECT_EQ(lines.mid(85, 5), QStringList({"2008", "12", "31", "23", "59"}));
    EXPECT_EQ(lines.last(), kHyphens);

    const QByteArray bytes = ReadBytes(path);
    EXPECT_TRUE(bytes.endsWith(kHyphens.toLatin1() + "\r\n"));
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));

    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.ChannelLineCount(), 33);
    EXPECT_EQ(reader.ChannelLine(31), "Teplota TUV");
    ASSERT_EQ(reader.RecordCount(), 2);
    EXPECT_EQ(reader.RecordTime(0), QDateTime(QDate(2008, 4, 1), QTime(9, 5)));
    EXPECT_EQ(reader.RecordTime(1), QDateTime(QDate(2008, 12, 31), QTime(23, 59)));
    bool found = false;
    EXPECT_EQ(reader.Value(0, 4, found), 5); // channel 5 = S1 + 4 S3
    EXPECT_TRUE(found);
    EXPECT_EQ(reader.Value(1, 9, found), 10); // channel 10 = 2 Di2 + 8 Di4
    EXPECT_EQ(reader.Value(0, 0, found), 24.5);
    EXPECT_EQ(reader.Value(0, 31, found), 21.5);
    reader.Value(0, 21, found);
    EXPECT_FALSE(found); // the empty line closing the module
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(LogFile, StartAndStopKeepTheFileAsItWas)
{
    StartNewFile();
    // Stop without a cycle since Start.
    const QByteArray header = ReadBytes(path);
    ASSERT_TRUE(system.OpenLog(path));
    ASSERT_TRUE(system.CloseLog());
    EXPECT_EQ(ReadBytes(path), header);

    // Each run continues after the records of the one before.
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(system.OpenLog(path));
        ASSERT_TRUE(system.AppendLogRecord());
        ASSERT_TRUE(system.CloseLog());
    }
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.RecordCount(), 3);
    EXPECT_EQ(reader.WholeRecordsEnd(), reader.FileSize());

    // A second Open moves on without losing anything; Stop of a stopped log is refused.
    ASSERT_TRUE(system.OpenLog(path));
    ASSERT_TRUE(system.OpenLog(path));
    ASSERT_TRUE(system.AppendLogRecord());
    ASSERT_TRUE(system.CloseLog());
    EXPECT_FALSE(system.IsLogOpen());
    EXPECT_FALSE(system.CloseLog().ok);
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.RecordCount(), 4);
}

TEST_F(LogFile, LogWithoutFileOrWithMissingFile)
{
    // No file chosen: the run keeps no records and Stop succeeds.
    const FileResult noPath = system.OpenLog(QString());
    EXPECT_FALSE(noPath.ok);
    EXPECT_TRUE(system.IsLogOpen());
    EXPECT_TRUE(system.AppendLogRecord());
    EXPECT_TRUE(system.CloseLog());
    EXPECT_TRUE(errors.isEmpty());

    const FileResult missing = system.OpenLog(path);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.message.contains("ZelvanorLog_2008_4.zv4"));
    EXPECT_FALSE(system.IsLogOpen());
    EXPECT_TRUE(system.AppendLogRecord()); // nothing open: nothing to do
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(errors.size(), 1);

    system.SetLogFilePath(QString());
    EXPECT_FALSE(system.WriteLogHeader().ok);
}

TEST_F(LogFile, HeaderStartsOnItsOwnLine)
{
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("notes without a line end");
    }
    system.SetLogFilePath(path);
    ASSERT_TRUE(system.WriteLogHeader());
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 46);
    EXPECT_EQ(lines[1], "Measured data log file version 1.0");
}

TEST_F(LogFile, TornLastRecordIsCutAtOpenReportedAndKeptBeside)
{
    StartNewFile();
    const QByteArray header = ReadBytes(path);
    ASSERT_TRUE(system.OpenLog(path));
    ASSERT_TRUE(system.AppendLogRecord());
    ASSERT_TRUE(system.CloseLog());
    const QByteArray whole = ReadBytes(path);
    const QByteArray record = whole.mid(header.size());
    ASSERT_TRUE(record.startsWith("2008\r\n") && record.endsWith(kHyphens.toLatin1() + "\r\n"));
    auto afterLines = [&](int n) {
        qsizetype at = 0;
        for (int i = 0; i < n; ++i)
            at = record.indexOf('\n', at) + 1;
        return at;
    };
    QByteArray garbage(4096, 'x');
    for (qsizetype i = 100; i < garbage.size(); i += 100)
        garbage[i] = '\n';

    struct Case {
        const char *what;
        QByteArray tail; // what follows the last whole record
    };
    const Case cases[] = {
        {"inside a line", record.left(record.size() / 2)},
        {"after ten whole lines", record.left(afterLines(10))},
        {"all but the separator", record.left(afterLines(39))},
        {"the separator cut short", record.left(record.size() - 10)},
        {"4 KiB of garbage", garbage},
    };
    const QDir folder(dir.path());
    const QString tornPattern = QStringLiteral("ZelvanorLog_2008_4.zv4.torn-*");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(whole + c.tail);
        }
        MeasuredLogReader reader;
        ASSERT_TRUE(reader.Open(path));
        EXPECT_EQ(reader.RecordCount(), 1);
        EXPECT_EQ(reader.WholeRecordsEnd(), whole.size());
        reader.Close();

        const QStringList keptBefore = folder.entryList({tornPattern}, QDir::Files, QDir::Name);
        errors.clear();
        const FileResult opened = system.OpenLog(path);
        ASSERT_TRUE(opened.ok);
        EXPECT_EQ(ReadBytes(path), whole);
        // The removed bytes lie beside the log under a new name; earlier ones stay as they were.
        const QStringList kept = folder.entryList({tornPattern}, QDir::Files, QDir::Name);
        ASSERT_EQ(kept.size(), keptBefore.size() + 1);
        QString added;
        for (const QString &name : kept) {
            if (!keptBefore.contains(name))
                added = name;
        }
        EXPECT_TRUE(added.startsWith("ZelvanorLog_2008_4.zv4.torn-20080401-090500")) << added.toStdString();
        EXPECT_EQ(ReadBytes(folder.filePath(added)), c.tail);
        // Told to the caller and to the observer, with the byte count and both files.
        const QString message = QStringLiteral("Log file \"%1\" ended in %2 bytes that are no whole record (torn by "
                                               "a crash or power cut, or damaged); they were moved to \"%3\", and "
                                               "the log goes on after its last whole record.")
                                    .arg(QDir::toNativeSeparators(path))
                                    .arg(c.tail.size())
                                    .arg(QDir::toNativeSeparators(folder.filePath(added)));
        EXPECT_EQ(opened.message, message);
        EXPECT_EQ(errors, QStringList{message});
        ASSERT_TRUE(system.AppendLogRecord());
        ASSERT_TRUE(system.CloseLog());
        EXPECT_EQ(ReadBytes(path), whole + record);
    }
    // A header torn before its separator is no log to mend: it stays as it is.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.left(60));
    }
    ASSERT_TRUE(system.OpenLog(path));
    ASSERT_TRUE(system.CloseLog());
    EXPECT_EQ(ReadBytes(path), whole.left(60));
    MeasuredLogReader reader;
    EXPECT_FALSE(reader.Open(path).ok);

    // Found by fuzzing: a header with a channel line less than its counts say has its separator
    // where the interpreter still reads channel lines. It is no log to mend either: a cut after
    // that separator took away lines of the header and the interpreter could no longer open it.
    const qsizetype firstChannel = header.indexOf("\r\n\r\n", header.indexOf("W Values count")) + 4;
    const QByteArray lineShort =
        header.left(firstChannel) + header.mid(header.indexOf('\n', firstChannel) + 1) + record.left(record.size() / 2);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lineShort);
    }
    ASSERT_TRUE(reader.Open(path).ok);
    reader.Close();
    const qsizetype keptBefore = folder.entryList({tornPattern}, QDir::Files).size();
    ASSERT_TRUE(system.OpenLog(path));
    ASSERT_TRUE(system.CloseLog());
    EXPECT_EQ(ReadBytes(path), lineShort);
    EXPECT_EQ(folder.entryList({tornPattern}, QDir::Files).size(), keptBefore);
    EXPECT_TRUE(reader.Open(path).ok);
}

// A record is whole once its separator line is: only the line end is missing, and it is added.
TEST_F(LogFile, RecordEndingInItsSeparatorIsKept)
{
    StartNewFile();
    ASSERT_TRUE(system.OpenLog(path));
    ASSERT_TRUE(system.AppendLogRecord());
    ASSERT_TRUE(system.CloseLog());
    const QByteArray whole = ReadBytes(path);
    for (const qsizetype missing : {2, 1}) {
        SCOPED_TRACE(missing);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(whole.left(whole.size() - missing));
        }
        MeasuredLogReader reader;
        ASSERT_TRUE(reader.Open(path));
        EXPECT_EQ(reader.RecordCount(), 1);
        EXPECT_EQ(reader.WholeRecordsEnd(), reader.FileSize());
        reader.Close();

        errors.clear();
        const FileResult opened = system.OpenLog(path);
        ASSERT_TRUE(opened.ok);
        EXPECT_TRUE(opened.message.isEmpty()) << opened.message.toStdString();
        EXPECT_EQ(ReadBytes(path), whole);
        ASSERT_TRUE(system.AppendLogRecord());
        ASSERT_TRUE(system.CloseLog());
        ASSERT_TRUE(reader.Open(path));
        EXPECT_EQ(reader.RecordCount(), 2);
        EXPECT_EQ(reader.WholeRecordsEnd(), reader.FileSize());
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.torn-*"}).isEmpty());
    }
}

// A log receives only records of the shape its header declares: a record of another shape goes
// to the first file beside it that has that shape or does not exist yet.
TEST_F(LogFile, RecordOfAnotherShapeGoesToAFileOfItsOwn)
{
    QStringList moves;
    system.SetLogFileChangeObserver([&](const QString &to, const QString &message) { moves << to << message; });
    StartNewFile();
    const QString second = dir.filePath("ZelvanorLog_2008_4-2.zv4");
    const QString third = dir.filePath("ZelvanorLog_2008_4-3.zv4");
    {
        QFile other(second); // a log of another shape already has the first name
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("Measured data log file version 1.0\r\n\r\nServo count:\r\n7\r\n");
    }
    const QByteArray otherBytes = ReadBytes(second);
    ASSERT_TRUE(system.OpenLog(path));
    ASSERT_TRUE(system.AppendLogRecord());
    const QByteArray oneRecord = ReadBytes(path);

    system.AddSetValue();
    ASSERT_TRUE(system.AppendLogRecord());
    EXPECT_EQ(ReadBytes(path), oneRecord);
    EXPECT_EQ(ReadBytes(second), otherBytes);
    EXPECT_EQ(system.LogFilePath(), third);
    const QString message = QStringLiteral("The records no longer match the header of log file \"%1\" (power "
                                           "modules, room units, set values: 1, 1, 1 there, 1, 1, 2 now); they go "
                                           "on in log file \"%2\".")
                                .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(third));
    EXPECT_EQ(moves, QStringList({third, message}));

    // The first shape again goes back to its file; the second again goes on in its own.
    ASSERT_TRUE(system.DeleteSetValue(1));
    ASSERT_TRUE(system.AppendLogRecord());
    EXPECT_EQ(system.LogFilePath(), path);
    system.AddSetValue();
    ASSERT_TRUE(system.AppendLogRecord());
    EXPECT_EQ(system.LogFilePath(), third);
    ASSERT_TRUE(system.CloseLog());
    EXPECT_EQ(moves.size(), 6);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.SetValueCount(), 1);
    EXPECT_EQ(reader.RecordCount(), 2);
    EXPECT_EQ(reader.WholeRecordsEnd(), reader.FileSize());
    ASSERT_TRUE(reader.Open(third));
    EXPECT_EQ(reader.SetValueCount(), 2);
    EXPECT_EQ(reader.ChannelLine(33), "Default W Value");
    EXPECT_EQ(reader.RecordCount(), 2);
    EXPECT_EQ(reader.WholeRecordsEnd(), reader.FileSize());
}

// A file left empty (made, then the program stopped before its header) takes the header
// of its first record.
TEST_F(LogFile, EmptyLogTakesAHeaderBeforeItsFirstRecord)
{
    ASSERT_TRUE(system.CreateLogFile(path));
    ASSERT_TRUE(system.OpenLog(path));
    ASSERT_TRUE(system.AppendLogRecord());
    ASSERT_TRUE(system.CloseLog());
    EXPECT_EQ(system.LogFilePath(), path);
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.ChannelLineCount(), 33);
    EXPECT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(reader.WholeRecordsEnd(), reader.FileSize());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"ZelvanorLog_2008_4.zv4"});
}

// The header is what a Windows installation reads: Windows-1250 while the names fit it.
TEST_F(LogFile, HeaderIsWindows1250UnlessANameNeedsUtf8)
{
    StoreValues();
    system.WriteSetValue(0, QStringLiteral("Výstupní voda"), 21.5, 18);
    StartNewFile();
    EXPECT_TRUE(ReadBytes(path).contains("V\xFDstupn\xED voda\r\n"));
    system.WriteSetValue(0, QStringLiteral("Výstupní voda ①"), 21.5, 18);
    StartNewFile();
    EXPECT_TRUE(ReadBytes(path).contains(QStringLiteral("Výstupní voda ①\r\n").toUtf8()));
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.ChannelLine(31), QStringLiteral("Výstupní voda ①"));
}

TEST_F(LogFile, SeparatorSearchFindsWholeRecords)
{
    const QByteArray sep(54, '-');
    struct Case {
        QByteArray bytes;
        qint64 end;
    };
    const Case cases[] = {
        {"a\r\n" + sep + "\r\n", 3 + 54 + 2},
        {"a\r\n" + sep + "\r\n1\r\n2", 3 + 54 + 2},
        {"a\n" + sep + "\n", 2 + 54 + 1},
        {"a\r\n" + sep + "-\r\nx", -1},                           // 55 hyphens is another line
        {"a\r\nx" + sep + "\r\n", -1},                            // not a line of its own
        {"a\r\n" + sep + "\r\nb\r\n" + sep, 3 + 54 + 2 + 3 + 54}, // only the line end is missing
        {"a\r\n" + sep + "\r", 3 + 54 + 1},
        {"a\r\n" + sep.left(50), -1},
        {"a\r\n" + sep + "\r\nb\r\n" + sep + "\r\n", 3 + 54 + 2 + 3 + 54 + 2},
        {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MeasuredLog::WholeRecordsEnd(c.bytes.constData(), c.bytes.size()), c.end) << c.bytes.constData();
}

TEST_F(LogFile, ReadersOfTheModelDoNotWaitForARecordBeingWritten)
{
    using namespace std::chrono_literals;
    StoreValues();
    StartNewFile();
    ASSERT_TRUE(system.OpenLog(path));
    // The write hook holds the append at its write until the test lets it go on.
    std::promise<void> atTheWrite;
    std::promise<void> letItWrite;
    std::shared_future<void> released = letItWrite.get_future().share();
    system.SetLogWriteHook([&atTheWrite, released] {
        atTheWrite.set_value();
        released.wait();
    });
    std::thread cycle([this] { EXPECT_TRUE(system.AppendLogRecord()); });
    const bool held = atTheWrite.get_future().wait_for(60s) == std::future_status::ready;
    bool readWhileWriting = false;
    if (held) {
        // A window redraw: takes the model lock and reads.
        auto reader = std::async(std::launch::async, [this] {
            auto lock = system.ModelLock();
            bool found = false;
            return system.ChannelValue(5 * 32 + 1, 0, found);
        });
        readWhileWriting = reader.wait_for(60s) == std::future_status::ready;
        letItWrite.set_value();
    } else {
        letItWrite.set_value();
    }
    cycle.join();
    system.SetLogWriteHook({});
    ASSERT_TRUE(held) << "the append never reached its write";
    EXPECT_TRUE(readWhileWriting) << "a reader of the model waited for the log's write";
    ASSERT_TRUE(system.CloseLog());
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path).ok);
    EXPECT_EQ(reader.RecordCount(), 1); // the record held back reached the disk
}

TEST_F(LogFile, AppendsAndClosesFromTwoThreads)
{
    StartNewFile();
    system.SetLogErrorObserver({});
    ASSERT_TRUE(system.OpenLog(path));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<int> appends{0};
    std::thread cycle([&] {
        for (int i = 0; i < 200; ++i) {
            {
                auto lock = system.ModelLock();
                system.PowerModuleAt(0)->MoveOn();
            }
            if (!system.AppendLogRecord())
                failures.fetch_add(1);
            appends.fetch_add(1);
        }
        done = true;
    });
    int reopenings = 0;
    while (!done) {
        ASSERT_TRUE(system.CloseLog());
        ASSERT_TRUE(system.OpenLog(path));
        ++reopenings;
        // The lock favours no thread: wait until an append that began after the open is
        // done (the second from now), so that records meet an open log as well as a closed one.
        const int seen = appends.load();
        while (!done && appends.load() < seen + 2)
            std::this_thread::yield();
    }
    cycle.join();
    ASSERT_TRUE(system.CloseLog());
    EXPECT_EQ(failures, 0);
    EXPECT_GT(reopenings, 0);
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_GT(reader.RecordCount(), 0);
    EXPECT_LE(reader.RecordCount(), 200);
    EXPECT_EQ(reader.WholeRecordsEnd(), reader.FileSize());
}

TEST(LogFolder, EnsureDirectoryForCreatesTheFolder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("LogData/2008/ZelvanorLog_2008_4.zv4");
    ASSERT_TRUE(EnsureDirectoryFor(file));
    EXPECT_TRUE(QFileInfo(file).absoluteDir().exists());
    EXPECT_TRUE(EnsureDirectoryFor(file)); // already there
    {
        QFile blocker(dir.filePath("plain"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const FileResult blocked = EnsureDirectoryFor(dir.filePath("plain/LogData/x.zv4"));
    EXPECT_FALSE(blocked.ok);
    EXPECT_TRUE(blocked.message.contains("plain"));
}

// A size limit (or a full disk) fails every record the same way: the operator hears of it
// once, and again when it fails anew after a record was saved.
TEST_F(LogFile, ARecordThatCannotBeWrittenIsToldOnceUntilOneIsSaved)
{
    StartNewFile();
    ASSERT_TRUE(system.OpenLog(path));
    ASSERT_TRUE(system.AppendLogRecord());
    const auto size = QFileInfo(path).size();
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    auto limit = [&](rlim_t bytes) {
        struct rlimit l = old;
        l.rlim_cur = bytes;
        return ::setrlimit(RLIMIT_FSIZE, &l) == 0;
    };
    ASSERT_TRUE(limit(static_cast<rlim_t>(size) + 10));
    const bool firstFails = !system.AppendLogRecord();
    const bool secondFails = !system.AppendLogRecord();
    limit(old.rlim_cur);
    const bool savedAgain = static_cast<bool>(system.AppendLogRecord());
    limit(static_cast<rlim_t>(QFileInfo(path).size()) + 10);
    const bool failsAnew = !system.AppendLogRecord();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(system.CloseLog());

    EXPECT_TRUE(firstFails && secondFails && savedAgain && failsAnew);
    ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains("File too large")) << errors[0].toStdString();
    EXPECT_EQ(errors[1], errors[0]);
    MeasuredLogReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.RecordCount(), 2);
    EXPECT_EQ(reader.WholeRecordsEnd(), reader.FileSize());
}
