// The serial ports the system has, by names that stay the same across reboots and re-plugging
// where the system offers such names (/dev/serial/by-id), for mapping onto "COM1".."COM9".
// Any thread.
#pragma once

#include <QString>

#include <vector>

namespace zelvanor {

struct SerialPortEntry {
    QString devicePath;  // what [Ports] COMn keeps: the stable name when there is one
    QString description; // the device it stands for, and what the system says of it
};

// The stable names in byIdDirectory first (sorted), then every other port the system lists
// whose device no stable name stands for.
std::vector<SerialPortEntry> ListSerialPorts(const QString &byIdDirectory = QStringLiteral("/dev/serial/by-id"));

} // namespace zelvanor
