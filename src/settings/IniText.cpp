/*
 * Holds an INI file as decoded lines and edits it line by line, while reading values through
 * SimpleIni so that lookups match the parser. Classify reproduces how the parser reads one line,
 * so SetValue and RemoveKey can find sections and keys. SetValue edits a copy, parses it again,
 * and keeps it only if the key reads back as the trimmed value and every other entry reads as
 * before. ToBytes joins the lines with CR LF and re-encodes them in the file's decoded encoding
 * when it can.
 */
#include "settings/IniText.h"

#define SI_CONVERT_ICU
#include <SimpleIni.h>

#include <map>
#include <string>
#include <utility>

namespace zelvanor {

namespace {

// The UTF-8 byte order mark; FromBytes records its presence so ToBytes can write it back.
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

enum class LineKind { Other, Section, Key };

struct LineInfo {
    LineKind kind = LineKind::Other;
    QString name;          // section or key name
    qsizetype valueAt = 0; // Key: where the value starts (after "=" and the spaces after it)
};

bool IsBlank(QChar c)
{
    // Only space and tab count as blanks; other white space stays part of a name.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString TrimBlanks(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b).toString();
}

// Letter case folded for ASCII only, as the parser does.
bool SameName(const QString &a, const QString &b)
{
    // Only A-Z are folded, so non-ASCII letters must match exactly.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

// Reads a line the way the INI parser does: comments, blank lines, a "[" without "]" and a
// line without "=" (or with nothing before it) carry no entry.
LineInfo Classify(const QString &line)
{
    LineInfo info;
    qsizetype i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    // A line whose first non-blank character is ';' or '#' is a comment.
    if (i == line.size() || line[i] == QLatin1Char(';') || line[i] == QLatin1Char('#'))
        return info;
    if (line[i] == QLatin1Char('[')) {
        // A '[' with no ']' after it gives Other; any text after the ']' is ignored.
        const qsizetype close = line.indexOf(QLatin1Char(']'), i + 1);
        if (close >= 0) {
            info.kind = LineKind::Section;
            info.name = TrimBlanks(QStringView(line).sliced(i + 1, close - i - 1));
        }
        return info;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='), i);
    if (eq < 0)
        return info;
    // The key name is the trimmed text before the first '='; any later '=' belongs to the value.
    info.name = TrimBlanks(QStringView(line).sliced(i, eq - i));
    if (info.name.isEmpty())
        return info;
    info.kind = LineKind::Key;
    info.valueAt = eq + 1;
    // valueAt skips blanks, so a replacement keeps the key and its separator as written: "Port =
    // 5" becomes "Port = 7".
    while (info.valueAt < line.size() && IsBlank(line[info.valueAt]))
        ++info.valueAt;
    return info;
}

bool HasLineBreak(const QString &s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')) || s.contains(QChar(0));
}

bool IsStorableName(const QString &name)
{
    // A name must equal its own trim: no blanks at either end.
    return !name.isEmpty() && !HasLineBreak(name) && TrimBlanks(name) == name;
}

bool IsStorableKey(const QString &key)
{
    // A key may not start with a character that Classify would read as a section or a comment.
    return IsStorableName(key) && !key.contains(QLatin1Char('=')) && !key.startsWith(QLatin1Char('[')) &&
           !key.startsWith(QLatin1Char(';')) && !key.startsWith(QLatin1Char('#'));
}

std::optional<QString> LookUp(const QStringList &lines, const QString &section, const QString &key)
{
    CSimpleIniA ini(true, true, false); // UTF-8, repeated keys kept (the first one wins), no multi-line values
    // Each lookup parses the whole text again; a parse error counts as missing.
    const std::string text = JoinLinesCrLf(lines).toStdString();
    if (ini.LoadData(text) < 0)
        return std::nullopt;
    const char *value = ini.GetValue(section.toStdString().c_str(), key.toStdString().c_str(), nullptr);
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

// Every entry the parser sees but the one of section and key, as (section, key) -> value.
std::map<std::pair<std::string, std::string>, std::string> OtherEntries(const QStringList &lines,
                                                                        const QString &section, const QString &key)
{
    CSimpleIniA ini(true, true, false);
    std::map<std::pair<std::string, std::string>, std::string> entries;
    if (ini.LoadData(JoinLinesCrLf(lines).toStdString()) < 0)
        return entries;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto &s : sections) {
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(s.pItem, keys);
        for (const auto &k : keys) {
            if (SameName(QString::fromUtf8(s.pItem), section) && SameName(QString::fromUtf8(k.pItem), key))
                continue;
            // Entries are keyed by the names exactly as the parser stored them; GetValue gives the
            // first value of a repeated key.
            entries[{s.pItem, k.pItem}] = ini.GetValue(s.pItem, k.pItem, "");
        }
    }
    return entries;
}

} // namespace

IniText IniText::FromBytes(const QByteArray &bytes)
{
    IniText ini;
    ini.utf8Bom_ = bytes.startsWith(kUtf8Bom);
    // DecodeText reports which encoding it used, so ToBytes can write the same one.
    ini.lines_ = SplitLines(DecodeText(bytes, &ini.encoding_));
    return ini;
}

std::optional<QString> IniText::Value(const QString &section, const QString &key) const
{
    return LookUp(lines_, section, key);
}

bool IniText::SetValue(const QString &section, const QString &key, const QString &value)
{
    if (!IsStorableName(section) || section.contains(QLatin1Char(']')) || !IsStorableKey(key) || HasLineBreak(value))
        return false;

    QStringList lines = lines_;
    // With no key in the first matching section, insertAt stays just after its header.
    qsizetype insertAt = -1; // after the last key of the first matching section
    bool inSection = false;
    bool inFirstSection = false;
    bool replaced = false;
    for (qsizetype i = 0; i < lines.size() && !replaced; ++i) {
        const LineInfo info = Classify(lines[i]);
        if (info.kind == LineKind::Section) {
            inSection = SameName(info.name, section);
            // insertAt is set only for the first matching section, so later sections of the same
            // name never move the insert point.
            inFirstSection = inSection && insertAt < 0;
            if (inFirstSection)
                insertAt = i + 1;
        } else if (info.kind == LineKind::Key && inSection) {
            if (SameName(info.name, key)) {
                // The loop stops at the first replacement, so repeated keys after it are left
                // unchanged.
                lines[i] = lines[i].left(info.valueAt) + value;
                replaced = true;
            } else if (inFirstSection) {
                insertAt = i + 1;
            }
        }
    }
    if (!replaced && insertAt >= 0) {
        lines.insert(insertAt, key + QLatin1Char('=') + value);
    } else if (!replaced) {
        // A blank line separates a new section from the text above, unless the file is empty or
        // already ends blank.
        if (!lines.isEmpty() && !TrimBlanks(lines.last()).isEmpty())
            lines.append(QString());
        lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines.append(key + QLatin1Char('=') + value);
    }

    // The edit must read back through the parser exactly, and every other setting as before (a
    // NUL byte in the value replaced would otherwise reveal the lines the parser stopped at);
    // a file it would misread is left alone.
    if (LookUp(lines, section, key) != std::optional<QString>(TrimBlanks(value)) ||
        OtherEntries(lines, section, key) != OtherEntries(lines_, section, key))
        return false;
    lines_ = std::move(lines);
    return true;
}

bool IniText::RemoveKey(const QString &section, const QString &key)
{
    bool inSection = false;
    bool removed = false;
    // i does not advance after a removal, because the next line moves into place i; matching lines
    // in every section of that name are removed.
    for (qsizetype i = 0; i < lines_.size();) {
        const LineInfo info = Classify(lines_[i]);
        if (info.kind == LineKind::Section)
            inSection = SameName(info.name, section);
        if (info.kind == LineKind::Key && inSection && SameName(info.name, key)) {
            lines_.removeAt(i);
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

QByteArray IniText::ToBytes() const
{
    const QString text = JoinLinesCrLf(lines_);
    // A Windows-1250 file falls back to UTF-8 when any character no longer fits; it then gets no
    // BOM, since utf8Bom_ is false for it.
    if (encoding_ == TextEncoding::Windows1250 && CanEncode(text, TextEncoding::Windows1250))
        return EncodeText(text, TextEncoding::Windows1250);
    QByteArray bytes = utf8Bom_ ? kUtf8Bom : QByteArray();
    return bytes + EncodeText(text, TextEncoding::Utf8);
}

} // namespace zelvanor
