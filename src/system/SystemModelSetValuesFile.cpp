// The set values file: the set-value table with its control channels, by line position.
#include "system/SystemModel.h"

#include "common/NumberText.h"
#include "common/TextFile.h"

#include <cstdint>

namespace zelvanor {

namespace {

const QString kWValuesTitle = QStringLiteral("W Values");
// A file starts with the title, the count and an empty line, so the first entry begins at index 3.
// Each entry then takes six lines: channel, invert flag, the value's own lines and a closing empty
// line.
constexpr int kFirstEntryLine = 3;
constexpr int kEntryLines = 6;
// Lines of an entry that loading reads (the closing empty line is not read).
constexpr int kEntryLinesRead = 5;
constexpr std::int64_t kMaxWValues = 65535;

} // namespace

FileResult SystemModel::SaveSetValues(const QString &path) const
{
    // The file is built from a copy of the table, not from the live entries.
    const std::vector<SetValueEntry> entries = CopySetValues();
    const QChar separator = DefaultDecimalSeparator();
    QStringList lines;
    lines.reserve(kFirstEntryLine + kEntryLines * static_cast<qsizetype>(entries.size()));
    // These three lines fill the positions before kFirstEntryLine, which loading reads by index.
    lines << kWValuesTitle << QString::number(entries.size()) << QString();
    for (const auto &entry : entries) {
        lines << QString::number(entry.controlChannel)
              << QString(entry.invert ? QStringLiteral("1") : QStringLiteral("0"));
        // The value writes with the default decimal separator, so the file follows the locale the
        // program runs in.
        entry.value.SaveTo(lines, separator);
        lines << QString();
    }
    // The lines are written with WriteTextLinesAtomic, and its failure message is passed on
    // unchanged.
    const TextWriteResult written = WriteTextLinesAtomic(path, lines);
    return written.ok ? FileResult::Success() : FileResult::Failure(written.message);
}

FileResult SystemModel::LoadSetValues(const QString &path)
{
    const TextReadResult file = ReadTextLines(path);
    if (!file.ok)
        return FileResult::Failure(file.message);
    const QStringList &lines = file.lines;
    const std::int64_t count = IntOr(lines.value(1), 1);
    // A table of no set values is never saved by the program (the window keeps the last one),
    // so a 0 here is far more likely damage than intent.
    if (count == 0)
        return FileResult::Failure(QStringLiteral("%1, line 2: a set value count of 0 is taken for a damaged file "
                                                  "(the set values window always keeps one); "
                                                  "the set values were not changed")
                                       .arg(path));
    if (count < 1 || count > kMaxWValues)
        return FileResult::Failure(QStringLiteral("%1, line 2: set value count %2 is not between 1 and %3; "
                                                  "the set values were not changed")
                                       .arg(path)
                                       .arg(count)
                                       .arg(kMaxWValues));
    // The last entry's closing empty line is not required. For example, count 2 needs 3 + 6 × 1 +
    // 5 = 14 lines.
    const std::int64_t needed = kFirstEntryLine + kEntryLines * (count - 1) + kEntryLinesRead;
    if (lines.size() < needed)
        return FileResult::Failure(QStringLiteral("%1: %2 set values need %3 lines, the file has %4; "
                                                  "the set values were not changed")
                                       .arg(path)
                                       .arg(count)
                                       .arg(needed)
                                       .arg(lines.size()));

    // Every failure return comes before this point, so a refused file leaves the current table
    // untouched.
    std::vector<SetValueEntry> entries(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int first = kFirstEntryLine + kEntryLines * static_cast<int>(i);
        // A channel line that is not a number reads as 0, and the value is cut to 16 bits.
        entries[i].controlChannel = static_cast<std::uint16_t>(IntOr(lines[first], 0));
        entries[i].invert = IntOr(lines[first + 1], 0) != 0;
        // The value reads its own lines starting two lines into the entry, after the channel and
        // invert lines.
        entries[i].value.LoadFrom(lines, first + 2);
    }
    ReplaceSetValues(std::move(entries));
    return FileResult::Success();
}

} // namespace zelvanor
