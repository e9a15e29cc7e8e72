#include "system/DisplaySettings.h"

#include "common/NumberText.h"
#include "settings/IniText.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace zelvanor {

namespace {

const QString kValuesSection = QStringLiteral("CURRENT VALUES");

QString GraphSection(int g)
{
    return QStringLiteral("GRAPH%1").arg(g + 1);
}

QString SlotKey(int n)
{
    return QStringLiteral("VALUE%1").arg(n + 1);
}

QString EnabledKey(int j)
{
    return QStringLiteral("LINE%1_ENABLED").arg(j + 1);
}

QString AddressKey(int j)
{
    return QStringLiteral("LINE%1_ADDRESS").arg(j + 1);
}

// A missing key and a value IntOr cannot read both give 0, so an incomplete file loads as unbound
// slots and disabled lines.
std::int64_t ReadNumber(const IniText &ini, const QString &section, const QString &key)
{
    const std::optional<QString> value = ini.Value(section, key);
    return value ? IntOr(*value, 0) : 0;
}

} // namespace

FileResult LoadDisplaySettings(const QString &path, DisplaySettings &out)
{
    QByteArray bytes;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return FileResult::Failure(
                QStringLiteral("Cannot open file \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        bytes = file.readAll();
    }
    const IniText ini = IniText::FromBytes(bytes);
    // Filled in a local copy and assigned to out only at the end, so a failed open leaves out
    // untouched; a missing file parses empty bytes and yields all defaults.
    DisplaySettings loaded;
    for (int n = 0; n < DisplaySettings::kSlots; ++n)
        loaded.slotAddresses[n] = static_cast<std::uint16_t>(ReadNumber(ini, kValuesSection, SlotKey(n)));
    for (int g = 0; g < DisplaySettings::kGraphs; ++g) {
        for (int j = 0; j < DisplaySettings::kLines; ++j) {
            DisplaySettings::GraphLine &line = loaded.graphs[g][j];
            if (j > 0)
                line.enabled = ReadNumber(ini, GraphSection(g), EnabledKey(j)) != 0;
            line.address = static_cast<std::uint16_t>(ReadNumber(ini, GraphSection(g), AddressKey(j)));
        }
    }
    out = loaded;
    return FileResult::Success();
}

FileResult SaveDisplaySettings(const QString &path, const DisplaySettings &in)
{
    const QString native = QDir::toNativeSeparators(path);
    QByteArray bytes;
    if (QFile file(path); file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return FileResult::Failure(QStringLiteral("Cannot open file \"%1\": %2").arg(native, file.errorString()));
        bytes = file.readAll();
    }
    IniText ini = IniText::FromBytes(bytes);
    // A value the file would not read back (its text stops the INI parser, e.g. at a NUL
    // byte) must not be reported as saved.
    QString refused;
    // Each loop stops at the first refused value, so the message names only that key and nothing
    // is written.
    for (int n = 0; n < DisplaySettings::kSlots && refused.isEmpty(); ++n) {
        if (!ini.SetValue(kValuesSection, SlotKey(n), QString::number(in.slotAddresses[n])))
            refused = QStringLiteral("[%1] %2").arg(kValuesSection, SlotKey(n));
    }
    for (int g = 0; g < DisplaySettings::kGraphs && refused.isEmpty(); ++g) {
        for (int j = 0; j < DisplaySettings::kLines && refused.isEmpty(); ++j) {
            const DisplaySettings::GraphLine &line = in.graphs[g][j];
            // LINE1_ENABLED is written as well, although Load ignores it.
            if (!ini.SetValue(GraphSection(g), EnabledKey(j), line.enabled ? QStringLiteral("1") : QStringLiteral("0")))
                refused = QStringLiteral("[%1] %2").arg(GraphSection(g), EnabledKey(j));
            else if (!ini.SetValue(GraphSection(g), AddressKey(j), QString::number(line.address)))
                refused = QStringLiteral("[%1] %2").arg(GraphSection(g), AddressKey(j));
        }
    }
    if (!refused.isEmpty())
        return FileResult::Failure(QStringLiteral("Cannot write the display settings to file \"%1\": %2 would not read "
                                                  "back from it (the file holds text an INI file cannot carry, such "
                                                  "as a NUL byte). The file was not changed.")
                                       .arg(native, refused));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file as it was.
    QSaveFile file(path);
    const QByteArray text = ini.ToBytes();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return FileResult::Failure(QStringLiteral("Cannot write file \"%1\": %2").arg(native, file.errorString()));
    return FileResult::Success();
}

} // namespace zelvanor
