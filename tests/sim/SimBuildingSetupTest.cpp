// The text form of a building: module texts, configuration files, the default building.
#include "sim/SimBuildingSetup.h"
#include "sim/SimBuilding.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvanor;

TEST(SimBuildingSetup, ParsesModulesWithTheirOptions)
{
    QString error;
    // A module text is kind:serial:address, followed by colon-separated options. "boot" starts the
    // module in its boot loader, "link" takes the heating module's serial in hex (0x123 is 291),
    // "inner" sets the room temperature, and "bl"/"app" set dotted versions of two and three
    // parts.
    auto m = SimBuildingSetup::ParseModule(QStringLiteral("room:16385:6:boot:link=0x123:inner=15.5:bl=1.4:app=3.2.1"),
                                           error);
    ASSERT_TRUE(m) << error.toStdString();
    EXPECT_EQ(m->serial, 16385);
    EXPECT_EQ(m->addressNumber, 6);
    EXPECT_TRUE(m->inBootLoader);
    EXPECT_EQ(m->heatedBy, 0x123);
    EXPECT_DOUBLE_EQ(m->innerTemperature, 15.5);
    EXPECT_EQ(m->bootLoaderVersion, (std::array<std::uint16_t, 2>{1, 4}));
    EXPECT_EQ(m->applicationVersion, (std::array<std::uint16_t, 3>{3, 2, 1}));

    m = SimBuildingSetup::ParseModule(QStringLiteral("power:291:5:short=11"), error);
    ASSERT_TRUE(m) << error.toStdString();
    EXPECT_EQ(m->faults.shortAnswerWords, 11);
    // The "short" option reaches the faults of the module that SimBuilding builds, not just the
    // parsed setup.
    EXPECT_EQ(SimBuilding({*m}).Module(291)->Faults().shortAnswerWords, 11);

    m = SimBuildingSetup::ParseModule(QStringLiteral("power:291:5"), error);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->inBootLoader);
    EXPECT_EQ(m->faults, SimFaults{});
    EXPECT_FALSE(m->heatedBy);
    // Without options, Describe gives the space-separated kind, serial and address only.
    EXPECT_EQ(SimBuildingSetup::Describe(*m), QStringLiteral("power 291 5"));
}

TEST(SimBuildingSetup, RefusesMalformedModules)
{
    // Each text breaks one rule: too few fields, a serial whose kind doesn't fit the module type,
    // an unknown kind, a non-numeric serial, an address too high, an unknown option, an unparsable
    // option value, an app version of two parts, a serial over 16 bits, or a short count out of
    // range.
    for (const char *text : {"power:291", "power:16385:5", "room:291:5", "heater:291:5", "power:x:5", "power:291:2048",
                             "power:291:5:fast", "room:16385:5:inner=warm", "power:291:5:app=1.2", "power:70000:1",
                             "power:291:5:short=x", "power:291:5:short=65"}) {
        QString error;
        // Every refusal must also leave a non-empty error text.
        EXPECT_FALSE(SimBuildingSetup::ParseModule(QString::fromLatin1(text), error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(SimBuildingSetup, ConfigFileSkipsCommentsAndNamesTheBadLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("building.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Comment lines, blank lines, leading spaces and trailing "#" comments are skipped. The fifth
    // line, "room:1:1", fails to parse, and the error names its line number.
    f.write("# two modules\npower:291:5\n\n  room:16385:6:link=291  # heated by 291\nroom:1:1\n");
    f.close();
    std::vector<SimModuleSetup> modules;
    QString error;
    EXPECT_FALSE(SimBuildingSetup::ReadConfigFile(path, modules, error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 5"))) << error.toStdString();
    // The two modules parsed before the bad line stay in the vector.
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[1].heatedBy, 291);
    EXPECT_TRUE(SimBuildingSetup::Check(modules, error));
    EXPECT_FALSE(SimBuildingSetup::ReadConfigFile(dir.filePath(QStringLiteral("missing.txt")), modules, error));
}

TEST(SimBuildingSetup, CheckRefusesDuplicatesAndDanglingLinks)
{
    SimModuleSetup power;
    power.serial = 291;
    SimModuleSetup room;
    room.serial = 16385;
    QString error;
    // A serial listed twice is refused, and so is a link to a serial that isn't in the list.
    EXPECT_FALSE(SimBuildingSetup::Check({power, power}, error));
    room.heatedBy = 292;
    EXPECT_FALSE(SimBuildingSetup::Check({power, room}, error));
    room.heatedBy = 291;
    EXPECT_TRUE(SimBuildingSetup::Check({power, room}, error));
}

TEST(SimBuildingSetup, DefaultBuildingRunsAndHeatsEveryRoom)
{
    const auto modules = SimBuildingSetup::DefaultBuilding();
    QString error;
    // Every module in the default building must pass Check, so no serial repeats and every link
    // points to a listed module.
    EXPECT_TRUE(SimBuildingSetup::Check(modules, error)) << error.toStdString();
    int power = 0;
    int rooms = 0;
    for (const auto &m : modules) {
        EXPECT_FALSE(m.inBootLoader);
        EXPECT_NE(m.addressNumber, 0);
        if (KindOfSerial(m.serial) == DeviceKind::PowerModule)
            ++power;
        if (KindOfSerial(m.serial) == DeviceKind::RoomUnit) {
            ++rooms;
            // Every room unit must name the power module that heats it.
            EXPECT_TRUE(m.heatedBy);
        }
    }
    EXPECT_GE(power, 2);
    EXPECT_GE(rooms, 3);
}
