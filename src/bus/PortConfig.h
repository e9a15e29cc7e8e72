// How an operator's port name ("COM1".."COM9") reaches a device, and how the
// RS-485 transmitter is switched on that device. Pure values: any thread.
#pragma once

#include <QString>

namespace zelvanor {

class SettingsFile;

enum class TransmitterSwitch {
    Rts,  // the converter's transmitter follows RTS (off = transmit)
    None, // adapters that switch by themselves, and pseudo-terminals (no RTS)
};

struct PortConfig {
    QString devicePath;
    TransmitterSwitch transmitterSwitch = TransmitterSwitch::Rts;
};

// Device path of "COMn" when the settings name none: /dev/ttyS(n-1) on Linux,
// the name itself on Windows. A name that is already a path is taken as it is.
QString DefaultDevicePath(const QString &portName);

// Pseudo-terminals have no modem lines: their transmitter is never switched.
bool IsPseudoTerminalPath(const QString &devicePath);

// The configuration of a port when nothing else is set: the default device path,
// RTS switching except on pseudo-terminals.
PortConfig DefaultPortConfig(const QString &portName);

// Parses "RTS" / "None" (any case); anything else gives Rts.
TransmitterSwitch ParseTransmitterSwitch(const QString &text);

// Device and transmitter switching of an operator's port name ("COM1".."COM9") as the
// settings file's [Ports] section maps it.
PortConfig PortConfigFromSettings(const SettingsFile &settings, const QString &portName);

} // namespace zelvanor
