// Firmware programming end to end: image file → SystemModel → pseudo-terminal → the
// simulated boot loaders, which keep the image they were sent.
#include "support/SimulatedBus.h"
#include "system/SystemModel.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvanor;
using Step = ProgrammingProgress::Step;

namespace {

// Serial numbers of the three simulated modules; every test finds its module in bus.building by
// one of these.
constexpr std::uint16_t kPower = 0x0123;
constexpr std::uint16_t kRoom = 0x4001;
constexpr std::uint16_t kNeither = 0x8001;

// Bytes that differ from block to block and from their neighbours, never all 0xFF.
QByteArray pattern(int size, int seed = 0)
{
    // With seed 0, byte 1 is 7 and byte 37 is 259 & 0xFF = 3; the i / 251 term adds one every 251
    // bytes, so the pattern does not repeat at the same offset in every 64-byte block.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
    return bytes;
}

std::vector<std::uint8_t> asBytes(const QByteArray &bytes)
{
    // Converting to std::vector<std::uint8_t> lets the expectations compare directly with
    // module->Image(), with negative chars becoming their byte values.
    return {bytes.begin(), bytes.end()};
}

class ProgrammingFixture : public ::testing::Test {
protected:
    // The module of neither kind is on the bus without an address; the table gives it one.
    const test::TestModules modules_{{kPower, 5, "kotelna"}, {kRoom, 6, "byt"}, {kNeither, 9, "jiny"}};

    // The room unit sends 225 frames of about 140 bytes: a small scale keeps it short
    // while the simulator still takes every byte.
    ProgrammingFixture() : bus(modules_), system(bus.Environment(BusPacing{}.Scaled(0.02))) {}
    // If the directory, the simulator, the port or the model build fails, the ASSERT stops the
    // test before its body runs, and TearDown still closes the port.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(bus.started) << bus.server.LastError().toStdString();
        system.SelectPort(0);
        ASSERT_TRUE(system.OpenPort()) << system.LastPortOpenResult().message.toStdString();
        ASSERT_TRUE(test::BuildModel(system, modules_));
    }
    void TearDown() override { system.ClosePort(); }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions
    // returning void. The QFile closes when it leaves scope, so the bytes are on disk before the
    // path is handed on.
    QString image(const char *name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The logs are cleared only after the module reports its boot loader, so the frame count in
    // program() covers the programming frames alone, e.g. 2 + 95 for the power module.
    void enterServiceMode(int deviceIndex, std::uint16_t serial)
    {
        ASSERT_TRUE(system.EnterServiceMode(deviceIndex));
        ASSERT_TRUE(test::WaitFor([&] { return bus.building.Module(serial)->InBootLoader(); }));
        bus.building.ClearLogs();
    }

    // Programs and waits until the simulator has taken every frame that was sent.
    void program(int deviceIndex, const QString &powerImage, const QString &roomImage, std::size_t frames)
    {
        // The callback stores every report, Sending ones included, for steps() and blocksSent() to
        // read back.
        ASSERT_TRUE(system.ProgramDevice(deviceIndex, powerImage, roomImage,
                                         [this](const ProgrammingProgress &p) { progress.push_back(p); }));
        // WaitFor only shows that at least this many frames arrived; the exact comparison after it
        // catches extra frames that came in before the wait ended.
        ASSERT_TRUE(test::WaitFor([&] { return bus.building.BusLog().size() >= frames; }))
            << bus.building.BusLog().size() << " of " << frames << " frames arrived";
        EXPECT_EQ(bus.building.BusLog().size(), frames);
    }

    // The steps told, Sending left out; every one names the module.
    std::vector<Step> steps(std::uint16_t serial) const
    {
        // Checks the serial on every report, the Sending ones it drops included.
        std::vector<Step> out;
        for (const auto &p : progress) {
            EXPECT_EQ(p.serial, serial);
            if (p.step != Step::Sending)
                out.push_back(p.step);
        }
        return out;
    }
    // The blocks told as sent, each with the image's block count.
    std::vector<int> blocksSent(int blocks) const
    {
        std::vector<int> out;
        for (const auto &p : progress) {
            if (p.step == Step::Sending) {
                EXPECT_EQ(p.blocks, blocks);
                out.push_back(p.block);
            }
        }
        return out;
    }

    // Members are built in declaration order: modules_ sits above bus and bus above system,
    // because the constructor builds bus from modules_ and system from bus.Environment.
    QTemporaryDir dir;
    test::SimulatedBus bus;
    SystemModel system;
    std::vector<ProgrammingProgress> progress;
};

// upTo(3) gives {0, 1, 2}, the block numbers expected in order.
std::vector<int> upTo(int n)
{
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

} // namespace

TEST_F(ProgrammingFixture, PowerModuleGetsTheFirst6080BytesOfALongImage)
{
    // 95 blocks of 64 bytes take 6080 bytes, so the last 3920 bytes of this image never reach the
    // module; the frames are a begin frame, an address word frame and one frame per block.
    const QByteArray bytes = pattern(10000);
    const QString path = image("servo.bin", bytes);
    enterServiceMode(0, kPower);
    program(0, path, QString(), 2 + 95);

    const auto module = bus.building.Module(kPower);
    EXPECT_EQ(module->Image(), asBytes(bytes.left(6080)));
    EXPECT_EQ(module->ProgrammedBlocks(), upTo(95));
    // The address word is 5 * 32 = 160, from the 5 in the module's table entry.
    EXPECT_EQ(module->ReceivedAddressWord(), std::optional<std::uint16_t>(5 * 32));

    const auto log = bus.building.BusLog();
    EXPECT_EQ(log[0].address, kBootLoaderAddress);
    EXPECT_EQ(log[0].words, BeginProgrammingFrame(kPower));
    EXPECT_EQ(log[1].words, AddressWordFrame(kPower, ModuleBase(5)));
    // A power block frame has 36 words: 4 header words and 32 data words, 64 bytes.
    for (int b = 0; b < 95; ++b) {
        const Frame &f = log[2 + b];
        ASSERT_EQ(f.address, kBootLoaderAddress);
        ASSERT_EQ(f.words.size(), 36U) << b;
        EXPECT_EQ((std::vector<std::uint16_t>(f.words.begin(), f.words.begin() + 4)),
                  ProgramBlockFrame(kPower, static_cast<std::uint16_t>(b), {}));
        // Word k: byte 64b + 2k low, byte 64b + 2k + 1 high.
        const int k = b % 32;
        // One word per block is checked, moving along a diagonal: block 33 checks word 1, built
        // from bytes 2114 and 2115.
        const auto lo = static_cast<std::uint8_t>(bytes[64 * b + 2 * k]);
        const auto hi = static_cast<std::uint8_t>(bytes[64 * b + 2 * k + 1]);
        EXPECT_EQ(f.words[4 + k], lo + 256 * hi) << b;
    }

    // Progress: started, the 95 blocks in order, done.
    EXPECT_EQ(steps(kPower), (std::vector<Step>{Step::Started, Step::Done}));
    // blocksSent(95) also checks that every Sending report gives 95 as the block count.
    EXPECT_EQ(blocksSent(95), upTo(95));
    // front and back cover all reports, the Sending ones included, so Started must come before any
    // block and Done after the last.
    EXPECT_EQ(progress.front().step, Step::Started);
    EXPECT_EQ(progress.back().step, Step::Done);
}

TEST_F(ProgrammingFixture, RoomUnitGetsTheFirst28544Bytes)
{
    const QByteArray bytes = pattern(40000, 3);
    const QString path = image("display.bin", bytes);
    enterServiceMode(1, kRoom);
    // The room unit takes 223 blocks of 128 bytes, 28544 bytes in all, so the frames are 2 + 223.
    program(1, QString(), path, 2 + 223);

    const auto module = bus.building.Module(kRoom);
    EXPECT_EQ(module->Image(), asBytes(bytes.left(28544)));
    EXPECT_EQ(module->ProgrammedBlocks(), upTo(223));
    EXPECT_EQ(module->ReceivedAddressWord(), std::optional<std::uint16_t>(6 * 32));
    const auto log = bus.building.BusLog();
    // The last block frame sits at 2 + 222 and has 68 words: 4 header words and 64 data words;
    // word 3 carries the block number.
    EXPECT_EQ(log[2 + 222].words.size(), 68U);
    EXPECT_EQ(log[2 + 222].words[3], 222);
    EXPECT_EQ(blocksSent(223), upTo(223));
    EXPECT_EQ(steps(kRoom), (std::vector<Step>{Step::Started, Step::Done}));
}

TEST_F(ProgrammingFixture, ShortImageIsFilledWithTheErasedState)
{
    QByteArray bytes = pattern(101);
    // Two known first bytes make the byte order of the first word visible.
    bytes[0] = 0x12;
    bytes[1] = 0x34;
    enterServiceMode(0, kPower);
    program(0, image("short.bin", bytes), QString(), 97);
    const auto module = bus.building.Module(kPower);
    std::vector<std::uint8_t> expected = asBytes(bytes);
    expected.resize(6080, 0xFF);
    EXPECT_EQ(module->Image(), expected);
    EXPECT_EQ(module->ProgrammedBlocks(), upTo(95)); // every block is still sent
    const auto log = bus.building.BusLog();
    EXPECT_EQ(log[2].words[4], 0x3412); // the first byte is the low byte
    // Block 1, word 18 takes bytes 64 + 36 = 100 and 101; byte 101 lies past the 101-byte image,
    // so its high byte is the 0xFF fill.
    EXPECT_EQ(log[2 + 1].words[4 + 18], 0xFF00 | static_cast<std::uint8_t>(bytes[100]));
}

TEST_F(ProgrammingFixture, ModuleOfNeitherKindGetsOnlyTheLabels)
{
    const QString path = image("servo.bin", pattern(6080));
    // Frames from building the model are dropped so the log below starts empty.
    bus.building.ClearLogs();
    // Index 2 is given both images, yet the call still returns true and reports only Started and
    // Done.
    EXPECT_TRUE(system.ProgramDevice(2, path, path, [this](const ProgrammingProgress &p) { progress.push_back(p); }));
    EXPECT_EQ(steps(kNeither), (std::vector<Step>{Step::Started, Step::Done}));
    EXPECT_TRUE(blocksSent(0).empty());
    // Give a stray frame the time to arrive before concluding there was none.
    system.EnterServiceModeAll();
    ASSERT_TRUE(test::WaitFor([&] { return !bus.building.BusLog().empty(); }));
    const auto log = bus.building.BusLog();
    // A single frame, the service mode one, shows ProgramDevice put nothing on the bus.
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].address, kServiceModeAddress);
}

TEST_F(ProgrammingFixture, MissingImageSendsNothing)
{
    enterServiceMode(1, kRoom);
    // The power image exists, but index 1 is the room unit and only its missing room image counts.
    EXPECT_TRUE(system.ProgramDevice(1, image("servo.bin", pattern(6080)), dir.filePath("none.bin"),
                                     [this](const ProgrammingProgress &p) { progress.push_back(p); }));
    EXPECT_EQ(steps(kRoom), (std::vector<Step>{Step::Started, Step::FileOpenFailed, Step::Done}));
    EXPECT_TRUE(blocksSent(0).empty());
    // progress[1] is the FileOpenFailed report; it names the file and carries a non-empty reason.
    EXPECT_EQ(progress[1].file, dir.filePath("none.bin"));
    EXPECT_FALSE(progress[1].reason.isEmpty());
    system.EnterServiceModeAll();
    ASSERT_TRUE(test::WaitFor([&] { return !bus.building.BusLog().empty(); }));
    EXPECT_EQ(bus.building.BusLog().size(), 1U);
    EXPECT_FALSE(bus.building.Module(kRoom)->Programming());
}

TEST_F(ProgrammingFixture, EntriesWithoutAModuleAreRefused)
{
    const QString path = image("servo.bin", pattern(6080));
    bus.building.ClearLogs();
    // -1 is below the table, and 3 and 40 lie past its three entries, indices 0 to 2; each call
    // must return false before any progress report.
    for (int index : {-1, 3, 40}) {
        EXPECT_FALSE(system.ProgramDevice(index, path, path, [this](const ProgrammingProgress &p) {
            progress.push_back(p);
        })) << index;
    }
    EXPECT_TRUE(progress.empty());
    system.EnterServiceModeAll();
    ASSERT_TRUE(test::WaitFor([&] { return !bus.building.BusLog().empty(); }));
    EXPECT_EQ(bus.building.BusLog().size(), 1U);
}
