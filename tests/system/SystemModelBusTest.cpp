// The module commands end to end: SystemModel → link → QSerialPort → pseudo-terminal →
// simulated modules, with the protocol's pauses scaled down.
#include "support/SimulatedBus.h"
#include "system/SystemModel.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace zelvanor;
using test::TestModules;

namespace {

// True when any logged frame went to the address, whatever its words; used to show that a call put
// nothing on the bus for that address.
bool sentTo(const std::vector<Frame> &log, std::uint16_t address)
{
    return std::any_of(log.begin(), log.end(), [&](const Frame &f) { return f.address == address; });
}

// True only when one logged frame matches both the address and the exact word list, so a single
// query can be checked against MatchFrame.
bool sent(const std::vector<Frame> &log, std::uint16_t address, const std::vector<std::uint16_t> &words)
{
    return std::any_of(log.begin(), log.end(),
                       [&](const Frame &f) { return f.address == address && f.words == words; });
}

class BusFixture : public ::testing::Test {
protected:
    // The default bus holds power module 0x0123 at address number 5 and room unit 0x4001 at 6. The
    // fields are declared in the order modules_, bus, system, which is also their build order: the
    // list exists when the simulated bus is built from it, and the bus's environment exists when
    // the model is built. Reordering the fields would hand the constructors unbuilt members.
    explicit BusFixture(TestModules modules = {{0x0123, 5, "m0"}, {0x4001, 6, "m1"}})
        : modules_(std::move(modules)), bus(modules_), system(bus.Environment())
    {
    }
    // Each test starts with the simulated server running and port 0 open. A failed start reports
    // the server's error and a failed open reports the model's message, and either stops the test.
    void SetUp() override
    {
        ASSERT_TRUE(bus.started) << bus.server.LastError().toStdString();
        system.SelectPort(0);
        ASSERT_TRUE(system.OpenPort()) << system.LastPortOpenResult().message.toStdString();
    }
    // Closes the port opened in SetUp after every test, including tests that close and reopen it
    // themselves.
    void TearDown() override { system.ClosePort(); }
    // The model's table of the modules on the bus.
    void useTable() { ASSERT_TRUE(test::BuildModel(system, modules_)); }

    TestModules modules_;
    test::SimulatedBus bus;
    SystemModel system;
};

} // namespace

class ScanFixture : public BusFixture {
protected:
    // Only serial numbers are given, out of order, to show that the scan result does not follow
    // the order of the bus list.
    ScanFixture() : BusFixture({{0x4001}, {0x0123}, {0x0200}}) {}
};

TEST_F(ScanFixture, FindsEveryModuleInTableOrder)
{
    // Each callback is recorded so that both counters can be checked never to go back.
    std::vector<ScanProgress> progress;
    ASSERT_TRUE(system.ScanBus([&](const ScanProgress &p) { progress.push_back(p); }));
    // Every query is reported as it is answered, and every module as it is found.
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_GE(progress[i].queries, progress[i - 1].queries);
        EXPECT_GE(progress[i].found, progress[i - 1].found);
    }
    // Counts the match queries on the bus, which are five-word frames whose command word is Match.
    // The last progress report must equal that count.
    const auto sentLog = bus.building.BusLog();
    const auto queries = std::count_if(sentLog.begin(), sentLog.end(), [](const Frame &f) {
        return f.words.size() == 5 &&
               f.words[kBootLoaderCommandWord] == static_cast<std::uint16_t>(BootLoaderCommand::Match);
    });
    EXPECT_EQ(progress.back().queries, queries);
    EXPECT_EQ(progress.back().found, 3);
    std::vector<std::uint16_t> serials;
    int count = 0;
    system.SerialTable(serials, count);
    // The power modules come first in ascending order, then the room unit, whatever order they
    // were found in; hence the counts of two and one.
    EXPECT_EQ(serials, (std::vector<std::uint16_t>{0x0123, 0x0200, 0x4001}));
    EXPECT_EQ(system.PowerModuleCount(), 2);
    EXPECT_EQ(system.RoomUnitCount(), 1);
    EXPECT_EQ(system.DeviceAddress(0), 0xFFFF); // fresh records
    const auto log = bus.building.BusLog();
    ASSERT_FALSE(log.empty());
    // The scan opens with the reset-matching frame before any query.
    EXPECT_EQ(log.front().words, ResetMatchingFrame());
    // A serial number ending in bit 0 = 0 is matched by the query of the prefix itself.
    EXPECT_TRUE(sent(log, kBootLoaderAddress, MatchFrame(kFullMatchBits, 0x0200)));
    // No query is spent on the odd neighbour 0x0201.
    EXPECT_FALSE(sent(log, kBootLoaderAddress, MatchFrame(kFullMatchBits, 0x0201)));
    // The first module found is the largest number.
    const auto firstFullMatch = std::find_if(log.begin(), log.end(), [](const Frame &f) {
        return f.address == kBootLoaderAddress && f.words.size() == 5 &&
               f.words[kBootLoaderFirstArgument] == kFullMatchBits;
    });
    ASSERT_NE(firstFullMatch, log.end());
    // Bit 0 is masked because the first full-match query may carry the prefix or the number
    // itself: 0x4001 & 0xFFFE = 0x4000.
    EXPECT_EQ(firstFullMatch->words[kBootLoaderFirstArgument + 1] & 0xFFFE, 0x4000);
}

class OddScanFixture : public BusFixture {
protected:
    // Only 0x0123 is a power module here; 100 and 0x9000 are of neither kind.
    OddScanFixture() : BusFixture({{0x0123}, {100}, {0x9000}}) {}
};

TEST_F(OddScanFixture, NumbersOfNeitherKindGoLast)
{
    ASSERT_TRUE(system.ScanBus());
    std::vector<std::uint16_t> serials;
    int count = 0;
    system.SerialTable(serials, count);
    // The power module leads and the two others follow it; one power module is counted, and its
    // record is still fresh.
    EXPECT_EQ(serials, (std::vector<std::uint16_t>{0x0123, 100, 0x9000}));
    EXPECT_EQ(system.PowerModuleCount(), 1);
    EXPECT_EQ(system.DeviceAddress(0), 0xFFFF);
}

class EmptyBusFixture : public BusFixture {
protected:
    EmptyBusFixture() : BusFixture({}) {}
};

TEST_F(EmptyBusFixture, ScanOfAnEmptyBusEndsAfterOnePass)
{
    // A table is put in first to show that the scan replaces it: with nobody answering, the count
    // drops to 0.
    system.ReplaceDeviceTable({0x0123});
    std::vector<ScanProgress> progress;
    ASSERT_TRUE(system.ScanBus([&](const ScanProgress &p) { progress.push_back(p); }));
    EXPECT_EQ(system.DeviceCount(), 0);
    // Command 6, then the 17 queries of the one pass (two at the last bit).
    EXPECT_EQ(bus.building.BusLog().size(), 18U);
    // There is one progress report per answered query, 17 in all, with nothing found.
    ASSERT_EQ(progress.size(), 17U);
    EXPECT_EQ(progress.back().queries, 17);
    EXPECT_EQ(progress.back().found, 0);
}

TEST_F(BusFixture, StatusOfApplicationBootLoaderAndSilence)
{
    useTable();
    // The log is cleared so that only the traffic of CheckStatus is left in it.
    bus.building.ClearLogs();
    // 2 means the application answered, 1 means the module sits in its boot loader, and 0 means no
    // answer or no such index. Index 1 is 0x4001, because the room unit sorts after the power
    // module.
    EXPECT_EQ(system.CheckStatus(0), 2);
    EXPECT_FALSE(sentTo(bus.building.BusLog(), kBootLoaderAddress)); // no boot-loader command needed
    bus.building.SetInBootLoader(0x4001, true);
    EXPECT_EQ(system.CheckStatus(1), 1);
    bus.building.RemoveModule(0x4001);
    EXPECT_EQ(system.CheckStatus(1), 0);
    EXPECT_EQ(system.CheckStatus(7), 0); // no such entry
}

TEST_F(BusFixture, SoftwareVersions)
{
    useTable();
    QString bootLoader = "old", application = "old";
    ASSERT_TRUE(system.ReadSoftwareVersion(0, bootLoader, application));
    EXPECT_EQ(bootLoader, "1.3");
    EXPECT_EQ(application, "2.0.11");
    // A silent module makes the call fail, and the strings keep what they held before it.
    SimFaults silent;
    silent.silent = true;
    bus.building.SetFaults(0x0123, silent);
    bootLoader = application = "kept";
    EXPECT_FALSE(system.ReadSoftwareVersion(0, bootLoader, application));
    EXPECT_EQ(bootLoader, "kept");
}

TEST_F(BusFixture, SafetyValuesWrittenAndReadBack)
{
    useTable();
    const std::int16_t words[6] = {5, -100, 300, 2, 1, 3};
    // SetSafetyValues only stores the words in the model. SendSafetyValues carries them to the
    // module, whose stored words are then compared.
    system.SetSafetyValues(0, words);
    ASSERT_TRUE(system.SendSafetyValues(0));
    const auto module = bus.building.Module(0x0123);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->SafetyWords(), (std::array<std::int16_t, 6>{5, -100, 300, 2, 1, 3}));

    // A fresh model fetches them back from the module.
    SystemModel other(bus.Environment());
    // The second model gets the same table and address number 5 so that it can reach the module;
    // its bad-index result is not checked.
    other.SelectPort(0);
    other.ReplaceDeviceTable({0x0123});
    int bad = -1;
    other.AssignAddresses({"5"}, {""}, bad);
    // Only one model holds the port at a time: the fixture's model closes before the second opens,
    // and reopens afterwards so that TearDown has an open port to close.
    system.ClosePort();
    ASSERT_TRUE(other.OpenPort());
    ASSERT_TRUE(other.FetchSafetyValues(0));
    std::int16_t back[6] = {};
    other.SafetyValues(0, back);
    other.ClosePort();
    system.OpenPort();
    EXPECT_EQ(std::vector<std::int16_t>(back, back + 6), std::vector<std::int16_t>(words, words + 6));
}

TEST_F(BusFixture, MismatchingSafetyEchoFailsAndKeepsTheModel)
{
    useTable();
    const std::int16_t words[6] = {1, 2, 3, 4, 0, 1};
    system.SetSafetyValues(0, words);
    // With the module echoing different words, the send fails and the model keeps the words it was
    // given.
    SimFaults echo;
    echo.safetyEchoDiffers = true;
    bus.building.SetFaults(0x0123, echo);
    EXPECT_FALSE(system.SendSafetyValues(0));
    std::int16_t back[6] = {};
    system.SafetyValues(0, back);
    EXPECT_EQ(std::vector<std::int16_t>(back, back + 6), std::vector<std::int16_t>(words, words + 6));
    EXPECT_FALSE(system.SendSafetyValues(1)); // a room unit has none
}

TEST_F(BusFixture, StartAndServiceMode)
{
    useTable();
    ASSERT_TRUE(system.EnterServiceMode(0));
    // The module changes state on its own, so WaitFor polls until it reaches the boot loader
    // instead of checking once.
    ASSERT_TRUE(test::WaitFor([&] { return bus.building.Module(0x0123)->InBootLoader(); }));
    ASSERT_TRUE(system.RunApplication(0));
    ASSERT_TRUE(test::WaitFor([&] { return !bus.building.Module(0x0123)->InBootLoader(); }));
    ASSERT_TRUE(system.EnterServiceModeAll());
    ASSERT_TRUE(test::WaitFor(
        [&] { return bus.building.Module(0x0123)->InBootLoader() && bus.building.Module(0x4001)->InBootLoader(); }));
    ASSERT_TRUE(system.RunApplicationAll());
    // After RunApplicationAll the test waits only for 0x4001.
    ASSERT_TRUE(test::WaitFor([&] { return !bus.building.Module(0x4001)->InBootLoader(); }));
}

TEST_F(BusFixture, CommandsRefuseEntriesWithoutSerialNumber)
{
    useTable();
    bus.building.ClearLogs();
    // Index 2 and index 5 lie past the two-entry table and -1 lies below it. None of the three
    // calls puts a frame on the bus.
    EXPECT_FALSE(system.RunApplication(2));
    EXPECT_FALSE(system.EnterServiceMode(-1));
    QString a, b;
    EXPECT_FALSE(system.ReadSoftwareVersion(5, a, b));
    EXPECT_TRUE(bus.building.BusLog().empty());
}

TEST_F(BusFixture, WriteStepSendsEveryOutputFrameInOrder)
{
    // A second power module, 0x0124 at address number 7, is added both to the list and to the
    // running simulated bus before the table is built.
    modules_.push_back({0x0124, 7, "m2"});
    bus.building.AddModule(test::SimSetupOf(modules_).back());
    useTable();
    // A channel address is the address number times 32 plus the channel, so 160 is number 5, 192
    // is number 6 and 224 is number 7.
    system.SetChannelValue(160 + 5, 6.9);  // S2 and S3
    system.SetChannelValue(160 + 12, 480); // servo
    system.SetChannelValue(160 + 14, -2.7);
    system.SetChannelValue(160 + 15, 2);
    system.SetChannelValue(160 + 19, 5);
    system.SetChannelValue(192 + 6, 19.9); // display 1
    system.SetChannelValue(192 + 7, 5);
    bus.building.ClearLogs();
    ASSERT_TRUE(system.WriteDevices());
    ASSERT_TRUE(test::WaitFor([&] { return bus.building.BusLog().size() == 11; }));
    // Each power module sends five frames, for channels 5, 12, 14, 15 and 19, in device order.
    // Module 5 sends the written values: 6.9 goes out as 6, and -2.7 as -2, which is 0xFFFE in 16
    // bits. Module 7 sends its fresh values, I/O pin mode 1 and the rest 0. The room unit's
    // display frame at 198 comes last with 19 and 5.
    const std::vector<Frame> expected = {
        {165, {6}}, {172, {480}}, {174, {0xFFFE}}, {175, {2}}, {179, {5}},     {229, {0}},
        {236, {0}}, {238, {0}},   {239, {1}},      {243, {0}}, {198, {19, 5}},
    };
    const auto log = bus.building.BusLog();
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].address, expected[i].address);
        EXPECT_EQ(log[i].words, expected[i].words);
    }
    const auto room = bus.building.Module(0x4001);
    // The room unit shows display 1 as 19, the fraction dropped.
    EXPECT_EQ(room->Outputs().display1, 19);
}

TEST_F(BusFixture, ReadStepDecodesAndCountsFailures)
{
    useTable();
    // The answer words are pinned: word 0 = 245 reads as 24.5 on channel 161, word 9 = -35 as -3.5
    // on 180, and word 2 = 9 as 9 on 170.
    bus.building.PinAnswerWord(0x0123, 0, 245);
    bus.building.PinAnswerWord(0x0123, 9, -35);
    bus.building.PinAnswerWord(0x0123, 6, 512);
    bus.building.PinAnswerWord(0x0123, 2, 0x9); // Di1 and Di4
    // Word 6 = 512 is decoded by the I/O pin mode on channel 175: it reads 51.2 on channel 174 in
    // mode 2 and raw 512 in mode 1.
    system.SetChannelValue(160 + 15, 2);        // I/O pin as 5 V analog input
    ASSERT_TRUE(system.ReadDevices());
    bool found = false;
    EXPECT_DOUBLE_EQ(system.ChannelValue(161, 0, found), 24.5);
    EXPECT_DOUBLE_EQ(system.ChannelValue(180, 0, found), -3.5);
    EXPECT_DOUBLE_EQ(system.ChannelValue(174, 0, found), 51.2);
    EXPECT_DOUBLE_EQ(system.ChannelValue(170, 0, found), 9);
    system.SetChannelValue(160 + 15, 1);
    ASSERT_TRUE(system.ReadDevices());
    EXPECT_DOUBLE_EQ(system.ChannelValue(174, 0, found), 512);
    EXPECT_EQ(system.FailureCount(161, found), 0U);

    SimFaults silent;
    silent.silent = true;
    bus.building.SetFaults(0x4001, silent);
    // Each read of the silent room unit adds one to the failure count of its channel 194, while
    // ReadDevices still returns true. One answer afterwards sets the count back to 0.
    for (std::uint32_t expected = 1; expected <= 3; ++expected) {
        ASSERT_TRUE(system.ReadDevices());
        EXPECT_EQ(system.FailureCount(192 + 2, found), expected);
    }
    EXPECT_EQ(system.LastReadSummary().failed, 1U);
    EXPECT_TRUE(system.LastReadSummary().shortAnswers.empty()); // silence is not short
    bus.building.SetFaults(0x4001, {});
    ASSERT_TRUE(system.ReadDevices());
    EXPECT_EQ(system.FailureCount(192 + 2, found), 0U);
}

TEST_F(BusFixture, EveryFaultCountsAsAFailedRead)
{
    useTable();
    auto late = SimFaults{};
    // An answer late by four answer waits counts as missed.
    late.lateBy = std::chrono::duration_cast<std::chrono::microseconds>(test::TestPacing().answerWait * 4);
    struct Case {
        const char *what;
        SimFaults faults;
    };
    SimFaults badCrc, zero, garbage;
    badCrc.badCrc = true;
    zero.zeroFirstWord = true;
    garbage.garbage = true;
    const Case cases[] = {{"bad CRC", badCrc}, {"word 0 = 0", zero}, {"garbage", garbage}, {"late", late}};
    bool found = false;
    // Each fault alone costs one failed read on channel 161, and the next clean read sets the
    // count back to 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bus.building.SetFaults(0x0123, c.faults);
        ASSERT_TRUE(system.ReadDevices());
        EXPECT_EQ(system.FailureCount(161, found), 1U);
        bus.building.SetFaults(0x0123, {});
        ASSERT_TRUE(system.ReadDevices());
        EXPECT_EQ(system.FailureCount(161, found), 0U);
    }
}

// A module that answers an intact frame with too few words has not been read: a flow of
// 0 degC stored for a missing word would drive a loop, a frozen value would look healthy.
TEST_F(BusFixture, ShortAnswerIsAFailedReadThatRepeatsTheLastValues)
{
    useTable();
    // The last words are pinned first so that the kept values are not zero: 453 reads as 45.3 on
    // channel 182 and 55 as 5.5 on 199.
    bus.building.PinAnswerWord(0x0123, 11, 453); // Temperature3, the last word
    bus.building.PinAnswerWord(0x4001, 6, 55);   // Disp Value 2, the last word
    ASSERT_TRUE(system.ReadDevices());
    struct Case {
        const char *what;
        std::uint16_t serial;
        int words;
        std::uint16_t channel; // the channel of the word left out
        double kept;
    };
    // With one word of twelve, even channel 161, whose word did arrive, keeps its last value 24.0,
    // because the whole answer is dropped.
    const Case cases[] = {
        {"power module, one word short", 0x0123, 11, 160 + 22, 45.3},
        {"power module, one word", 0x0123, 1, 160 + 1, 24.0},
        {"room unit, one word short", 0x4001, 6, 192 + 7, 5.5},
    };
    bool found = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SimFaults shortAnswer;
        shortAnswer.shortAnswerWords = c.words;
        bus.building.SetFaults(c.serial, shortAnswer);
        // History positions 0 and 1 both hold the kept value, and the failure count climbs by one
        // per read.
        for (std::uint32_t expected = 1; expected <= 2; ++expected) {
            ASSERT_TRUE(system.ReadDevices());
            EXPECT_EQ(system.FailureCount(c.channel, found), expected);
            EXPECT_DOUBLE_EQ(system.ChannelValue(c.channel, 0, found), c.kept);
            EXPECT_DOUBLE_EQ(system.ChannelValue(c.channel, 1, found), c.kept);
        }
        const ReadSummary summary = system.LastReadSummary();
        // The other module answered and the short one counts as failed. moduleBase is the channel
        // with its low five bits cleared, so 182 & ~31 = 160. The needed count is 12 words for a
        // power module and 7 for a room unit.
        EXPECT_EQ(summary.answered, 1U);
        EXPECT_EQ(summary.failed, 1U);
        ASSERT_EQ(summary.shortAnswers.size(), 1U);
        EXPECT_EQ(summary.shortAnswers[0].moduleBase, c.channel & ~31);
        EXPECT_EQ(summary.shortAnswers[0].words, c.words);
        EXPECT_EQ(summary.shortAnswers[0].needed, c.serial == 0x0123 ? 12 : 7);
        bus.building.SetFaults(c.serial, {});
        ASSERT_TRUE(system.ReadDevices());
        EXPECT_EQ(system.FailureCount(c.channel, found), 0U);
        EXPECT_TRUE(system.LastReadSummary().shortAnswers.empty());
    }
}

TEST_F(BusFixture, HistoryMovesOncePerRead)
{
    useTable();
    // Three reads with word 0 at 10, 20 and 30 push 1.0, 2.0 and 3.0. Position 0 is the newest,
    // and position 3 still holds the 0 from before the first read.
    for (std::int16_t w : {10, 20, 30}) {
        bus.building.PinAnswerWord(0x0123, 0, w);
        ASSERT_TRUE(system.ReadDevices());
    }
    bool found = false;
    const double expected[] = {3.0, 2.0, 1.0, 0.0};
    for (int p = 0; p < 4; ++p)
        EXPECT_DOUBLE_EQ(system.ChannelValue(161, p, found), expected[p]) << "position " << p;
    // A silent module repeats its last values.
    SimFaults silent;
    silent.silent = true;
    bus.building.SetFaults(0x0123, silent);
    // The silent read still moves the history once, so 3.0 sits at both positions 0 and 1.
    ASSERT_TRUE(system.ReadDevices());
    EXPECT_DOUBLE_EQ(system.ChannelValue(161, 0, found), 3.0);
    EXPECT_DOUBLE_EQ(system.ChannelValue(161, 1, found), 3.0);
}

TEST_F(BusFixture, RoomUnitSwitchedSetValueFollowsTheMode)
{
    useTable();
    // Channels 196 and 197 carry the day and night set values. Channel 200 reports the one the
    // mode selects, after the next read.
    system.SetChannelValue(192 + 4, 21);
    system.SetChannelValue(192 + 5, 18);
    ASSERT_TRUE(system.ReadDevices());
    bool found = false;
    EXPECT_EQ(system.ChannelValue(192 + 8, 0, found), 21);
    system.SetNightMode();
    ASSERT_TRUE(system.ReadDevices());
    EXPECT_EQ(system.ChannelValue(192 + 8, 0, found), 18);
}

TEST_F(BusFixture, SetValuesAreSampledAtTheEndOfTheReadStep)
{
    useTable();
    system.WriteSetValue(0, "w", 21, 18);
    ASSERT_TRUE(system.ReadDevices());
    // A write to the set value channel shows in ChannelValue only after the next read samples it.
    system.SetChannelValue(64100, 23);
    bool found = false;
    EXPECT_EQ(system.ChannelValue(64100, 0, found), 21);
    ASSERT_TRUE(system.ReadDevices());
    EXPECT_EQ(system.ChannelValue(64100, 0, found), 23);
    QString name;
    double day = 0, night = 0;
    system.ReadSetValue(0, name, day, night);
    EXPECT_EQ(night, 20);
}
