#include "system/MeasuredLogReader.h"

#include "common/NumberText.h"
#include "common/TextFile.h"

#include <QDate>
#include <QDir>
#include <QTime>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvanor {

namespace {

constexpr int kHeaderCountLines[] = {3, 6, 9};
constexpr int kFirstChannelLine = 11;

#if defined(__SSE2__)
// Line ends in 64 bytes, one bit each, in byte order.
std::uint64_t LineEndMask(const char *p)
{
    const __m128i lf = _mm_set1_epi8('\n');
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))))
                << (16 * i);
    }
    return mask;
}
#else
std::uint64_t LineEndMask(const char *p)
{
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        mask |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    return mask;
}
#endif

// The byte after the count-th line end from p, or nullptr when the data ends before it.
// Lines are a few bytes long, so whole 64-byte blocks are counted at once.
const char *SkipLines(const char *p, const char *end, qint64 count)
{
    while (count > 0 && end - p >= 64) {
        std::uint64_t mask = LineEndMask(p);
        const int n = std::popcount(mask);
        if (n < count) {
            count -= n;
            p += 64;
            continue;
        }
        for (; count > 1; --count)
            mask &= mask - 1; // drop the lowest line end
        return p + std::countr_zero(mask) + 1;
    }
    for (; count > 0; ++p) {
        if (p == end)
            return nullptr;
        if (*p == '\n')
            --count;
    }
    return p;
}

constexpr std::size_t kSeparatorLength = 54;

bool IsSeparator(const char *p)
{
    return std::all_of(p, p + kSeparatorLength, [](char c) { return c == '-'; });
}

// True when the line that ends at `after` (the byte after its LF) is the separator line.
bool SeparatorEndsAt(const char *begin, const char *after)
{
    const char *e = after - 1;
    if (e > begin && e[-1] == '\r')
        --e;
    return e - begin > static_cast<qint64>(kSeparatorLength) && e[-static_cast<qint64>(kSeparatorLength) - 1] == '\n' &&
           IsSeparator(e - kSeparatorLength);
}

// True when [p, end) is a last line that is the separator without its line end (or its LF).
bool IsSeparatorWithoutLineEnd(const char *p, const char *end)
{
    const qint64 n = end - p;
    return (n == static_cast<qint64>(kSeparatorLength) ||
            (n == static_cast<qint64>(kSeparatorLength) + 1 && end[-1] == '\r')) &&
           IsSeparator(p);
}

// The byte after the next separator line from p (its line end included, or the end of the
// data for a separator that lacks it), or nullptr when no separator line follows.
const char *NextSeparatorEnd(const char *p, const char *end)
{
    while (p < end) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char *lineEnd = lf ? lf : end;
        const char *e = lineEnd > p && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
        if (e - p == static_cast<qint64>(kSeparatorLength) && IsSeparator(p))
            return lf ? lf + 1 : (lineEnd == end && e == end ? end : nullptr);
        if (!lf)
            return nullptr;
        p = lf + 1;
    }
    return nullptr;
}

// A line of plain digits with an optional minus sign, as the log writes its counts and dates.
bool ParseLineInt(const char *p, const char *end, int &out)
{
    const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char *e = lf ? lf : end;
    if (e > p && e[-1] == '\r')
        --e;
    const auto res = std::from_chars(p, e, out);
    return res.ec == std::errc{} && res.ptr == e;
}

// True when the first five lines of the record at p make a date and a time.
bool HasDateAndTime(const char *p, const char *end)
{
    int parts[5] = {};
    for (int &part : parts) {
        if (!p || !ParseLineInt(p, end, part))
            return false;
        p = SkipLines(p, end, 1);
    }
    return QDate(parts[0], parts[1], parts[2]).isValid() && QTime(parts[3], parts[4]).isValid();
}

// A value line: the plain decimal text the log writes is read here directly; anything else
// goes the general way, with the same result.
bool ParseValue(const char *p, const char *e, double &out)
{
    char buffer[40];
    const qint64 n = e - p;
    bool plain = n > 0 && n < static_cast<qint64>(sizeof buffer);
    int digitsBefore = 0, digitsAfter = 0, separators = 0;
    for (qint64 i = 0; plain && i < n; ++i) {
        const char c = p[i];
        if (c >= '0' && c <= '9') {
            (separators ? digitsAfter : digitsBefore) += 1;
            buffer[i] = c;
        } else if ((c == '.' || c == ',') && separators == 0) {
            separators = 1;
            buffer[i] = '.';
        } else if (c == '-' && i == 0) {
            buffer[i] = c;
        } else {
            plain = false;
        }
    }
    if (plain && digitsBefore > 0 && (separators == 0 || digitsAfter > 0)) {
        const auto res = std::from_chars(buffer, buffer + n, out);
        return res.ec == std::errc{} && res.ptr == buffer + n;
    }
    return ParseReal(DecodeText(QByteArray::fromRawData(p, static_cast<qsizetype>(n))), out);
}

// The start of the memory page that holds byte `offset` of a map (maps start on a page).
qint64 PageFloor(qint64 offset)
{
#if defined(Q_OS_LINUX)
    static const qint64 page = ::sysconf(_SC_PAGESIZE);
    return offset / page * page;
#else
    return offset;
#endif
}

std::uint64_t FileIdOf(const QFile &file)
{
#if defined(Q_OS_UNIX)
    struct stat st {};
    if (::fstat(file.handle(), &st) == 0)
        return (static_cast<std::uint64_t>(st.st_dev) << 40) ^ static_cast<std::uint64_t>(st.st_ino);
#else
    Q_UNUSED(file);
#endif
    return 0;
}

} // namespace

MeasuredLogReader::~MeasuredLogReader()
{
    Close();
}

void MeasuredLogReader::Release()
{
    if (data_)
        file_.unmap(reinterpret_cast<uchar *>(const_cast<char *>(data_)));
    file_.close();
    data_ = nullptr;
}

void MeasuredLogReader::Close()
{
    Release();
    path_.clear();
    size_ = 0;
    s_ = r_ = w_ = d_ = 0;
    headerStart_ = wholeEnd_ = 0;
    recordStarts_.clear();
    skipped_ = 0;
    lastLacksLineEnd_ = false;
    headerBytes_.clear();
    fileId_ = 0;
}

FileResult MeasuredLogReader::map(const QString &native)
{
    Release();
    file_.setFileName(path_);
    if (!file_.open(QIODevice::ReadOnly))
        return FileResult::Failure(QStringLiteral("Cannot open log file \"%1\": %2").arg(native, file_.errorString()));
    size_ = file_.size();
    if (size_ > 0) {
        data_ = reinterpret_cast<const char *>(file_.map(0, size_));
        if (!data_) {
            const QString why = file_.errorString();
            Release();
            return FileResult::Failure(QStringLiteral("Cannot read log file \"%1\": %2").arg(native, why));
        }
    }
    return FileResult::Success();
}

FileResult MeasuredLogReader::Open(const QString &pathToOpen)
{
    QString path = pathToOpen; // pathToOpen may be path_, which Close clears
    Close();
    const QString native = QDir::toNativeSeparators(path);
    path_ = std::move(path);
    if (FileResult mapped = map(native); !mapped) {
        Close();
        return mapped;
    }
    auto shortHeader = [&](qint64 line) {
        Close();
        return FileResult::Failure(
            QStringLiteral("Log file \"%1\" ends inside its header: line %2 is missing").arg(native).arg(line + 1));
    };
    int counts[3] = {};
    for (int i = 0; i < 3; ++i) {
        qint64 start = 0, end = 0;
        if (!lineAt(0, kHeaderCountLines[i], start, end))
            return shortHeader(kHeaderCountLines[i]);
        counts[i] = static_cast<int>(std::clamp<std::int64_t>(IntOr(text(start, end), 0), 0, 65535));
    }
    s_ = counts[0];
    r_ = counts[1];
    w_ = counts[2];
    d_ = 22 * s_ + 9 * r_ + 2 * w_;
    const char *begin = data_;
    const char *end = data_ + size_;
    const char *firstChannel = SkipLines(begin, end, kFirstChannelLine);
    const char *p = firstChannel ? SkipLines(firstChannel, end, d_ + 1) : nullptr;
    if (!p)
        return shortHeader(kFirstChannelLine + d_);
    headerStart_ = firstChannel - begin;
    headerBytes_ = QByteArray(begin, firstChannel - begin);
    fileId_ = FileIdOf(file_);
    recordStarts_.reserve(static_cast<std::size_t>((end - p) / (2 * (d_ + 7)) + 1));
    indexFrom(p - begin);
    return FileResult::Success();
}

void MeasuredLogReader::indexFrom(qint64 from)
{
    // Records follow each other with d + 7 lines each, the last of them the separator. A
    // stretch up to a separator that is not where the header's shape puts it (a record of
    // another model) or that starts with no date is skipped and counted; an unfinished last
    // one is not counted, it may still be completed. A record whose separator lacks only its
    // line end is whole.
    const qint64 recordLines = d_ + 7;
    const char *begin = data_;
    const char *end = data_ + size_;
    const char *p = begin + from;
    const char *released = begin + PageFloor(from);
    while (p < end) {
        const char *next = SkipLines(p, end, recordLines);
        if (next && SeparatorEndsAt(begin, next)) {
            if (HasDateAndTime(p, end))
                recordStarts_.push_back(p - begin);
            else
                ++skipped_;
            p = next;
        } else if (const char *last = SkipLines(p, end, recordLines - 1);
                   last && !next && IsSeparatorWithoutLineEnd(last, end)) {
            if (HasDateAndTime(p, end))
                recordStarts_.push_back(p - begin);
            else
                ++skipped_;
            p = end;
            lastLacksLineEnd_ = true;
        } else if (const char *after = NextSeparatorEnd(p, end)) {
            ++skipped_;
            lastLacksLineEnd_ = after == end && end[-1] != '\n';
            p = after;
        } else {
            break;
        }
        released = releasePages(released, p);
    }
    wholeEnd_ = p - begin;
}

bool MeasuredLogReader::stillIndexed() const
{
    if (size_ < wholeEnd_ || size_ < headerBytes_.size())
        return false;
    if (fileId_ != 0 && FileIdOf(file_) != fileId_)
        return false;
    if (std::memcmp(data_, headerBytes_.constData(), static_cast<std::size_t>(headerBytes_.size())) != 0)
        return false;
    // The last indexed record still ends in its separator where it did.
    if (recordStarts_.empty())
        return true;
    const char *begin = data_;
    if (lastLacksLineEnd_)
        return IsSeparator(begin + wholeEnd_ - kSeparatorLength);
    return SeparatorEndsAt(begin, begin + wholeEnd_);
}

FileResult MeasuredLogReader::Follow()
{
    if (path_.isEmpty())
        return FileResult::Failure(QStringLiteral("No log file is open"));
    if (headerBytes_.isEmpty())
        return Open(path_);
    const QString native = QDir::toNativeSeparators(path_);
    if (FileResult mapped = map(native); !mapped) {
        const QString path = path_;
        Close();
        path_ = path; // a file that is back later is read anew
        return mapped;
    }
    if (!stillIndexed())
        return Open(path_);
    qint64 from = wholeEnd_;
    if (lastLacksLineEnd_ && size_ > from) {
        // The separator that ended the file has got its line end and maybe more records.
        if (data_[from] == '\r' && size_ > from + 1 && data_[from + 1] == '\n')
            from += 2;
        else if (data_[from] == '\n')
            from += 1;
        else if (data_[from] == '\r' && size_ == from + 1)
            return FileResult::Success(); // the LF is on its way
        else
            return Open(path_);
        lastLacksLineEnd_ = false;
        wholeEnd_ = from;
    }
    indexFrom(from);
    return FileResult::Success();
}

const char *MeasuredLogReader::releasePages(const char *from, const char *to) const
{
#if defined(Q_OS_LINUX)
    // Pages already read leave the process (they stay in the page cache), so that a pass over
    // a month does not hold the whole file in memory. `from` lies on a page boundary.
    constexpr qint64 kChunk = 64 * 1024 * 1024;
    if (to - from < kChunk)
        return from;
    const qint64 length = PageFloor(to - from);
    ::madvise(const_cast<char *>(from), static_cast<std::size_t>(length), MADV_DONTNEED);
    return from + length;
#else
    Q_UNUSED(to);
    return from;
#endif
}

bool MeasuredLogReader::lineAt(qint64 from, qint64 line, qint64 &start, qint64 &end) const
{
    if (!data_)
        return false;
    const char *last = data_ + size_;
    const char *p = SkipLines(data_ + from, last, line);
    if (!p)
        return false;
    const void *lineEnd = std::memchr(p, '\n', static_cast<std::size_t>(last - p));
    if (!lineEnd) {
        // Only the separator that ends the file may lack its line end.
        if (!IsSeparatorWithoutLineEnd(p, last))
            return false;
        lineEnd = last;
    }
    start = p - data_;
    end = static_cast<const char *>(lineEnd) - data_;
    if (end > start && data_[end - 1] == '\r')
        --end;
    return true;
}

QString MeasuredLogReader::text(qint64 start, qint64 end) const
{
    return DecodeText(QByteArray::fromRawData(data_ + start, static_cast<qsizetype>(end - start)));
}

QString MeasuredLogReader::ChannelLine(int row) const
{
    qint64 start = 0, end = 0;
    if (row < 0 || row >= d_ || !lineAt(headerStart_, row, start, end))
        return {};
    return text(start, end);
}

QString MeasuredLogReader::RecordLine(qsizetype record, int line) const
{
    qint64 start = 0, end = 0;
    if (record < 0 || record >= RecordCount() || line < 0 || line >= d_ + 7 ||
        !lineAt(recordStarts_[static_cast<std::size_t>(record)], line, start, end))
        return {};
    return text(start, end);
}

QDateTime MeasuredLogReader::RecordTime(qsizetype record) const
{
    if (record < 0 || record >= RecordCount() || !data_)
        return {};
    const char *end = data_ + size_;
    const char *p = data_ + recordStarts_[static_cast<std::size_t>(record)];
    int parts[5] = {};
    for (int &part : parts) {
        if (!p || !ParseLineInt(p, end, part))
            return {};
        p = SkipLines(p, end, 1);
    }
    return QDateTime(QDate(parts[0], parts[1], parts[2]), QTime(parts[3], parts[4]));
}

double MeasuredLogReader::Value(qsizetype record, int row, bool &found) const
{
    double v = 0;
    found = row >= 0 && row < d_ && ParseReal(RecordLine(record, 6 + row), v);
    return found ? v : 0;
}

void MeasuredLogReader::ScanValues(
    qsizetype first, qsizetype count, std::span<const int> rows,
    const std::function<bool(qsizetype record, std::span<const RowValue> values)> &visit) const
{
    if (!data_)
        return;
    const qsizetype last = std::min(RecordCount(), first + std::max<qsizetype>(count, 0));
    first = std::max<qsizetype>(first, 0);
    // The rows in file order, so that one pass over a record finds them all.
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rows[a] < rows[b]; });
    std::vector<RowValue> values(rows.size());
    const char *end = data_ + size_;
    const char *released = nullptr;
    for (qsizetype k = first; k < last; ++k) {
        const char *p = data_ + recordStarts_[static_cast<std::size_t>(k)];
        if (!released)
            released = data_ + PageFloor(p - data_);
        qint64 line = 0;
        for (const std::size_t i : order) {
            const int row = rows[i];
            values[i] = {};
            if (row < 0 || row >= d_ || !p)
                continue;
            p = SkipLines(p, end, 6 + row - line);
            line = 6 + row;
            if (!p)
                continue;
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char *e = lf ? lf : end;
            if (e > p && e[-1] == '\r')
                --e;
            values[i].found = ParseValue(p, e, values[i].value);
            if (!values[i].found)
                values[i].value = 0;
        }
        if (!visit(k, values))
            break;
        released = releasePages(released, data_ + recordStarts_[static_cast<std::size_t>(k)]);
    }
}

} // namespace zelvanor
