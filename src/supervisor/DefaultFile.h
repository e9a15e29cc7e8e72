// DefaultFile: the files the program takes at start-up (the configuration files with AutoLoad,
// and the log file), each kept under its path key of [Options] in the settings file.
// Plain values: any thread.
#pragma once

#include <QString>

#include <array>

namespace zelvanor {

enum class DefaultFile {
    SystemTable,     // .zv1, SystemConfigFile
    RegulationLoops, // .zv2, RegLoopsConfigFile
    SetValues,       // .zv3, WValuesConfigFile
    Log,             // .zv4, LogFile
    DisplaySettings, // .zv5, DisplaySettingsFile
    Temperatures,    // .zv6, TemperatureSettingsFile
    FaultReport,     // .zv7, FaultReportSettingsFile
};

inline constexpr std::array<DefaultFile, 7> kDefaultFiles = {
    DefaultFile::SystemTable,     DefaultFile::RegulationLoops, DefaultFile::SetValues,  DefaultFile::Log,
    DefaultFile::DisplaySettings, DefaultFile::Temperatures,    DefaultFile::FaultReport};

// The key of [Options] that keeps the file's path.
inline QString SettingsKeyOf(DefaultFile file)
{
    switch (file) {
    case DefaultFile::SystemTable:
        return QStringLiteral("SystemConfigFile");
    case DefaultFile::RegulationLoops:
        return QStringLiteral("RegLoopsConfigFile");
    case DefaultFile::SetValues:
        return QStringLiteral("WValuesConfigFile");
    case DefaultFile::Log:
        return QStringLiteral("LogFile");
    case DefaultFile::DisplaySettings:
        return QStringLiteral("DisplaySettingsFile");
    case DefaultFile::Temperatures:
        return QStringLiteral("TemperatureSettingsFile");
    case DefaultFile::FaultReport:
        return QStringLiteral("FaultReportSettingsFile");
    }
    return QString();
}

} // namespace zelvanor
