// The module side of every bus command, through the real frame codec.
#include "SimBusHelpers.h"
#include "sim/SimThermalModel.h"
#include "support/ScriptedBackend.h"

#include <gtest/gtest.h>

using namespace zelvanor;
using namespace zelvanor::test;

namespace {

constexpr std::uint16_t kPower = 291;  // address number 5
constexpr std::uint16_t kRoom = 16385; // address number 6
constexpr std::uint16_t kPowerNumber = 5, kRoomNumber = 6;
using Sub = SubAddress;

class BuildingFixture : public ::testing::Test {
protected:
    // Every test starts with one power module at number 5 and one room unit at number 6.
    SimBuilding building{{ModuleAt(kPower, 5), ModuleAt(kRoom, 6)}};

    // Sends a one-word request and expects exactly one decoded answer frame, whose address lies in
    // the answer range. Returns that frame's words, or nothing if no frame came.
    std::vector<std::uint16_t> read(std::uint16_t address)
    {
        const auto a = Send(building, address, {0});
        EXPECT_EQ(a.frames.size(), 1u);
        if (a.frames.empty())
            return {};
        EXPECT_LE(a.frames[0].address, kHighestAnswerAddress);
        return a.frames[0].words;
    }
    // Returns a copy, so later bus traffic doesn't change the snapshot the test inspects.
    SimModule module(std::uint16_t serial) { return *building.Module(serial); }
};

} // namespace

TEST_F(BuildingFixture, PowerModuleReadAnswerShowsOutputsInputsAndWaterTemperatures)
{
    building.SetOuterTemperature(2.5);
    // Temperatures are sent in tenths of a degree: 23.7 becomes word 237, and the outer 2.5
    // becomes 25. The inputs 0b1001 give word 9, and the supply 12.3 gives 123.
    building.SetInputs(kPower, SimInputs{23.7, 0b1001, 12.3, 99});
    const std::vector<std::pair<Sub, std::uint16_t>> writes{
        {Sub::Switches, 5}, {Sub::Servo, 400}, {Sub::IoValue, 7}, {Sub::IoMode, 1}, {Sub::DigitalOutputs, 6}};
    // Writes are not answered, so each of these frames must produce no bytes.
    for (const auto &[sub, value] : writes)
        EXPECT_TRUE(Send(building, At(kPowerNumber, sub), {value}).bytes.empty());

    // Heating power 0.4 (servo) + 0.2 (two switches): flow 20 + 50 * 0.6, return 20 + 30 * 0.6.
    EXPECT_EQ(read(At(kPowerNumber, Sub::Read)), Words({237, 5, 9, 400, 400, 123, 7, 1, 6, 500, 380, 25}));

    // As an analog input the pin shows what it measures, no longer its set value.
    Send(building, At(kPowerNumber, Sub::IoMode), {static_cast<std::uint16_t>(IoPinMode::Analog5V)});
    // After the switch to Analog5V, word IoValue carries the measured 99 instead of the set 7, and
    // the mode word reads 2.
    const auto w = read(At(kPowerNumber, Sub::Read));
    EXPECT_EQ(w[WordIndex(PowerModuleAnswerWord::IoValue)], 99);
    EXPECT_EQ(w[WordIndex(PowerModuleAnswerWord::IoMode)], 2);

    const SimModule m = module(kPower);
    EXPECT_EQ(m.Outputs().switchBits, 5);
    EXPECT_EQ(m.Outputs().servoSet, 400);
    EXPECT_EQ(m.Outputs().ioPinValue, 7);
    EXPECT_EQ(m.Outputs().ioPinMode, 2);
    EXPECT_EQ(m.Outputs().digitalOutputs, 6);
    // Eight frames in all: the five writes, the first read, the mode change and the second read.
    // Index 7 is that last read with its single word 0.
    ASSERT_EQ(m.ReceivedFrames().size(), 8u);
    EXPECT_EQ(m.ReceivedFrames()[1], (SimReceivedFrame{At(kPowerNumber, Sub::Servo), {400}}));
    EXPECT_EQ(m.ReceivedFrames()[7], (SimReceivedFrame{At(kPowerNumber, Sub::Read), {0}}));
}

TEST_F(BuildingFixture, PinnedAnswerWordsOverrideWhatTheModuleMeasures)
{
    // Pinned values replace measured ones in the read answer only. A negative value goes out as
    // its 16-bit two's complement.
    building.PinAnswerWord(kPower, 0, 245);
    building.PinAnswerWord(kPower, 9, -35);
    building.PinAnswerWord(kPower, 6, 512);
    auto w = read(At(kPowerNumber, Sub::Read));
    ASSERT_EQ(w.size(), 12u);
    EXPECT_EQ(w[0], 245);
    EXPECT_EQ(static_cast<std::int16_t>(w[9]), -35);
    EXPECT_EQ(w[6], 512);

    // After unpinning, words 0 and 9 show the module's own values again.
    building.UnpinAnswerWords(kPower);
    w = read(At(kPowerNumber, Sub::Read));
    EXPECT_EQ(w[0], 240);
    EXPECT_EQ(w[9], 200);
}

TEST_F(BuildingFixture, RoomUnitAnswersSevenWordsWithItsDisplayValues)
{
    building.SetOuterTemperature(-5.2);
    building.SetInputs(kRoom, SimInputs{23.0, 0, 0, 0});
    Send(building, At(kRoomNumber, Sub::Displays), {21, 5});
    // A room unit's read answer has seven words. The display values 21 and 5 come back scaled by
    // ten, and the outer -5.2 comes back as -52.
    const auto w = read(At(kRoomNumber, Sub::Read));
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(w[0], 230);
    EXPECT_EQ(static_cast<std::int16_t>(w[2]), -52);
    EXPECT_EQ(w[3], 0);
    EXPECT_EQ(w[4], 0);
    EXPECT_EQ(w[5], 210);
    EXPECT_EQ(w[6], 50);
    EXPECT_EQ(module(kRoom).Outputs().display1, 21);
    EXPECT_EQ(module(kRoom).Outputs().display2, 5);
    // Power-module commands are not a room unit's: nothing changes, nothing answers.
    EXPECT_TRUE(Send(building, At(kRoomNumber, Sub::SafetyRead), {0}).bytes.empty());
    // The servo value in the room unit's outputs stays 0, so the command was not applied.
    EXPECT_TRUE(Send(building, At(kRoomNumber, Sub::Servo), {500}).bytes.empty());
    EXPECT_EQ(module(kRoom).Outputs().servoSet, 0);
}

TEST_F(BuildingFixture, ModulesIgnoreFramesToOtherAddresses)
{
    // These addresses are zero, the highest answer address, the module bases just below and just
    // above the two modules' numbers, and one past the boot-loader address.
    const std::uint16_t elsewhere[] = {0, kHighestAnswerAddress, ModuleBase(4), ModuleBase(7), kBootLoaderAddress + 1};
    for (const std::uint16_t address : elsewhere)
        EXPECT_TRUE(Send(building, address, {0}).bytes.empty()) << address;
    EXPECT_TRUE(module(kPower).ReceivedFrames().empty());
    // No module answers or records these frames, but the bus log still holds all five.
    EXPECT_EQ(building.BusLog().size(), 5u);
}

TEST_F(BuildingFixture, StatusAndVersionsOnlyWhileTheApplicationRuns)
{
    SimModuleSetup setup = ModuleAt(300, 9);
    setup.bootLoaderVersion = {1, 3};
    setup.applicationVersion = {2, 0, 11};
    ASSERT_TRUE(building.AddModule(setup));
    // A second module with serial 300 is refused.
    EXPECT_FALSE(building.AddModule(setup));

    // A status request is answered by the single byte kAnswerByte.
    EXPECT_EQ(Send(building, At(9, Sub::Status), {0}).bytes, std::vector<std::uint8_t>{SimModule::kAnswerByte});
    EXPECT_EQ(read(At(9, Sub::Versions)), Words({1, 3, 2, 0, 11}));

    // Service mode wants its key.
    Send(building, At(9, Sub::ServiceMode), {KeyWord(ProtocolKey::StartApplication)});
    // The StartApplication key sent to the service-mode sub-address leaves the module in its
    // application.
    EXPECT_FALSE(module(300).InBootLoader());
    Send(building, At(9, Sub::ServiceMode), {KeyWord(ProtocolKey::ServiceMode)});
    EXPECT_TRUE(module(300).InBootLoader());
    // The service-mode frame went to number 9 only, so the power module keeps running.
    EXPECT_FALSE(module(kPower).InBootLoader());
    // In the boot loader, read, status, safety and version requests all go unanswered.
    for (const Sub sub : {Sub::Read, Sub::Status, Sub::SafetyRead, Sub::Versions})
        EXPECT_TRUE(Send(building, At(9, sub), {0}).bytes.empty()) << static_cast<int>(sub);

    // Start of the application: wrong key, other serial, then its own serial.
    auto wrongKey = StartApplicationFrame(300);
    // Only the last word, the key, is replaced, so the frame's serial is right but its key is
    // wrong.
    wrongKey.back() = KeyWord(ProtocolKey::ServiceMode);
    Send(building, kBootLoaderAddress, wrongKey);
    Send(building, kBootLoaderAddress, StartApplicationFrame(301));
    EXPECT_TRUE(module(300).InBootLoader());
    Send(building, kBootLoaderAddress, StartApplicationFrame(300));
    EXPECT_FALSE(module(300).InBootLoader());
    EXPECT_FALSE(Send(building, At(9, Sub::Status), {0}).bytes.empty());
}

TEST_F(BuildingFixture, BroadcastsMoveEveryModule)
{
    // A frame to the service-mode address reaches every module. A start frame carrying
    // kEveryModule then brings every module back to its application.
    Send(building, kServiceModeAddress, {KeyWord(ProtocolKey::ServiceMode)});
    EXPECT_TRUE(module(kPower).InBootLoader());
    EXPECT_TRUE(module(kRoom).InBootLoader());
    Send(building, kBootLoaderAddress, StartApplicationFrame(kEveryModule));
    EXPECT_FALSE(module(kPower).InBootLoader());
    EXPECT_FALSE(module(kRoom).InBootLoader());
}

TEST_F(BuildingFixture, SafetyWordsReadBackAsWrittenUnlessTheEchoIsFaulty)
{
    // Negative values such as -100 travel as their 16-bit form.
    const auto safety = Words({5, -100, 300, 2, 1, 3});
    EXPECT_TRUE(Send(building, At(kPowerNumber, Sub::SafetyWrite), safety).bytes.empty());
    auto w = read(At(kPowerNumber, Sub::SafetyRead));
    // The safety read answers seven words: a nonzero first word followed by the six written ones.
    ASSERT_EQ(w.size(), 7u);
    EXPECT_NE(w[0], 0);
    EXPECT_EQ(std::vector<std::uint16_t>(w.begin() + 1, w.end()), safety);
    EXPECT_EQ(module(kPower).SafetyWords()[1], -100);

    SimFaults f;
    f.safetyEchoDiffers = true;
    building.SetFaults(kPower, f);
    // With the echo fault set, the answer keeps its seven words but the echoed six differ.
    w = read(At(kPowerNumber, Sub::SafetyRead));
    ASSERT_EQ(w.size(), 7u);
    EXPECT_NE(std::vector<std::uint16_t>(w.begin() + 1, w.end()), safety);
}

namespace {

// Bit-by-bit search for the largest unmatched serial number, pass after pass, as the
// master scans the bus.
std::vector<std::uint16_t> ScanBus(SimBuilding &building)
{
    // A module answers a match frame when the top n bits of its serial equal those of the pattern.
    // For example, 0x4001 answers (2, 0x4000).
    auto query = [&](int n, int pattern) {
        const auto frame = MatchFrame(static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(pattern));
        return !building.Exchange(EncodeFrame(kBootLoaderAddress, frame)).empty();
    };
    // The reset makes modules matched in an earlier scan answer again.
    building.Exchange(EncodeFrame(kBootLoaderAddress, ResetMatchingFrame()));
    std::vector<std::uint16_t> found;
    // Each pass walks the bits from the top down and keeps a bit set whenever some module still
    // answers with it set, so the largest unmatched serial comes out. The 16-bit query matches
    // that module fully and silences it for later passes. At most 20 passes are run.
    for (int pass = 0; pass < 20; ++pass) {
        int prefix = 0;
        std::optional<int> hit;
        for (int j = 1; j <= 16 && !hit; ++j) {
            const int m = 1 << (16 - j);
            // At the last bit, the prefix with bit 0 clear is tried first. A module answering it
            // is matched as is; otherwise bit 0 set is tried. For example, 0x4002 is matched by
            // the first query and 0x4001 by the second.
            if (j == 16 && query(16, prefix)) {
                hit = prefix;
            } else if (query(j, prefix | m)) {
                prefix |= m;
                if (j == 16)
                    hit = prefix;
            }
        }
        // When no query up to bit 16 got an answer, no unmatched module remains.
        if (!hit)
            break;
        found.push_back(static_cast<std::uint16_t>(*hit));
        // Serials come out largest first and 0 is the smallest, so nothing can follow it.
        if (*hit == 0)
            break;
    }
    return found;
}

} // namespace

TEST(SimMatching, FullyMatchedModuleStaysSilentUntilTheNextReset)
{
    // The third argument starts 0x0123 in its boot loader, so matching is checked in both states.
    SimBuilding building({ModuleAt(0x4001, 1), ModuleAt(0x0123, 2, true)});
    auto answers = [&](std::uint16_t n, std::uint16_t pattern) {
        return building.Exchange(EncodeFrame(kBootLoaderAddress, MatchFrame(n, pattern))).size();
    };
    const auto reset = [&] { building.Exchange(EncodeFrame(kBootLoaderAddress, ResetMatchingFrame())); };
    reset();
    EXPECT_EQ(answers(1, 0x8000), 0u);
    EXPECT_EQ(answers(1, 0x0000), 2u); // both, the application and the boot loader
    EXPECT_EQ(answers(2, 0x4000), 1u);
    EXPECT_EQ(answers(16, 0x4001), 1u);
    // Once the 16-bit query fully matches 0x4001, it stops answering even shorter prefixes, which
    // leaves 0x0123 free to answer alone.
    EXPECT_TRUE(building.Module(0x4001)->FullyMatched());
    EXPECT_EQ(answers(16, 0x4001), 0u);
    EXPECT_EQ(answers(2, 0x4000), 0u);
    EXPECT_EQ(answers(16, 0x0123), 1u);
    reset();
    // After a new reset, the matched module takes part again.
    EXPECT_EQ(answers(2, 0x4000), 1u);
}

TEST(SimMatching, ScanFindsEveryModuleLargestFirst)
{
    const std::vector<std::vector<std::uint16_t>> buses{
        {0x4001, 0x0123}, {0x4002, 0x4001, 0x0123, 0x7FFF}, {}, {0x0100, 0}};
    for (const auto &serials : buses) {
        SimBuilding building;
        for (std::size_t i = 0; i < serials.size(); ++i)
            building.AddModule(ModuleAt(serials[i], static_cast<std::uint16_t>(i + 1), i % 2 == 1));
        auto expected = serials;
        std::sort(expected.rbegin(), expected.rend());
        EXPECT_EQ(ScanBus(building), expected);
    }
}

namespace {

std::vector<std::uint8_t> TestImage(std::size_t size)
{
    std::vector<std::uint8_t> image(size);
    // Each byte depends on its position and on its 256-byte page, so a misplaced block or a
    // swapped byte changes the image.
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
    return image;
}

// Sends the image as the programming does: begin, address word, then every block.
void Program(SimBuilding &building, std::uint16_t serial, std::uint16_t base, const std::vector<std::uint8_t> &image,
             int blockBytes)
{
    Send(building, kBootLoaderAddress, BeginProgrammingFrame(serial));
    Send(building, kBootLoaderAddress, AddressWordFrame(serial, base));
    // The image sizes here are whole multiples of the block size, so at + 1 never passes the end
    // of the image.
    for (std::size_t b = 0; b * blockBytes < image.size(); ++b) {
        std::vector<std::uint16_t> data;
        for (int k = 0; k < blockBytes / 2; ++k) {
            const std::size_t at = b * blockBytes + 2 * k;
            // Two image bytes make one word, with the first byte as the low byte.
            data.push_back(static_cast<std::uint16_t>(image[at] | image[at + 1] << 8));
        }
        const auto frame = ProgramBlockFrame(serial, static_cast<std::uint16_t>(b), data);
        EXPECT_TRUE(Send(building, kBootLoaderAddress, frame).bytes.empty());
    }
}

} // namespace

TEST(SimProgramming, BootLoaderKeepsTheImageAndTakesTheNewAddress)
{
    const struct {
        std::uint16_t serial;
        std::size_t imageBytes;
        int blockBytes;
    } cases[] = {{291, 6080, 64}, {16385, 28544, 128}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.serial);
        // Serial 400 is a second boot-loader module on the bus, and every frame names its target
        // serial, so 400 must stay unprogrammed.
        SimBuilding building({ModuleAt(c.serial, 5, true), ModuleAt(400, 6, true)});
        const auto image = TestImage(c.imageBytes);
        Program(building, c.serial, ModuleBase(7), image, c.blockBytes);

        const SimModule m = *building.Module(c.serial);
        EXPECT_EQ(m.Image(), image);
        EXPECT_EQ(m.ProgrammedBlocks().size(), c.imageBytes / c.blockBytes);
        EXPECT_EQ(m.ReceivedAddressWord(), ModuleBase(7));
        EXPECT_TRUE(building.Module(400)->Image().empty());

        // Starting the application moves the module to the address word it received, number 7, so
        // number 5 goes silent.
        Send(building, kBootLoaderAddress, StartApplicationFrame(c.serial));
        EXPECT_TRUE(Send(building, At(5, Sub::Status), {0}).bytes.empty());
        EXPECT_FALSE(Send(building, At(7, Sub::Status), {0}).bytes.empty());
    }
}

TEST(SimProgramming, BlocksCountOnlyAfterABeginInTheBootLoader)
{
    SimBuilding building({ModuleAt(291, 5), ModuleAt(292, 6, true)});
    const std::uint16_t data[] = {0x3412};
    // The application does not program itself.
    Send(building, kBootLoaderAddress, BeginProgrammingFrame(291));
    Send(building, kBootLoaderAddress, ProgramBlockFrame(291, 0, data));
    EXPECT_FALSE(building.Module(291)->Programming());
    EXPECT_TRUE(building.Module(291)->Image().empty());
    // A boot loader without a begin, or with a wrong key, takes no block either.
    Send(building, kBootLoaderAddress, ProgramBlockFrame(292, 0, data));
    auto wrongKey = BeginProgrammingFrame(292);
    wrongKey.back() = KeyWord(ProtocolKey::AddressWord);
    Send(building, kBootLoaderAddress, wrongKey);
    Send(building, kBootLoaderAddress, ProgramBlockFrame(292, 0, data));
    // Neither the block without a begin nor the one after a wrong-keyed begin left any byte
    // behind.
    EXPECT_TRUE(building.Module(292)->Image().empty());
    Send(building, kBootLoaderAddress, BeginProgrammingFrame(292));
    Send(building, kBootLoaderAddress, ProgramBlockFrame(292, 1, data));
    // Block 1 of one-word blocks lands at bytes 2 and 3, and the unwritten bytes before it read
    // 0xFF. The word 0x3412 is stored low byte first.
    EXPECT_EQ(building.Module(292)->Image(), (std::vector<std::uint8_t>{0xFF, 0xFF, 0x12, 0x34}));
}

namespace {

struct FaultCase {
    const char *name;
    SimFaults faults;
    // frames counts the answer frames the decoder accepts, and rejected counts the frames it
    // refuses.
    std::size_t frames;
    int rejected;
    bool byteAnswer; // does a status request still see a byte?
};

// Builds a SimFaults with one field changed from its defaults. The lambdas in the table capture
// nothing, so they convert to this function pointer.
SimFaults With(void (*set)(SimFaults &))
{
    SimFaults f;
    set(f);
    return f;
}

// Garbage yields bytes but neither a frame nor a rejection, BadCrc yields one rejected frame, and
// Late still delivers its frame after the delay.
const FaultCase kFaults[] = {
    {"None", {}, 1, 0, true},
    {"Silent", With([](SimFaults &f) { f.silent = true; }), 0, 0, false},
    {"BadCrc", With([](SimFaults &f) { f.badCrc = true; }), 0, 1, true},
    {"ZeroFirstWord", With([](SimFaults &f) { f.zeroFirstWord = true; }), 1, 0, true},
    {"Garbage", With([](SimFaults &f) { f.garbage = true; }), 0, 0, true},
    {"Late", With([](SimFaults &f) { f.lateBy = std::chrono::milliseconds(250); }), 1, 0, true},
    {"Short", With([](SimFaults &f) { f.shortAnswerWords = 5; }), 1, 0, true},
};

} // namespace

class SimFaultAnswers : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimFaultAnswers, ReadAndStatusAnswersShowTheFault)
{
    const auto &c = GetParam();
    SimBuilding building({ModuleAt(kPower, 5)});
    building.SetFaults(kPower, c.faults);
    EXPECT_EQ(building.Module(kPower)->Faults(), c.faults);

    // Consume gives the answer as timed pieces. Each piece must carry the configured delay, and
    // their bytes are joined before decoding.
    const auto outputs = building.Consume(EncodeFrame(At(kPowerNumber, Sub::Read), Words({0})));
    std::vector<std::uint8_t> bytes;
    for (const auto &o : outputs) {
        EXPECT_EQ(o.delay, c.faults.lateBy);
        bytes.insert(bytes.end(), o.bytes.begin(), o.bytes.end());
    }
    const auto a = Decode(bytes);
    EXPECT_EQ(a.frames.size(), c.frames);
    EXPECT_EQ(a.rejected, c.rejected);
    if (c.faults.garbage) {
        EXPECT_FALSE(bytes.empty());
        // Garbage may never hold a frame-start byte, so a decoder never begins a frame inside it.
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), kFrameStart), 0);
    }
    if (!a.frames.empty()) {
        EXPECT_EQ(a.frames[0].words[0] == 0, c.faults.zeroFirstWord);
        // A negative shortAnswerWords means no truncation and gives the full 12 words. The only
        // table case that sets it asks for 5.
        EXPECT_EQ(a.frames[0].words.size(), c.faults.shortAnswerWords < 0 ? 12U : 5U);
    }
    // Only the Silent fault also suppresses the status byte.
    EXPECT_EQ(!Send(building, At(kPowerNumber, Sub::Status), {0}).bytes.empty(), c.byteAnswer);
    // The module still hears and keeps what it is told.
    Send(building, At(kPowerNumber, Sub::Servo), {321});
    EXPECT_EQ(building.Module(kPower)->Outputs().servoSet, 321);
}

INSTANTIATE_TEST_SUITE_P(Faults, SimFaultAnswers, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SimNoise, NoiseBeforeAnAnswerLeavesTheFrameIntact)
{
    SimBuilding building({ModuleAt(kPower, 5)});
    const auto read = EncodeFrame(At(kPowerNumber, Sub::Read), Words({0}));
    const auto clean = building.Exchange(read);
    // Nine noise bytes go out before the answer.
    building.SetBusNoise(9);
    const auto noisy = building.Exchange(read);
    ASSERT_EQ(noisy.size(), clean.size() + 9);
    EXPECT_EQ(std::vector<std::uint8_t>(noisy.begin() + 9, noisy.end()), clean);
    // No noise byte needs stuffing, so none can be mistaken for a control byte that would break
    // the frame that follows.
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(NeedsStuffing(noisy[static_cast<std::size_t>(i)]));
    EXPECT_EQ(Decode(noisy).frames.size(), 1u);
}

namespace {

// The last CRC byte of an answer frame as sent, the escape undone.
std::uint8_t LastCrcByte(const std::vector<std::uint8_t> &frame)
{
    // A frame ends with a single closing byte, so the last CRC byte sits at n - 2, with the escape
    // byte at n - 3 when it was stuffed. Setting bit 0x20 gives back the stuffed byte.
    const std::size_t n = frame.size();
    return frame[n - 3] == kFrameEscape ? static_cast<std::uint8_t>(frame[n - 2] | 0x20) : frame[n - 2];
}

} // namespace

// The soak found bad-CRC answers that went out intact: every bit flip the simulator tried
// on a last CRC byte of 0x7F gave a control byte, so it left the byte alone. Whatever the
// byte, the answer must keep its shape and fail the check of both decoders.
TEST(SimBadCrc, EveryBadCrcAnswerIsRefusedWhateverItsLastCrcByte)
{
    const struct {
        const char *name;
        bool (*matches)(std::uint8_t);
    } cases[] = {
        {"0x7F", [](std::uint8_t b) { return b == 0x7F; }},
        {"stuffed", [](std::uint8_t b) { return NeedsStuffing(b); }},
        {"plain", [](std::uint8_t b) { return b < 0x70; }},
    };
    const auto request = EncodeFrame(At(5, SubAddress::Read), Words({0}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimBuilding building({ModuleAt(kPower, 5)});
        // The supply voltage word picks the CRC: search for one that ends as the case wants
        // (never 0: the master takes a word 0 of 0 for no answer).
        std::vector<std::uint8_t> clean;
        // Tries supply-voltage values upward and stops at the first one whose clean answer ends as
        // the case needs. The ASSERT after the loop fails if no value below 0x8000 fits.
        for (int v = 1; v < 0x8000 && (clean.empty() || !c.matches(LastCrcByte(clean))); ++v) {
            building.PinAnswerWord(kPower, WordIndex(PowerModuleAnswerWord::SupplyVoltage),
                                   static_cast<std::int16_t>(v));
            clean = building.Exchange(request);
        }
        ASSERT_TRUE(c.matches(LastCrcByte(clean)));
        ASSERT_EQ(Decode(clean).frames.size(), 1U);

        SimFaults bad;
        bad.badCrc = true;
        building.SetFaults(kPower, bad);
        const auto spoiled = building.Exchange(request);
        // The spoiled answer keeps the clean one's length, including any escape.
        ASSERT_EQ(spoiled.size(), clean.size());
        EXPECT_NE(spoiled, clean);
        // std::mismatch gives the first differing position. It must be n - 2, so the escape and
        // the closing byte stay in place and only the last CRC byte changed.
        EXPECT_EQ(std::mismatch(clean.begin(), clean.end(), spoiled.begin()).first - clean.begin(),
                  static_cast<std::ptrdiff_t>(clean.size() - 2))
            << "only the last CRC byte differs";
        const Answers simDecoder = Decode(spoiled);
        EXPECT_TRUE(simDecoder.frames.empty());
        EXPECT_EQ(simDecoder.rejected, 1);

        // The master's receiver, fed the same bytes, takes no answer either.
        auto port = std::make_shared<ScriptedPort>();
        // A BusLink on a scripted port passes the same bytes to the master's own receiver.
        BusLink link(QStringLiteral("COM1"), 9600, 1, ScriptedEnvironment(port));
        ASSERT_TRUE(link.Open());
        port->input.assign(spoiled.begin(), spoiled.end());
        std::int16_t words[kMaxFrameWords] = {};
        int count = 0;
        EXPECT_FALSE(link.ReceiveFrame(words, kMaxFrameWords, count));
        port->input.assign(clean.begin(), clean.end());
        // The receiver accepts the clean bytes, so its refusal of the spoiled ones comes from the
        // CRC alone.
        EXPECT_TRUE(link.ReceiveFrame(words, kMaxFrameWords, count));
    }
}
