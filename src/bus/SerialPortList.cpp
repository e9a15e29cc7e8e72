/*
 * Builds the list of serial ports in two passes. The first keeps each link in the by-id directory
 * that still resolves, named by the link itself. The second adds each port Qt reports whose device
 * none of those links resolves to. The covered set of canonical device paths joins the passes.
 */
#include "bus/SerialPortList.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <set>

namespace zelvanor {

std::vector<SerialPortEntry> ListSerialPorts(const QString &byIdDirectory)
{
    std::vector<SerialPortEntry> ports;
    std::set<QString> covered; // devices a stable name stands for
    const QDir byId(byIdDirectory);
    for (const QFileInfo &link : byId.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        if (target.isEmpty())
            continue; // a dangling link: the device has gone
        covered.insert(target);
        ports.push_back({link.absoluteFilePath(), target});
    }
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString location = info.systemLocation();
        const QString canonical = QFileInfo(location).canonicalFilePath();
        // When a location cannot be canonicalised, the raw location is compared instead, so the
        // port is still listed unless a link named it.
        if (covered.count(canonical.isEmpty() ? location : canonical) != 0)
            continue;
        QString description = info.description();
        // Description and manufacturer are joined with ", ", and the comma is left out when the
        // description is empty.
        if (!info.manufacturer().isEmpty())
            description += (description.isEmpty() ? QString() : QStringLiteral(", ")) + info.manufacturer();
        ports.push_back({location, description});
    }
    return ports;
}

} // namespace zelvanor
