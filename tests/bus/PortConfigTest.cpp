// How an operator's port name reaches a device: the defaults and the settings file's [Ports].
#include "bus/PortConfig.h"
#include "settings/SettingsFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvanor;

TEST(PortConfig, MappingDefaultsAndOverrides)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Zelvanor.ini"));
    // Built before the file exists and never rebuilt, so the later expectations hold only if each
    // lookup reads the file as it is at that moment.
    const SettingsFile settings(path);
    auto write = [&](const char *bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // With no file, COMn maps to /dev/ttyS(n-1), here COM3 to /dev/ttyS2, and RTS switches the
    // transmitter.
    PortConfig com3 = PortConfigFromSettings(settings, QStringLiteral("COM3"));
    EXPECT_EQ(com3.devicePath, QStringLiteral("/dev/ttyS2"));
    EXPECT_EQ(com3.transmitterSwitch, TransmitterSwitch::Rts);

    // A lowercase section and lowercase keys still match, and COM9's empty value falls back to its
    // default /dev/ttyS8.
    write("[ports]\r\ncom3=/dev/pts/7\r\nCOM9=\r\ntransmitterswitch=none\r\n");
    com3 = PortConfigFromSettings(settings, QStringLiteral("COM3"));
    EXPECT_EQ(com3.devicePath, QStringLiteral("/dev/pts/7"));
    EXPECT_EQ(com3.transmitterSwitch, TransmitterSwitch::None);
    EXPECT_EQ(PortConfigFromSettings(settings, QStringLiteral("COM1")).devicePath, QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(PortConfigFromSettings(settings, QStringLiteral("COM9")).devicePath, QStringLiteral("/dev/ttyS8"));

    // WriteOnly truncates, so this content replaces the last; an unknown switch word falls back to
    // RTS.
    write("[Ports]\r\nTransmitterSwitch=sometimes\r\n");
    EXPECT_EQ(PortConfigFromSettings(settings, QStringLiteral("COM1")).transmitterSwitch, TransmitterSwitch::Rts);
}
