// The measured-data log (.zv4): the interpreter's reader with its record index, and the
// mending of a log's torn end before records are appended. Must hold:
// - the index agrees with a plain reading of the file line by line: the header's counts,
//   the records that follow it whole (d + 7 lines ending in the separator; the last one may
//   lack only its line end), every line of every record, where the whole records end;
// - opening the log for appending loses nothing: the log and the tail moved beside it hold
//   every byte of the file, and the reader sees the same records afterwards;
// - a record appended after the last whole one is the next record the reader sees.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "common/NumberText.h"
#include "common/TextFile.h"
#include "system/MeasuredLog.h"
#include "system/MeasuredLogReader.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

namespace zelvanor::fuzz {

namespace {

const QByteArray kSeparator(54, '-');

// The file as lines, the slow and obvious way.
struct PlainLog {
    QByteArray bytes;
    std::vector<qsizetype> starts; // of every line ended by LF
    std::vector<qsizetype> ends;   // where its LF is

    explicit PlainLog(QByteArray b) : bytes(std::move(b))
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                starts.push_back(start);
                ends.push_back(i);
                start = i + 1;
            }
        }
    }
    qsizetype Complete() const { return static_cast<qsizetype>(ends.size()); }
    // Line k; k == Complete() is what follows the last LF, a last line without its end.
    QByteArray Line(qsizetype k) const
    {
        QByteArray line = k < Complete() ? bytes.mid(starts[k], ends[k] - starts[k]) : bytes.mid(Start(k));
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    }
    // Where line k starts: after the LF of line k - 1; the end of the bytes beyond that.
    qsizetype Start(qsizetype k) const
    {
        if (k == 0)
            return 0;
        return k <= Complete() ? ends[k - 1] + 1 : bytes.size();
    }
};

struct Expected {
    bool opens = false;
    int s = 0, r = 0, w = 0;
    qint64 d = 0;
    std::vector<qsizetype> records; // first line of each
    qsizetype skipped = 0;
    qint64 wholeEnd = 0;
};

// A line of plain digits with an optional minus sign, as the log writes dates.
bool PlainInt(const QByteArray &line, int &out)
{
    const auto res = std::from_chars(line.constData(), line.constData() + line.size(), out);
    return res.ec == std::errc{} && res.ptr == line.constData() + line.size();
}

bool StartsWithDate(const PlainLog &log, qint64 first)
{
    int parts[5] = {};
    for (int i = 0; i < 5; ++i) {
        if (first + i >= log.Complete() || !PlainInt(log.Line(first + i), parts[i]))
            return false;
    }
    return QDate(parts[0], parts[1], parts[2]).isValid() && QTime(parts[3], parts[4]).isValid();
}

// Records follow the header d + 7 lines each, ended by the separator; a stretch up to a
// separator elsewhere, or a record without a date, is skipped; an unfinished end is left.
Expected Expect(const PlainLog &log)
{
    Expected e;
    if (log.Complete() < 10)
        return e;
    int *counts[] = {&e.s, &e.r, &e.w};
    for (int i = 0; i < 3; ++i)
        *counts[i] = static_cast<int>(std::clamp<std::int64_t>(IntOr(DecodeText(log.Line(3 * i + 3)), 0), 0, 65535));
    e.d = 22LL * e.s + 9LL * e.r + 2LL * e.w;
    if (log.Complete() < 12 + e.d)
        return e;
    e.opens = true;
    const qint64 n = e.d + 7;
    const QByteArray unended = log.bytes.mid(log.Start(log.Complete()));
    const bool endsInSeparator = unended == kSeparator || unended == kSeparator + '\r';
    qint64 line = 12 + e.d;
    e.wholeEnd = log.Start(line);
    auto take = [&](qint64 first) {
        if (StartsWithDate(log, first))
            e.records.push_back(first);
        else
            ++e.skipped;
    };
    while (e.wholeEnd < log.bytes.size()) {
        if (line + n <= log.Complete() && log.Line(line + n - 1) == kSeparator) {
            take(line);
            line += n;
            e.wholeEnd = log.Start(line);
            continue;
        }
        if (line + n - 1 == log.Complete() && endsInSeparator) {
            take(line);
            e.wholeEnd = log.bytes.size();
            break;
        }
        qint64 k = line;
        while (k < log.Complete() && log.Line(k) != kSeparator)
            ++k;
        if (k < log.Complete()) {
            ++e.skipped;
            line = k + 1;
            e.wholeEnd = log.Start(line);
        } else if (unended == kSeparator) {
            ++e.skipped;
            e.wholeEnd = log.bytes.size();
            break;
        } else {
            break;
        }
    }
    return e;
}

void CheckIndex(const MeasuredLogReader &reader, const PlainLog &log, const Expected &e)
{
    FUZZ_CHECK(reader.PowerModuleCount() == e.s && reader.RoomUnitCount() == e.r && reader.SetValueCount() == e.w);
    FUZZ_CHECK(reader.ChannelLineCount() == e.d);
    FUZZ_CHECK_MSG(reader.RecordCount() == static_cast<qsizetype>(e.records.size()),
                   QStringLiteral("%1 records indexed, %2 expected").arg(reader.RecordCount()).arg(e.records.size()));
    FUZZ_CHECK(reader.SkippedRecordCount() == e.skipped);
    FUZZ_CHECK_MSG(
        reader.WholeRecordsEnd() == e.wholeEnd,
        QStringLiteral("whole records end at %1, %2 expected").arg(reader.WholeRecordsEnd()).arg(e.wholeEnd));
    const int rows = static_cast<int>(std::min<qint64>(e.d, 64));
    for (int row = 0; row < rows; ++row)
        FUZZ_CHECK(reader.ChannelLine(row) == DecodeText(log.Line(11 + row)));
    const qsizetype shown = std::min<qsizetype>(reader.RecordCount(), 16);
    for (qsizetype k = 0; k < shown; ++k) {
        const qsizetype first = e.records[static_cast<std::size_t>(k)];
        for (int j = 0; j < std::min<qint64>(e.d + 7, 80); ++j) {
            const QString expected = first + j <= log.Complete() ? DecodeText(log.Line(first + j)) : QString();
            FUZZ_CHECK_MSG(reader.RecordLine(k, j) == expected,
                           QStringLiteral("record %1 (line %2), line %3: \"%4\", \"%5\" expected")
                               .arg(k)
                               .arg(first)
                               .arg(j)
                               .arg(reader.RecordLine(k, j), expected));
        }
        bool found = false;
        reader.Value(k, 0, found);
        reader.RecordTime(k);
    }
    FUZZ_CHECK(reader.RecordLine(reader.RecordCount(), 0).isEmpty() && reader.RecordLine(-1, 0).isEmpty());
}

// A record of the reader's shape with the values all 0, as the program appends one.
QByteArray Record(qint64 d)
{
    QByteArray r = "2024\r\n2\r\n29\r\n23\r\n59\r\n\r\n";
    for (qint64 i = 0; i < d; ++i)
        r += "0\r\n";
    return r + kSeparator + "\r\n";
}

// The bytes the mending moved beside the log; the file that kept them is removed.
QByteArray TakeTail(const MeasuredLog &log)
{
    if (log.KeptTailPath().isEmpty())
        return {};
    QByteArray tail = ReadBytes(log.KeptTailPath());
    QFile::remove(log.KeptTailPath());
    return tail;
}

} // namespace

int FuzzLogReader(const std::uint8_t *data, std::size_t size)
{
    const QString path = ScratchPath(QStringLiteral("ZelvanorLog_2024_2.zv4"));
    const QByteArray original = Bytes(data, size);
    WriteBytes(path, original);

    const PlainLog plain(original);
    const Expected expected = Expect(plain);
    MeasuredLogReader reader;
    const FileResult opened = reader.Open(path);
    FUZZ_CHECK_MSG(opened.ok == expected.opens, opened.message);
    if (opened.ok)
        CheckIndex(reader, plain, expected);
    reader.Close();

    MeasuredLog log;
    const FileResult mended = log.Open(path, QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    FUZZ_CHECK_MSG(mended.ok, mended.message);
    const QByteArray kept = ReadBytes(path);
    const QByteArray tail = TakeTail(log);
    FUZZ_CHECK(tail.size() == log.CutBytes());
    // Only a line end may have been added, to a last separator that lacked it.
    FUZZ_CHECK(kept + tail == original || (tail.isEmpty() && (kept == original + "\r\n" || kept == original + "\n")));
    if (!expected.opens)
        return 0;
    FUZZ_CHECK(reader.Open(path).ok);
    FUZZ_CHECK(reader.RecordCount() == static_cast<qsizetype>(expected.records.size()));
    // The program appends only to a log whose header it reads as a shape (any other goes to a
    // new file), so only such a log must take the next record whole.
    if (reader.WholeRecordsEnd() != kept.size() || expected.d > 2000 || !log.Shape())
        return 0;
    // The reader took everything that was kept: the next record appended is its next record.
    FUZZ_CHECK(log.Append(Record(expected.d)).ok);
    FUZZ_CHECK(log.Close().ok);
    FUZZ_CHECK(reader.Open(path).ok);
    FUZZ_CHECK_MSG(reader.RecordCount() == static_cast<qsizetype>(expected.records.size()) + 1,
                   QStringLiteral("after an append: %1 records, %2 before")
                       .arg(reader.RecordCount())
                       .arg(expected.records.size()));
    FUZZ_CHECK(reader.RecordTime(reader.RecordCount() - 1) == QDateTime(QDate(2024, 2, 29), QTime(23, 59)));
    return 0;
}

} // namespace zelvanor::fuzz
