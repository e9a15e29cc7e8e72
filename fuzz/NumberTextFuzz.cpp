// The text and number decoding every file reader relies on, on any bytes. Must hold:
// - decoding is lossless: the bytes encode back to themselves in the encoding detected
//   (Windows-1250 maps every byte; UTF-8 drops only a leading BOM);
// - lines written the way files are written read back as the same lines;
// - a line that reads as a real gives a text that reads back to the same text, with either
//   separator, and the other separator in the line reads the same value;
// - a line that reads as a whole number reads as the same number again from its decimal text,
//   and as the same real.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "common/NumberText.h"
#include "common/TextFile.h"

#include <cmath>

namespace zelvanor::fuzz {

namespace {

void CheckDecoding(const QByteArray &bytes, QString &text)
{
    TextEncoding detected = TextEncoding::Utf8;
    text = DecodeText(bytes, &detected);
    if (detected == TextEncoding::Windows1250) {
        FUZZ_CHECK(text.size() == bytes.size());
        FUZZ_CHECK(EncodeText(text, TextEncoding::Windows1250) == bytes);
    } else {
        const QByteArray bom("\xEF\xBB\xBF");
        const QByteArray body = bytes.startsWith(bom) ? bytes.mid(bom.size()) : bytes;
        FUZZ_CHECK(EncodeText(text, TextEncoding::Utf8) == body);
    }
}

void CheckLinesRoundTrip(const QStringList &lines)
{
    const TextEncoding enc = EncodingForWriting(lines);
    const QByteArray written = EncodeFileText(JoinLinesCrLf(lines), enc);
    TextEncoding detected = TextEncoding::Utf8;
    const QStringList read = SplitLines(DecodeText(written, &detected));
    FUZZ_CHECK_MSG(read == lines, QStringLiteral("%1 lines written as %2 read back as %3 lines")
                                      .arg(lines.size())
                                      .arg(enc == TextEncoding::Utf8 ? "UTF-8" : "Windows-1250")
                                      .arg(read.size()));
}

QString SwapSeparators(const QString &s)
{
    QString out = s;
    for (QChar &c : out) {
        if (c == QLatin1Char(','))
            c = QLatin1Char('.');
        else if (c == QLatin1Char('.'))
            c = QLatin1Char(',');
    }
    return out;
}

void CheckNumbers(const QString &line)
{
    double v = 0;
    if (ParseReal(line, v)) {
        FUZZ_CHECK(std::isfinite(v));
        double swapped = 0;
        FUZZ_CHECK(ParseReal(SwapSeparators(line), swapped) && swapped == v);
        for (const QChar separator : {QLatin1Char(','), QLatin1Char('.')}) {
            const QString text = FormatReal(v, separator);
            double back = 0;
            FUZZ_CHECK_MSG(ParseReal(text, back), line + QStringLiteral(" -> ") + text);
            FUZZ_CHECK_MSG(FormatReal(back, separator) == text, line + QStringLiteral(" -> ") + text);
            // 15 significant digits.
            FUZZ_CHECK_MSG(std::fabs(back - v) <= std::fabs(v) * 1e-14, line + QStringLiteral(" -> ") + text);
        }
    }
    std::int64_t i = 0;
    if (ParseInt(line, i)) {
        std::int64_t back = 0;
        FUZZ_CHECK(ParseInt(QString::number(i), back) && back == i);
        double real = 0;
        FUZZ_CHECK(ParseReal(line, real) && real == static_cast<double>(i));
    }
}

} // namespace

int FuzzNumberText(const std::uint8_t *data, std::size_t size)
{
    QString text;
    CheckDecoding(Bytes(data, size), text);
    const QStringList lines = SplitLines(text);
    CheckLinesRoundTrip(lines);
    for (const QString &line : lines)
        CheckNumbers(line);
    return 0;
}

} // namespace zelvanor::fuzz
