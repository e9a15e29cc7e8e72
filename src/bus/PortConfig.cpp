/*
 * Maps an operator's port name to the device to open and to how its transmitter is switched,
 * either from fixed defaults or from the settings file's Ports section. DefaultDevicePath feeds
 * both DefaultPortConfig and PortConfigFromSettings; the latter uses it only when the settings
 * give no device for the name.
 */
#include "bus/PortConfig.h"

#include "settings/SettingsFile.h"

namespace zelvanor {

QString DefaultDevicePath(const QString &portName)
{
#ifdef Q_OS_WIN
    return portName;
#else
    if (portName.startsWith(QLatin1Char('/')))
        return portName;
    // Only four-character names of "COM" and one digit from 1 to 9 are translated, in any case:
    // "com3" gives /dev/ttyS2, while "COM0", "COM10" or "COMx" come back unchanged.
    if (portName.size() == 4 && portName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        const int n = portName.at(3).digitValue();
        if (n >= 1 && n <= 9)
            return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    }
    return portName;
#endif
}

bool IsPseudoTerminalPath(const QString &devicePath)
{
    return devicePath.startsWith(QLatin1String("/dev/pts/")) || devicePath == QLatin1String("/dev/ptmx");
}

PortConfig DefaultPortConfig(const QString &portName)
{
    const QString path = DefaultDevicePath(portName);
    // The mode follows the resolved path, so a name that is itself a /dev/pts path gets None.
    return {path, IsPseudoTerminalPath(path) ? TransmitterSwitch::None : TransmitterSwitch::Rts};
}

TransmitterSwitch ParseTransmitterSwitch(const QString &text)
{
    // Only "None" after trimming, in any case, gives None; empty text, "RTS" or a misspelling all
    // give Rts.
    return text.trimmed().compare(QLatin1String("None"), Qt::CaseInsensitive) == 0 ? TransmitterSwitch::None
                                                                                   : TransmitterSwitch::Rts;
}

PortConfig PortConfigFromSettings(const SettingsFile &settings, const QString &portName)
{
    const QString section = QStringLiteral("Ports");
    PortConfig config;
    const QString device = settings.ReadString(section, portName, QString());
    // An absent or empty entry falls back to the default path.
    config.devicePath = device.isEmpty() ? DefaultDevicePath(portName) : device;
    // One key for the whole section, missing key read as "RTS"; unlike DefaultPortConfig, the
    // device path does not change the mode.
    config.transmitterSwitch = ParseTransmitterSwitch(
        settings.ReadString(section, QStringLiteral("TransmitterSwitch"), QStringLiteral("RTS")));
    return config;
}

} // namespace zelvanor
