// The serial ports offered for mapping: stable names first, and the devices they stand for
// not offered a second time.
#include "bus/SerialPortList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvanor;

TEST(SerialPortList, StableNamesComeFirstAndDanglingOnesAreLeftOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    // The links live in by-id and point into dev, the same way the system's own by-id links point
    // at its devices.
    ASSERT_TRUE(root.mkpath("dev") && root.mkpath("by-id"));
    for (const char *device : {"dev/ttyUSB0", "dev/ttyUSB1"}) {
        QFile f(root.filePath(device));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // B is linked before A, so A coming first shows the entries are ordered by name and not by
    // creation.
    ASSERT_TRUE(QFile::link(root.filePath("dev/ttyUSB1"), root.filePath("by-id/usb-FTDI_B-if00-port0")));
    ASSERT_TRUE(QFile::link(root.filePath("dev/ttyUSB0"), root.filePath("by-id/usb-FTDI_A-if00-port0")));
    // A link whose target was never created; it must not be offered.
    ASSERT_TRUE(QFile::link(root.filePath("dev/gone"), root.filePath("by-id/usb-gone")));

    const std::vector<SerialPortEntry> ports = ListSerialPorts(root.filePath("by-id"));
    ASSERT_GE(ports.size(), 2u);
    EXPECT_EQ(ports[0].devicePath, root.filePath("by-id/usb-FTDI_A-if00-port0"));
    // The description is the canonical path of the link's target, not of the link.
    EXPECT_EQ(ports[0].description, QFileInfo(root.filePath("dev/ttyUSB0")).canonicalFilePath());
    EXPECT_EQ(ports[1].devicePath, root.filePath("by-id/usb-FTDI_B-if00-port0"));
    // Entries after the first two come from the system's own ports. None may be the dangling link
    // or a path under the test directory, so a target already offered through its link is not
    // offered again.
    for (std::size_t i = 2; i < ports.size(); ++i) {
        EXPECT_FALSE(ports[i].devicePath.contains("usb-gone"));
        EXPECT_FALSE(ports[i].devicePath.startsWith(root.path())); // the system's own, not ours again
    }
}
