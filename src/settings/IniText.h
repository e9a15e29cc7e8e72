// IniText: the text of one INI file in memory. Lookups follow the platform's profile rules
// (sections and keys in any letter case, the first of repeated keys wins); a write edits the
// one line it concerns and leaves every other byte of the file as it was.
// Plain value: one thread at a time.
#pragma once

#include "common/TextFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelvanor {

class IniText {
public:
    // Decodes file bytes (UTF-8 when valid, a BOM kept for writing back, else Windows-1250).
    static IniText FromBytes(const QByteArray &bytes);

    // The value of the key, or nothing when the section or the key is missing.
    std::optional<QString> Value(const QString &section, const QString &key) const;

    // Replaces the first value of the key in place; a missing key is added at the end of the
    // section's keys, a missing section at the end of the file. False, with nothing changed,
    // for names or values that the file could not hold (line breaks, "]" in a section, "=" in
    // a key, white space at either end of a name), or when the edit would change how any other
    // entry reads (a value holding a NUL byte hides the rest of the file from the parser).
    bool SetValue(const QString &section, const QString &key, const QString &value);

    // Removes every line of the key in the section; true when there was one.
    bool RemoveKey(const QString &section, const QString &key);

    // The file again: CR LF after every line; the encoding it came in when that still holds
    // every character, UTF-8 otherwise.
    QByteArray ToBytes() const;

    const QStringList &Lines() const { return lines_; }

private:
    QStringList lines_;
    TextEncoding encoding_ = TextEncoding::Utf8;
    bool utf8Bom_ = false;
};

} // namespace zelvanor
