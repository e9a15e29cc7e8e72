// SettingsFile: the program's settings file "Zelvanor.ini" (program directory): typed reads with
// defaults, and writes that reach the disk at once, atomically, changing only their own line.
// Any thread: calls are serialised by an internal std::mutex, and writes also take a lock file
// (flock on "Zelvanor.ini.lock") so that another SettingsFile or another process
// (zelvanor --set-password) never loses a write.
#pragma once

#include <QList>
#include <QString>

#include <mutex>
#include <optional>

namespace zelvanor {

// Keys and defaults (sections and keys are found in any letter case):
//
// [Options]   SystemConfigFile, RegLoopsConfigFile, WValuesConfigFile, LogFile,
//             DisplaySettingsFile, TemperatureSettingsFile, FaultReportSettingsFile
//                                        path text        ""
//             AutoLoad, AutoStart, LogEnable, LogFileIncrement
//                                        0 / 1 (set when not 0)   0
//             COM                        0..8 = "COM1".."COM9"    0
// [Password]  PasswordHash               Argon2id string (Password)   none
//             Password                   older CRC-16 check value, 1..65535; replaced by
//                                        PasswordHash at the first unlock  0 (= damaged)
// [Ports]     COM1..COM9                 device path      DefaultDevicePath: /dev/ttyS0..8
//             TransmitterSwitch          RTS / None       RTS
// [MainForm] [ServiceForm] [RegForm] [WValueForm] [InterpretForm] [OptionsForm] [TemperatureForm]
//             X, Y                       pixels           0
//             Width, Height              pixels           100
//             WindowState                0 normal, 1 minimised, 2 maximised   0
//
// A missing file reads as all defaults; the first write creates it, readable by its owner only.

// One change of a batch written together (WriteValues).
struct SettingsEdit {
    enum class Kind { Set, Remove };
    Kind kind = Kind::Set;
    QString section;
    QString key;
    QString value; // Set only
};

// Position, size and state of a window as its section keeps them; defaults as for a first run.
struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 100;
    int height = 100;
    int windowState = 0; // 0 normal, 1 minimised, 2 maximised
};

struct SettingsResult {
    bool ok = false;
    QString message; // names the file and the reason

    explicit operator bool() const { return ok; }
};

// Whether the settings file can be read, and if not why, for the operator.
struct SettingsFileCheck {
    enum class State { Readable, Empty, Missing, FolderMissing, Unreadable };
    State state = State::Readable;
    QString message; // empty when Readable

    // Nothing at all could be read: every setting takes its default.
    bool Unusable() const
    {
        return state == State::Missing || state == State::FolderMissing || state == State::Unreadable;
    }
};

class SettingsFile {
public:
    static constexpr const char *kFileName = "Zelvanor.ini";

    explicit SettingsFile(QString path);
    // The settings file of a program directory.
    static QString PathIn(const QString &programDirectory);

    const QString &Path() const { return path_; }
    SettingsFileCheck Check() const;

    // Missing key, unreadable file, or a text that is no whole number in range: def.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    // Missing key or unreadable file: def. The value without surrounding white space.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    bool HasKey(const QString &section, const QString &key) const;

    // Each write re-reads the file first, so that changes made meanwhile by others stay.
    SettingsResult WriteInteger(const QString &section, const QString &key, int value);
    SettingsResult WriteString(const QString &section, const QString &key, const QString &value);
    // Removing a key that is not there succeeds without touching the file.
    SettingsResult RemoveKey(const QString &section, const QString &key);
    // All edits in one replacement of the file: all of them reach it, or none.
    SettingsResult WriteValues(const QList<SettingsEdit> &edits);

    // An integer key read as a flag: set when not 0 (missing: clear).
    bool ReadFlag(const QString &section, const QString &key) const;
    // [Options] COM: 0 = "COM1" .. 8 = "COM9"; anything else gives 0.
    int ReadComIndex() const;
    WindowPlacement ReadWindowPlacement(const QString &windowSection) const;
    SettingsResult WriteWindowPlacement(const QString &windowSection, const WindowPlacement &placement);

private:
    std::optional<QString> value(const QString &section, const QString &key) const;

    QString path_;
    mutable std::mutex mutex_;
};

} // namespace zelvanor
