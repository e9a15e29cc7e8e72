/*
 * Reads and writes line-based text files that are either UTF-8 or Windows-1250. ReadTextLines
 * decodes the bytes as UTF-8 when they are valid and otherwise byte by byte through the table. It
 * reports which encoding it used and splits the text on CR, LF or CRLF. WriteTextLinesAtomic joins
 * the lines with CRLF and takes the given encoding, or one picked by EncodingForWriting. It then
 * encodes the text and commits it through QSaveFile, so the target changes only after a full
 * write. Both return a result whose message names the file in native form.
 */
#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace zelvanor {

namespace {

// Bytes 0x80..0xFF of Windows-1250. The five bytes the code page leaves undefined map to the
// C1 control of the same value, as Windows does, so that they survive a read and a write.
constexpr std::array<char16_t, 128> kWindows1250High = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

constexpr char kUnencodable = '?';

// Byte of a character in Windows-1250, or kUnencodable.
char ToWindows1250(char16_t c)
{
    // ASCII maps to itself.
    if (c < 0x80)
        return static_cast<char>(c);
    // Linear search of the table; a match at index i is byte 0x80 + i.
    for (std::size_t i = 0; i < kWindows1250High.size(); ++i) {
        if (kWindows1250High[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return kUnencodable;
}

QString NativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

QString DecodeText(const QByteArray &bytes, TextEncoding *detected)
{
    // Stateless: a sequence cut off by the end of the bytes is an error, not a character
    // held back for more input (a Windows-1250 file ending in "č" would lose it).
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Any valid UTF-8 wins, pure ASCII included, so Windows-1250 bytes that happen to form valid
    // UTF-8 would be read as UTF-8; EncodingForWriting keeps the writer from producing such files.
    if (!utf8.hasError()) {
        if (detected)
            *detected = TextEncoding::Utf8;
        return text;
    }
    // Each byte maps to exactly one UTF-16 unit, so the text is as long as the bytes.
    text.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        text[i] = b < 0x80 ? QChar(b) : QChar(kWindows1250High[b - 0x80]);
    }
    if (detected)
        *detected = TextEncoding::Windows1250;
    return text;
}

QByteArray EncodeText(QStringView text, TextEncoding enc)
{
    if (enc == TextEncoding::Utf8)
        return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A character outside the BMP is one character, so one "?".
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        bytes.append(ToWindows1250(c.unicode()));
    }
    return bytes;
}

QByteArray EncodeFileText(QStringView text, TextEncoding enc)
{
    QByteArray bytes = EncodeText(text, enc);
    if (enc == TextEncoding::Utf8 && text.startsWith(QChar(0xFEFF)))
        return QByteArray("\xEF\xBB\xBF") + bytes;
    return bytes;
}

bool CanEncode(QStringView text, TextEncoding enc)
{
    if (enc == TextEncoding::Utf8)
        return true;
    for (QChar c : text) {
        // A literal '?' in the text is itself encodable, yet ToWindows1250 returns kUnencodable
        // for it, so it is excluded from the check.
        if (c != QLatin1Char(kUnencodable) && ToWindows1250(c.unicode()) == kUnencodable)
            return false;
    }
    return true;
}

TextEncoding EncodingForWriting(const QStringList &lines)
{
    for (const QString &line : lines) {
        // Pure ASCII lines are identical in both encodings and decide nothing.
        if (std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() < 0x80; }))
            continue;
        if (!CanEncode(line, TextEncoding::Windows1250))
            return TextEncoding::Utf8;
        // "Ă˝" is 0xC3 0xBD in Windows-1250, which a reader takes for the UTF-8 of "ý".
        QStringDecoder utf8(QStringConverter::Utf8);
        // The decoded text is discarded; only whether the Windows-1250 bytes also form valid UTF-8
        // matters, since DecodeText would then read the file as UTF-8 and change its text.
        [[maybe_unused]] const QString decoded = utf8.decode(EncodeText(line, TextEncoding::Windows1250));
        if (!utf8.hasError())
            return TextEncoding::Utf8;
    }
    // Reached only when every non-ASCII line encodes and none reads back as UTF-8; all-ASCII
    // content also lands here.
    return TextEncoding::Windows1250;
}

QStringList SplitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    // "a\r\nb\rc\n" gives "a", "b", "c"; "a\n\n" gives "a", ""; a final break adds no empty last
    // line.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.sliced(start, i - start).toString());
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Text after the last break becomes the last line; empty text gives no lines.
    if (start < text.size())
        lines.append(text.sliced(start).toString());
    return lines;
}

QString JoinLinesCrLf(const QStringList &lines)
{
    QString text;
    qsizetype size = 0;
    // Two units per line for CRLF; every line, the last included, ends with CRLF.
    for (const QString &line : lines)
        size += line.size() + 2;
    text.reserve(size);
    for (const QString &line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

TextReadResult ReadTextLines(const QString &path)
{
    TextReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.message = QStringLiteral("Cannot open file \"%1\": %2").arg(NativePath(path), file.errorString());
        return result;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns bytes without a status, so a read failure shows only through error().
    if (file.error() != QFileDevice::NoError) {
        result.message = QStringLiteral("Cannot read file \"%1\": %2").arg(NativePath(path), file.errorString());
        return result;
    }
    result.lines = SplitLines(DecodeText(bytes, &result.encoding));
    result.ok = true;
    return result;
}

TextWriteResult WriteTextLinesAtomic(const QString &path, const QStringList &lines)
{
    return WriteTextLinesAtomic(path, lines, EncodingForWriting(lines));
}

TextWriteResult WriteTextLinesAtomic(const QString &path, const QStringList &lines, TextEncoding enc)
{
    TextWriteResult result;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.message = QStringLiteral("Cannot write file \"%1\": %2").arg(NativePath(path), file.errorString());
        return result;
    }
    const QByteArray bytes = EncodeFileText(JoinLinesCrLf(lines), enc);
    // A short write or a failed commit leaves the existing file as it was, since QSaveFile
    // replaces the target only on commit.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        result.message = QStringLiteral("Cannot write file \"%1\": %2").arg(NativePath(path), file.errorString());
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace zelvanor
