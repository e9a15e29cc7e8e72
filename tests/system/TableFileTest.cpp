// The system table file: its line positions, the reload, the merge of channel names, and
// files that must be refused or that come from the Windows program.
#include "common/TextFile.h"
#include "support/TestBuilding.h"
#include "support/TestFiles.h"
#include "system/SystemModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvanor;
using namespace zelvanor::test;

namespace {

constexpr std::uint16_t kKotelna = 0x0123, kByt = 0x4001;

// Everything a table file carries of a found device, to compare two models.
struct DeviceSnapshot {
    std::uint16_t serial = 0;
    std::uint16_t address = 0;
    QString name;
    QStringList channelNames;
    std::vector<std::int16_t> safety;
    bool operator==(const DeviceSnapshot &) const = default;
};

std::vector<DeviceSnapshot> Snapshot(const SystemModel &system)
{
    std::vector<DeviceSnapshot> devices;
    for (int i = 0; i < system.DeviceCount(); ++i) {
        DeviceSnapshot d;
        d.serial = system.SerialNumber(i);
        d.address = system.DeviceAddress(i);
        d.name = system.DeviceName(i);
        if (i < system.PowerModuleCount()) {
            system.PowerModuleChannelNames(i, d.channelNames);
            std::int16_t words[6];
            system.SafetyValues(i, words);
            d.safety.assign(words, words + 6);
        } else if (i < system.PowerModuleCount() + system.RoomUnitCount()) {
            system.RoomUnitChannelNames(i - system.PowerModuleCount(), d.channelNames);
        }
        devices.push_back(d);
    }
    return devices;
}

class TableFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Power module 0x0123 at address number 5 "Kotelna", room unit 0x4001 at 6 "Byt 1".
    void BuildKotelna(SystemModel &system)
    {
        ASSERT_TRUE(test::BuildModel(system, {{kByt, 6, "Byt 1"}, {kKotelna, 5, "Kotelna"}}));
        QStringList names;
        system.PowerModuleChannelNames(0, names);
        names[0] = QStringLiteral("Napájení");
        names[20] = QStringLiteral("Teplota zpátečky");
        system.SetPowerModuleChannelNames(0, names);
        const std::int16_t safety[6] = {5, -300, 7, 3, 1, 2};
        system.SetSafetyValues(0, safety);
    }

    QString Path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(TableFile, KotelnaLinesAndReload)
{
    SystemModel source;
    BuildKotelna(source);
    const QString path = Path("kotelna.zv1");
    ASSERT_TRUE(source.SaveTable(path));

    const QStringList lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 57); // 46 + one room-unit block of 11 lines
    EXPECT_EQ(lines[0], "Zelvanor serial numbers table");
    EXPECT_EQ(lines[3], "2");
    EXPECT_EQ(lines[6], "291");
    EXPECT_EQ(lines[7], "16385");
    EXPECT_EQ(lines[9], QString(62, '-'));
    EXPECT_EQ(lines[10], "Servo channels names");
    EXPECT_EQ(lines[12], "160");
    EXPECT_EQ(lines[13], "Kotelna");
    EXPECT_EQ(lines[14], QStringLiteral("Napájení"));
    EXPECT_EQ(lines[34], QStringLiteral("Teplota zpátečky"));
    EXPECT_EQ(lines[35], "");
    EXPECT_EQ(lines.mid(36, 6), QStringList({"5", "-300", "7", "3", "1", "2"}));
    EXPECT_EQ(lines[43], QString(62, '-'));
    EXPECT_EQ(lines[44], "Room Unit channels names");
    EXPECT_EQ(lines[46], "192");
    EXPECT_EQ(lines[47], "Byt 1");
    EXPECT_EQ(lines[55], "Switched Set Value");
    EXPECT_EQ(lines[56], "");
    const QByteArray bytes = ReadBytes(path);
    EXPECT_TRUE(bytes.endsWith("Switched Set Value\r\n\r\n"));
    EXPECT_TRUE(bytes.contains("Teplota zp\xE1te\xE8ky\r\n")); // Windows-1250, as Windows reads it
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));

    // The reload gives fresh records: the file carries no history.
    SystemModel loaded;
    loaded.ReplaceDeviceTable({0x0300});
    {
        auto lock = loaded.ModelLock();
        loaded.PowerModuleAt(0)->virtualAddress = 160;
        const std::int16_t words[PowerModuleRecord::kAnswerWords] = {245};
        loaded.PowerModuleAt(0)->Decode(words);
    }
    ASSERT_TRUE(loaded.LoadTable(path));
    EXPECT_EQ(loaded.DeviceCount(), 2);
    EXPECT_EQ(loaded.PowerModuleCount(), 1);
    EXPECT_EQ(loaded.RoomUnitCount(), 1);
    EXPECT_EQ(Snapshot(loaded), Snapshot(source));
    bool found = false;
    EXPECT_EQ(loaded.ChannelValue(160 + 1, 0, found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(loaded.ChannelName(192 + 2, found), "Inner temperature");

    // Saved again, the file is the same to the byte.
    ASSERT_TRUE(loaded.SaveTable(Path("again.zv1")));
    EXPECT_EQ(ReadBytes(Path("again.zv1")), bytes);
}

TEST_F(TableFile, EmptyTable)
{
    SystemModel empty;
    const QString path = Path("empty.zv1");
    ASSERT_TRUE(empty.SaveTable(path));
    EXPECT_EQ(ReadLines(path), QStringList({"Zelvanor serial numbers table", "", "Total device count:", "0", "",
                                            "Serial numbers:", "", QString(62, '-'), "Servo channels names", "",
                                            QString(62, '-'), "Room Unit channels names", ""}));
    SystemModel loaded;
    BuildKotelna(loaded);
    ASSERT_TRUE(loaded.LoadTable(path));
    EXPECT_EQ(loaded.DeviceCount(), 0);
    EXPECT_EQ(loaded.PowerModuleCount(), 0);
    EXPECT_EQ(loaded.RoomUnitCount(), 0);
}

TEST_F(TableFile, SerialThatIsNoNumberIsNeitherKind)
{
    SystemModel source;
    BuildKotelna(source);
    const QString path = Path("abc.zv1");
    ASSERT_TRUE(source.SaveTable(path));
    // A third serial line "abc" between the two, the blocks moved down by the extra line.
    QStringList lines = ReadLines(path);
    lines[3] = "3";
    lines.insert(7, "abc");
    ASSERT_TRUE(WriteTextLinesAtomic(path, lines).ok);

    SystemModel loaded;
    ASSERT_TRUE(loaded.LoadTable(path));
    EXPECT_EQ(loaded.DeviceCount(), 3);
    EXPECT_EQ(loaded.PowerModuleCount(), 1);
    EXPECT_EQ(loaded.RoomUnitCount(), 1);
    // Grouped by kind so that device indexes name their records; each kind keeps its order.
    EXPECT_EQ(loaded.SerialNumber(0), kKotelna);
    EXPECT_EQ(loaded.SerialNumber(1), kByt);
    EXPECT_EQ(loaded.SerialNumber(2), 16);
    EXPECT_EQ(loaded.DeviceName(0), "Kotelna");
    EXPECT_EQ(loaded.DeviceName(1), "Byt 1");
    EXPECT_EQ(loaded.DeviceName(2), "0");
    EXPECT_EQ(loaded.DeviceAddress(1), 192);
}

TEST_F(TableFile, NumbersThatAreNoNumbersTakeDefaults)
{
    SystemModel source;
    BuildKotelna(source);
    const QString path = Path("defaults.zv1");
    ASSERT_TRUE(source.SaveTable(path));
    QStringList lines = ReadLines(path);
    lines[12] = "x";     // address word
    lines[36] = "";      // switch safety bits
    lines[40] = "yes";   // servo right flag
    lines[41] = "?";     // I/O pin mode
    lines[37] = "70000"; // kept to 16 bits: 4464
    ASSERT_TRUE(WriteTextLinesAtomic(path, lines).ok);

    SystemModel loaded;
    ASSERT_TRUE(loaded.LoadTable(path));
    EXPECT_EQ(loaded.DeviceAddress(0), 0);
    std::int16_t safety[6];
    loaded.SafetyValues(0, safety);
    EXPECT_EQ(std::vector<std::int16_t>(safety, safety + 6), (std::vector<std::int16_t>{0, 4464, 7, 3, 0, 1}));
}

TEST_F(TableFile, ShortFileIsRefusedAndModelKept)
{
    SystemModel source;
    BuildKotelna(source);
    const QString full = Path("full.zv1");
    ASSERT_TRUE(source.SaveTable(full));
    const QStringList lines = ReadLines(full);

    SystemModel model;
    model.ReplaceDeviceTable({0x0300, 0x0301, 0x4100});
    int bad = -1;
    ASSERT_TRUE(model.AssignAddresses({"1", "2", "3"}, {"A", "B", "C"}, bad));
    const auto before = Snapshot(model);

    struct Case {
        int keep;        // lines kept of the 57
        int missingLine; // reported, counted from 1
    };
    // The room unit's eighth channel name, its address, a safety line, the count itself.
    for (const Case c : {Case{55, 56}, Case{46, 47}, Case{40, 41}, Case{3, 4}, Case{0, 4}}) {
        const QString path = Path("short.zv1");
        ASSERT_TRUE(WriteTextLinesAtomic(path, lines.mid(0, c.keep)).ok);
        const FileResult loaded = model.LoadTable(path);
        EXPECT_FALSE(loaded.ok) << c.keep;
        EXPECT_TRUE(loaded.message.contains("short.zv1")) << loaded.message.toStdString();
        EXPECT_TRUE(loaded.message.contains(QStringLiteral("line %1 ").arg(c.missingLine)))
            << loaded.message.toStdString();
        EXPECT_EQ(Snapshot(model), before);
        // The merge reads through the same load and refuses the same way.
        EXPECT_FALSE(model.LoadChannelNames(path).ok);
        EXPECT_EQ(Snapshot(model), before);
    }
    // Without the last (empty, unread) line the file is whole.
    ASSERT_TRUE(WriteTextLinesAtomic(Path("short.zv1"), lines.mid(0, 56)).ok);
    EXPECT_TRUE(model.LoadTable(Path("short.zv1")).ok);

    const FileResult missing = model.LoadTable(Path("nothing.zv1"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.message.contains("nothing.zv1"));
}

// Binary garbage would read as 0 devices and a count past 65535 would wrap to a small one:
// both are refused, naming the file and the count's line, and the model stays.
TEST_F(TableFile, CountThatIsNoNumberOrTooLargeIsRefused)
{
    SystemModel source;
    source.ReplaceDeviceTable({0x0300, 0x0301, 0x0302, 0x0303, 0x0304});
    const QString path = Path("bad.zv1");
    ASSERT_TRUE(source.SaveTable(path));
    QStringList wrapping = ReadLines(path);
    wrapping[3] = "65541";
    // The start of a PNG picture, then bytes of every value.
    QByteArray garbage("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20);
    for (int i = 0; i < 2000; ++i)
        garbage += static_cast<char>((i * 37) % 256);

    SystemModel model;
    BuildKotelna(model);
    const auto before = Snapshot(model);
    struct Case {
        const char *what;
        QByteArray bytes;
        QString why;
    };
    const Case cases[] = {
        {"binary garbage", garbage, "the device count is not a number"},
        {"a count past 65535", EncodeText(JoinLinesCrLf(wrapping), TextEncoding::Utf8),
         "the device count 65541 is not between 0 and 65535"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        const FileResult loaded = model.LoadTable(path);
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.message, QStringLiteral("System table file \"%1\", line 4: %2. Nothing was loaded.")
                                      .arg(QDir::toNativeSeparators(path), c.why));
        EXPECT_EQ(Snapshot(model), before);
    }
}

TEST_F(TableFile, WindowsFileWithCzechNamesLoads)
{
    const QStringList lines = {"Zelvanor serial numbers table",
                               "",
                               "Total device count:",
                               "1",
                               "",
                               "Serial numbers:",
                               "291",
                               "",
                               QString(62, '-'),
                               "Servo channels names",
                               "",
                               "160",
                               QStringLiteral("Kotelna – čerpadlo ÚT"),
                               QStringLiteral("Napětí"),
                               "S1",
                               "S2",
                               "S3",
                               "All S",
                               "Di1",
                               "Di2",
                               "Di3",
                               "Di4",
                               "Di",
                               "ServoFeedBack",
                               "ServoSet",
                               "Ai",
                               "Io",
                               "Do1",
                               "Do2",
                               "Do3",
                               "Do",
                               QStringLiteral("Teplota výstupní"),
                               QStringLiteral("Teplota zpáteční"),
                               QStringLiteral("Venkovní teplota ŽŠČŘ"),
                               "",
                               "0",
                               "100",
                               "0",
                               "2",
                               "0",
                               "1",
                               "",
                               QString(62, '-'),
                               "Room Unit channels names",
                               ""};
    const QString path = Path("windows.zv1");
    ASSERT_TRUE(WriteBytes(path, EncodeText(JoinLinesCrLf(lines), TextEncoding::Windows1250)));
    ASSERT_FALSE(ReadBytes(path).contains("\xC3")); // really single-byte text

    SystemModel loaded;
    ASSERT_TRUE(loaded.LoadTable(path));
    EXPECT_EQ(loaded.DeviceName(0), QStringLiteral("Kotelna – čerpadlo ÚT"));
    QStringList names;
    loaded.PowerModuleChannelNames(0, names);
    EXPECT_EQ(names[0], QStringLiteral("Napětí"));
    EXPECT_EQ(names[20], QStringLiteral("Venkovní teplota ŽŠČŘ"));
    std::int16_t safety[6];
    loaded.SafetyValues(0, safety);
    EXPECT_EQ(safety[1], 100);
    EXPECT_EQ(safety[3], 2);
}

TEST_F(TableFile, MergeTakesMatchingModulesAndRebuildsUnassigned)
{
    // The file knows 0x0123, 0x0300, 0x0301 and the room units 0x4001, 0x4002.
    SystemModel fileModel;
    fileModel.ReplaceDeviceTable({kKotelna, 0x0300, 0x0301, kByt, 0x4002});
    int bad = -1;
    ASSERT_TRUE(
        fileModel.AssignAddresses({"5", "8", "9", "6", "7"}, {"Kotelna", "Strojovna", "Sklep", "Byt 1", "Byt 2"}, bad));
    QStringList names;
    fileModel.RoomUnitChannelNames(0, names);
    names[1] = QStringLiteral("Obývák");
    fileModel.SetRoomUnitChannelNames(0, names);
    const std::int16_t safety[6] = {1, 2, 3, 4, 1, 0};
    fileModel.SetSafetyValues(0, safety);
    const QString path = Path("merge.zv1");
    ASSERT_TRUE(fileModel.SaveTable(path));

    // The bus has 0x0123, 0x0200 (not in the file) and 0x4001.
    SystemModel model;
    model.ReplaceDeviceTable({kKotelna, 0x0200, kByt});
    ASSERT_TRUE(model.LoadChannelNames(path));
    EXPECT_EQ(model.DeviceCount(), 3);
    EXPECT_EQ(model.DeviceAddress(0), 160);
    EXPECT_EQ(model.DeviceName(0), "Kotelna");
    std::int16_t merged[6];
    model.SafetyValues(0, merged);
    EXPECT_EQ(std::vector<std::int16_t>(merged, merged + 6), std::vector<std::int16_t>(safety, safety + 6));
    EXPECT_EQ(model.DeviceAddress(1), 0xFFFF); // not in the file: untouched
    EXPECT_EQ(model.DeviceName(1), "");
    EXPECT_EQ(model.DeviceAddress(2), 192);
    bool found = false;
    EXPECT_EQ(model.ChannelName(192 + 2, found), QStringLiteral("Obývák"));

    // The file's other modules become the unassigned entries, in file order.
    ASSERT_EQ(model.UnassignedPowerCount(), 2);
    ASSERT_EQ(model.UnassignedRoomCount(), 1);
    EXPECT_EQ(model.SerialNumber(3), 0xFFFF);
    EXPECT_EQ(model.DeviceName(3), "Strojovna");
    EXPECT_EQ(model.DeviceName(4), "Sklep");
    EXPECT_EQ(model.SerialNumber(5), 0xFFFE);
    EXPECT_EQ(model.DeviceName(5), "Byt 2");

    // A load keeps the unassigned lists; a merge with a file of the same serial numbers
    // drops them and gives every found module the file's data.
    ASSERT_TRUE(model.LoadTable(path));
    EXPECT_EQ(model.UnassignedPowerCount(), 2);
    EXPECT_EQ(model.UnassignedRoomCount(), 1);
    ASSERT_TRUE(model.LoadChannelNames(path));
    EXPECT_EQ(model.UnassignedPowerCount(), 0);
    EXPECT_EQ(model.UnassignedRoomCount(), 0);
    EXPECT_EQ(Snapshot(model), Snapshot(fileModel));

    // A file that cannot be read changes nothing.
    EXPECT_FALSE(model.LoadChannelNames(Path("missing.zv1")).ok);
    EXPECT_EQ(Snapshot(model), Snapshot(fileModel));
}
