#include "system/MeasuredLogReader.h"

#include "common/NumberText.h"
#include "common/TextFile.h"

#include <QDir>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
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

} // namespace

MeasuredLogReader::~MeasuredLogReader()
{
    Close();
}

void MeasuredLogReader::Close()
{
    if (data_)
        file_.unmap(reinterpret_cast<uchar *>(const_cast<char *>(data_)));
    file_.close();
    data_ = nullptr;
    size_ = 0;
    s_ = r_ = w_ = d_ = 0;
    headerStart_ = wholeEnd_ = 0;
    recordStarts_.clear();
}

FileResult MeasuredLogReader::Open(const QString &path)
{
    Close();
    const QString native = QDir::toNativeSeparators(path);
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadOnly))
        return FileResult::Failure(QStringLiteral("Cannot open log file \"%1\": %2").arg(native, file_.errorString()));
    size_ = file_.size();
    if (size_ > 0) {
        data_ = reinterpret_cast<const char *>(file_.map(0, size_));
        if (!data_) {
            const QString why = file_.errorString();
            Close();
            return FileResult::Failure(QStringLiteral("Cannot read log file \"%1\": %2").arg(native, why));
        }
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
    // Records follow each other with d + 7 lines each, the last of them the separator; an
    // unfinished last one, or lines that only count like a record, are not counted. A record
    // whose separator lacks only its line end is whole.
    const qint64 recordLines = d_ + 7;
    recordStarts_.reserve(static_cast<std::size_t>((end - p) / (2 * recordLines) + 1));
    const char *released = begin;
    while (const char *next = SkipLines(p, end, recordLines)) {
        if (!SeparatorEndsAt(begin, next))
            break;
        recordStarts_.push_back(p - begin);
        p = next;
        released = releasePages(released, p);
    }
    if (const char *last = SkipLines(p, end, recordLines - 1); last && IsSeparatorWithoutLineEnd(last, end)) {
        recordStarts_.push_back(p - begin);
        p = end;
    }
    wholeEnd_ = p - begin;
    return FileResult::Success();
}

const char *MeasuredLogReader::releasePages(const char *from, const char *to) const
{
#if defined(Q_OS_LINUX)
    // Pages already indexed leave the process (they stay in the page cache), so that indexing a
    // month does not hold the whole file in memory. The map starts on a page boundary.
    constexpr qint64 kChunk = 64 * 1024 * 1024;
    if (to - from < kChunk)
        return from;
    const long page = ::sysconf(_SC_PAGESIZE);
    const qint64 length = (to - from) / page * page;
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
    if (!lineEnd)
        return false; // an unfinished line counts as missing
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
    int parts[5] = {};
    for (int i = 0; i < 5; ++i) {
        std::int64_t v = 0;
        if (!ParseInt(RecordLine(record, i), v))
            return {};
        parts[i] = static_cast<int>(std::clamp<std::int64_t>(v, -1, 100000));
    }
    return QDateTime(QDate(parts[0], parts[1], parts[2]), QTime(parts[3], parts[4]));
}

double MeasuredLogReader::Value(qsizetype record, int row, bool &found) const
{
    double v = 0;
    found = row >= 0 && row < d_ && ParseReal(RecordLine(record, 6 + row), v);
    return found ? v : 0;
}

} // namespace zelvanor
