/*
 * Parses the arguments of the log export command and checks all of them before any file is
 * touched. It then opens the measured-data log and turns the requested channel addresses into
 * rows, loading the system table only when a module address needs it. The CSV is streamed to
 * standard output or to a file. Option problems are gathered and reported together with exit 2,
 * while a log, table or write that fails gives 1. Progress goes to standard error only on a
 * terminal, and skipped records are counted after a successful export.
 */
#include "app/LogCommand.h"

#include "settings/SettingsFile.h"
#include "system/LogChannelRow.h"
#include "system/LogCsvExport.h"
#include "system/MeasuredLogReader.h"
#include "system/SystemModel.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace zelvanor {

namespace {

enum Exit { kOk = 0, kFailed = 1, kBadUse = 2 };

QTextStream &err()
{
    // A function-local static stream over standard error, built on first use and shared by every
    // message of the command.
    static QTextStream s(stderr);
    return s;
}

// Prints each problem on its own prefixed line, then one pointer to the help, and returns 2.
int BadUse(const QStringList &problems)
{
    for (const QString &p : problems)
        err() << "zelvanor log: " << p << '\n';
    err() << "(see zelvanor log --help)\n";
    err().flush();
    return kBadUse;
}

// "2008-04-01" is the whole day, "2008-04-01T09:05" (or with a space) that minute. For --from
// the first moment counts, for --to the moment after the last one.
std::optional<QDateTime> ParseMoment(const QString &text, bool end)
{
    const QString t = text.trimmed();
    // Qt reads the date of "2008-04-01T09:05" as a date too: a day is ten characters.
    const QDate day = t.size() == 10 ? QDate::fromString(t, Qt::ISODate) : QDate();
    // For --to the day after is taken at midnight, so "--to 2008-04-01" keeps records up to, but
    // not at, 2008-04-02 00:00.
    if (day.isValid())
        return QDateTime(end ? day.addDays(1) : day, QTime(0, 0));
    // The space form is accepted by turning it into the ISO "T" form, so "2008-04-01 09:05" parses
    // like "2008-04-01T09:05".
    QDateTime moment = QDateTime::fromString(QString(t).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODate);
    if (!moment.isValid())
        return std::nullopt;
    // Seconds and milliseconds are dropped, so the result is a whole minute. "--to
    // 2008-04-01T09:05:30" becomes 09:05 and then, with 60 seconds added, 09:06.
    moment.setTime(QTime(moment.time().hour(), moment.time().minute()));
    return end ? moment.addSecs(60) : moment;
}

// The system table that tells module channel addresses: --table, else the default of the
// settings file in --dir.
QString TablePath(const QCommandLineParser &args)
{
    if (args.isSet("table"))
        return args.value("table");
    // The --dir value defaults to ".", resolved here to an absolute path. An empty value read from
    // the settings means no default table, which the caller reports.
    const SettingsFile settings(SettingsFile::PathIn(QDir(args.value("dir")).absolutePath()));
    return settings.ReadString(QStringLiteral("Options"), QStringLiteral("SystemConfigFile"), QString());
}

} // namespace

int RunLogCommand(const QStringList &arguments)
{
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral(
        "Measured-data logs from a terminal.\n"
        "  zelvanor log export FILE [--from DATE] [--to DATE] [--channel ADDRESS]... [--output PATH]\n"
        "Writes the records of the log FILE as CSV (a date-time column, one column per channel). DATE is\n"
        "YYYY-MM-DD or YYYY-MM-DDTHH:MM, both ends included. Without --channel every named channel is\n"
        "written. A module channel address is found through the system table (--table, or the default\n"
        "system table of the settings file in --dir); set values (64100 and up) need none."));
    args.addHelpOption();
    args.addPositionalArgument(QStringLiteral("export"), QStringLiteral("The command: export."));
    args.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The measured-data log (.zv4)."));
    args.addOption({QStringLiteral("from"), QStringLiteral("First date or minute to write."), QStringLiteral("DATE")});
    args.addOption({QStringLiteral("to"), QStringLiteral("Last date or minute to write."), QStringLiteral("DATE")});
    args.addOption({QStringLiteral("channel"), QStringLiteral("A channel address to write (repeatable)."),
                    QStringLiteral("ADDRESS")});
    args.addOption(
        {QStringLiteral("output"), QStringLiteral("The CSV file (default: standard output)."), QStringLiteral("PATH")});
    args.addOption({QStringLiteral("table"), QStringLiteral("System table (.zv1) for module channel addresses."),
                    QStringLiteral("FILE")});
    args.addOption({QStringLiteral("dir"), QStringLiteral("Program directory with Zelvanor.ini (default: current)."),
                    QStringLiteral("DIR"), QStringLiteral(".")});
    // A parse error, such as an unknown option or a missing option value, is reported through
    // BadUse with exit 2.
    if (!args.parse(arguments))
        return BadUse({args.errorText()});
    if (args.isSet("help")) {
        QTextStream(stdout) << args.helpText();
        return kOk;
    }
    const QStringList positional = args.positionalArguments();
    // The caller has already removed the "log" word, so the first positional argument is the
    // command and "export" is the only one accepted.
    if (positional.isEmpty() || positional[0] != QLatin1String("export"))
        return BadUse({QStringLiteral("the command is \"export\"")});
    if (positional.size() != 2)
        return BadUse({QStringLiteral("export needs exactly one log FILE")});

    // Problems from --from, --to and every --channel are gathered so that one run reports all of
    // them.
    QStringList problems;
    LogCsvSelection selection;
    if (args.isSet("from")) {
        selection.from = ParseMoment(args.value("from"), false);
        if (!selection.from)
            problems
                << QStringLiteral("--from needs YYYY-MM-DD or YYYY-MM-DDTHH:MM, got \"%1\"").arg(args.value("from"));
    }
    if (args.isSet("to")) {
        selection.until = ParseMoment(args.value("to"), true);
        if (!selection.until)
            problems << QStringLiteral("--to needs YYYY-MM-DD or YYYY-MM-DDTHH:MM, got \"%1\"").arg(args.value("to"));
    }
    std::vector<std::uint16_t> addresses;
    for (const QString &text : args.values("channel")) {
        bool ok = false;
        const uint address = text.toUInt(&ok);
        // A bad address is still pushed, cut to 16 bits, but the check on problems below returns
        // before any address is used.
        if (!ok || address > 65535)
            problems << QStringLiteral("--channel needs a channel address 0..65535, got \"%1\"").arg(text);
        addresses.push_back(static_cast<std::uint16_t>(address));
    }
    if (!problems.isEmpty())
        return BadUse(problems);

    const QString &logPath = positional[1];
    MeasuredLogReader reader;
    if (const FileResult opened = reader.Open(logPath); !opened) {
        err() << "zelvanor log: " << opened.message << '\n';
        return kFailed;
    }
    // Without --channel, every named channel of the log is written.
    if (addresses.empty()) {
        selection.rows = NamedChannelRows(reader);
    } else {
        std::unique_ptr<SystemModel> table;
        // Only an address below kFirstSetValueAddress needs the system table. When all addresses
        // are at or above it, no table is loaded and table stays null.
        const bool needTable =
            std::any_of(addresses.begin(), addresses.end(), [](std::uint16_t a) { return a < kFirstSetValueAddress; });
        if (needTable) {
            const QString path = TablePath(args);
            if (path.isEmpty())
                return BadUse({QStringLiteral("module channel addresses need the system table: give --table FILE "
                                              "(no default system table in the settings of \"%1\")")
                                   .arg(QDir::toNativeSeparators(QDir(args.value("dir")).absolutePath()))});
            table = std::make_unique<SystemModel>();
            if (const FileResult loaded = table->LoadTable(path); !loaded) {
                err() << "zelvanor log: " << loaded.message << '\n';
                return kFailed;
            }
        }
        // Each address is resolved with the log's counts of power modules, room units and set
        // values, and with the table or null. A failed row is pushed as well, but the problems
        // check returns before the export.
        for (const std::uint16_t address : addresses) {
            const LogChannelRowResult row = LogChannelRow(address, reader.PowerModuleCount(), reader.RoomUnitCount(),
                                                          reader.SetValueCount(), table.get());
            if (!row.ok)
                problems << row.message;
            selection.rows.push_back(row.row);
        }
        if (!problems.isEmpty())
            return BadUse(problems);
    }

    // Progress on a terminal only: a script reading the CSV gets no noise.
    const bool showProgress = ::isatty(STDERR_FILENO) != 0;
    // Starting at -1 makes the first call print, even at 0 %.
    int shown = -1;
    const LogCsvProgress progress = [&](qsizetype done, qsizetype total) {
        // An empty total counts as 100 %, which avoids dividing by zero. For example, 250 of 1000
        // done gives 25, and the line is rewritten in place with "\r" only when this whole percent
        // changes.
        const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        if (showProgress && percent != shown) {
            shown = percent;
            err() << "\rExporting: " << percent << " %";
            err().flush();
        }
        // Always returns true, so the export is never cancelled from here.
        return true;
    };
    LogCsvResult result;
    const QString output = args.value("output");
    // No --output, or "-", writes to standard output.
    if (output.isEmpty() || output == QLatin1String("-")) {
        QFile out;
        // Standard output is wrapped in a QFile so that the same writer serves both destinations.
        if (!out.open(stdout, QIODevice::WriteOnly)) {
            err() << "zelvanor log: cannot write to standard output: " << out.errorString() << '\n';
            return kFailed;
        }
        result = WriteLogCsv(reader, selection, out, QStringLiteral("standard output"), progress);
        // Flushed before returning so that buffered CSV reaches standard output.
        out.flush();
    } else {
        result = ExportLogCsv(reader, selection, output, progress);
    }
    // Ends the progress line that the "\r" updates kept rewriting.
    if (showProgress)
        err() << '\n';
    if (!result.ok) {
        err() << "zelvanor log: " << result.message << '\n';
        return kFailed;
    }
    // Skipped records are reported as a note after a successful export, and the exit status stays
    // 0.
    if (reader.SkippedRecordCount() > 0)
        err() << "zelvanor log: " << reader.SkippedRecordCount()
              << " record(s) skipped: not of the header's shape or without a date\n";
    err().flush();
    return kOk;
}

} // namespace zelvanor
