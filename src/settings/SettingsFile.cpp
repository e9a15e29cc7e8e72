/*
 * Reads and writes an INI settings file by loading the whole file anew for each call. Every read
 * takes the object's mutex, parses the file into IniText, and returns the value or nothing, and
 * the typed readers turn nothing into a default. Writes go through WriteValues, which holds the
 * mutex and then a WriteLock on "<path>.lock". It re-reads the file, applies a batch of edits, and
 * replaces the file with QSaveFile. This makes a batch either land whole or leave the file as it
 * was.
 */
#include "settings/SettingsFile.h"

#include "common/NumberText.h"
#include "settings/IniText.h"
#include "settings/WriteLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <optional>

namespace zelvanor {

namespace {

// A write waits at most five seconds for another writer's lock file.
constexpr int kLockWaitMs = 5000;

QString NativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The file as it is now; a missing file is an empty one.
std::optional<IniText> LoadIni(const QString &path, QString &error)
{
    QFile file(path);
    // A missing file loads as an empty IniText: reads return defaults, and the first write creates
    // the file.
    if (!file.exists())
        return IniText{};
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read settings file \"%1\": %2").arg(NativePath(path), file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // A read error that happens after a successful open is caught here, so truncated bytes are
    // never parsed.
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("Cannot read settings file \"%1\": %2").arg(NativePath(path), file.errorString());
        return std::nullopt;
    }
    return IniText::FromBytes(bytes);
}

// Reads a whole number in the range of int.
std::optional<int> ToInt(const std::optional<QString> &text)
{
    // The text is parsed into 64 bits, so "3000000000" is rejected and not wrapped, and
    // ReadInteger then returns def.
    std::int64_t v = 0;
    if (!text || !ParseInt(*text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(v);
}

} // namespace

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {}

QString SettingsFile::PathIn(const QString &programDirectory)
{
    return QDir(programDirectory).filePath(QLatin1String(kFileName));
}

// Each call reopens and parses the file, so changes by another process show at the next read. A
// read error is dropped here and gives nothing, which callers turn into the default.
std::optional<QString> SettingsFile::value(const QString &section, const QString &key) const
{
    std::lock_guard lock(mutex_);
    QString error;
    const auto ini = LoadIni(path_, error);
    return ini ? ini->Value(section, key) : std::nullopt;
}

// The tests run from outside in: folder, file, folder-or-unreadable, content. The first one that
// fails decides the state.
SettingsFileCheck SettingsFile::Check() const
{
    using State = SettingsFileCheck::State;
    const QFileInfo info(path_);
    const QString shown = NativePath(path_);
    if (!info.dir().exists())
        return {State::FolderMissing, QStringLiteral("The program directory \"%1\" does not exist, so there is no "
                                                     "settings file \"%2\": every setting takes its default.")
                                          .arg(NativePath(info.absolutePath()), shown)};
    if (!info.exists())
        return {State::Missing,
                QStringLiteral("Settings file \"%1\" does not exist: every setting takes its default.").arg(shown)};
    QFile file(path_);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        const QString reason = info.isDir() ? QStringLiteral("it is a folder") : file.errorString();
        return {State::Unreadable,
                QStringLiteral("Cannot read settings file \"%1\": %2. Every setting takes its default.")
                    .arg(shown, reason)};
    }
    // A file of only white space counts as Empty.
    if (file.readAll().trimmed().isEmpty())
        return {State::Empty,
                QStringLiteral("Settings file \"%1\" is empty: every setting takes its default.").arg(shown)};
    return {};
}

int SettingsFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    return ToInt(value(section, key)).value_or(def);
}

QString SettingsFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    return value(section, key).value_or(def);
}

bool SettingsFile::HasKey(const QString &section, const QString &key) const
{
    return value(section, key).has_value();
}

bool SettingsFile::ReadFlag(const QString &section, const QString &key) const
{
    // Any non-zero value is set, including -1 or 2.
    return ReadInteger(section, key, 0) != 0;
}

int SettingsFile::ReadComIndex() const
{
    const int index = ReadInteger(QStringLiteral("Options"), QStringLiteral("COM"), 0);
    // Values outside 0..8, such as 9 or -1, give 0, the same as a missing key.
    return index >= 0 && index <= 8 ? index : 0;
}

WindowPlacement SettingsFile::ReadWindowPlacement(const QString &windowSection) const
{
    WindowPlacement p;
    // Each key falls back to its own default on its own. Each read loads the file again, so a
    // write made between these reads can mix old and new values.
    p.x = ReadInteger(windowSection, QStringLiteral("X"), p.x);
    p.y = ReadInteger(windowSection, QStringLiteral("Y"), p.y);
    p.width = ReadInteger(windowSection, QStringLiteral("Width"), p.width);
    p.height = ReadInteger(windowSection, QStringLiteral("Height"), p.height);
    p.windowState = ReadInteger(windowSection, QStringLiteral("WindowState"), p.windowState);
    return p;
}

SettingsResult SettingsFile::WriteWindowPlacement(const QString &windowSection, const WindowPlacement &placement)
{
    auto set = [&](const char *key, int v) {
        return SettingsEdit{SettingsEdit::Kind::Set, windowSection, QLatin1String(key), QString::number(v)};
    };
    // One batch, so all five keys are replaced in a single file write.
    return WriteValues({set("X", placement.x), set("Y", placement.y), set("Width", placement.width),
                        set("Height", placement.height), set("WindowState", placement.windowState)});
}

SettingsResult SettingsFile::WriteInteger(const QString &section, const QString &key, int value)
{
    return WriteValues({SettingsEdit{SettingsEdit::Kind::Set, section, key, QString::number(value)}});
}

SettingsResult SettingsFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    return WriteValues({SettingsEdit{SettingsEdit::Kind::Set, section, key, value}});
}

SettingsResult SettingsFile::RemoveKey(const QString &section, const QString &key)
{
    return WriteValues({SettingsEdit{SettingsEdit::Kind::Remove, section, key, QString()}});
}

SettingsResult SettingsFile::WriteValues(const QList<SettingsEdit> &edits)
{
    SettingsResult result;
    // The mutex is taken first and the lock file second, and they are released in reverse order
    // when the scope ends.
    std::lock_guard lock(mutex_);

    WriteLock fileLock(path_ + QLatin1String(".lock"));
    if (!fileLock.Acquire(kLockWaitMs)) {
        result.message =
            QStringLiteral("Cannot write settings file \"%1\": %2").arg(NativePath(path_), fileLock.Error());
        return result;
    }

    // The file is reloaded under the lock so that keys written by others since this object last
    // read are kept. On failure, LoadIni has already set the message.
    auto ini = LoadIni(path_, result.message);
    if (!ini)
        return result;
    bool changed = false;
    for (const SettingsEdit &e : edits) {
        if (e.kind == SettingsEdit::Kind::Remove) {
            // RemoveKey is evaluated before the ||, so a later remove still runs after an earlier
            // change. A key that is absent leaves changed untouched.
            changed = ini->RemoveKey(e.section, e.key) || changed;
            continue;
        }
        // The first edit that is refused ends the whole batch before anything reaches the disk.
        if (!ini->SetValue(e.section, e.key, e.value)) {
            result.message =
                QStringLiteral("Cannot write [%2] %3 to settings file \"%1\": a line break, a name the file "
                               "format cannot hold, or damage in the file (such as a NUL byte) through "
                               "which the edit would change other settings; the file was not changed")
                    .arg(NativePath(path_), e.section, e.key);
            return result;
        }
        // A Set counts as a change even when it writes the same value, so the file is rewritten.
        changed = true;
    }
    // For example, removing an absent key ends here: ok, and the file is not touched.
    if (!changed) {
        result.ok = true;
        return result;
    }
    // The file's existence is checked before QSaveFile runs, so owner-only permissions apply only
    // to a file that this call creates.
    const bool existed = QFile::exists(path_);
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        result.message =
            QStringLiteral("Cannot write settings file \"%1\": %2").arg(NativePath(path_), file.errorString());
        return result;
    }
    // It holds the password hash (and mail credentials): a new file is for its owner only.
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = ini->ToBytes();
    // If the write is short or the commit fails, QSaveFile never replaces the target, and the old
    // file stays whole.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        result.message =
            QStringLiteral("Cannot write settings file \"%1\": %2").arg(NativePath(path_), file.errorString());
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace zelvanor
