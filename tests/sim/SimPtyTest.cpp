// The building on a real pseudo-terminal, talked to by the master's own serial link.
#include "SimBusHelpers.h"
#include "sim/SimPtyServer.h"

#include <gtest/gtest.h>
#include <thread>

using namespace zelvanor;
using namespace zelvanor::test;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kPower = 291;         // address number 5
constexpr std::uint16_t kRoom = 16385;        // address number 6
constexpr std::uint16_t kBootLoaded = 0x4123; // room unit in its boot loader, address number 7
// Read addresses of the power module at address number 5 and the room unit at 6, built by At from
// the module base and the read sub-address.
const std::uint16_t kPowerRead = At(5, SubAddress::Read), kRoomRead = At(6, SubAddress::Read);

// Waits, with a bound, until the server has put more than `before` bytes on the bus.
bool WaitForBytes(const SimPtyServer &server, std::uint64_t before, std::chrono::milliseconds bound = 5s)
{
    // The deadline is fixed once; the loop polls every millisecond and returns true as soon as the
    // count passes before, false once the bound, 5 s by default, is over.
    const auto end = std::chrono::steady_clock::now() + bound;
    // BytesWritten is a running total, so callers sample it before sending and pass that sample as
    // before.
    while (server.BytesWritten() <= before) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Member order matters: the server takes the building and is declared after it, so it is built
// after the building and destroyed before it.
class PtyFixture : public ::testing::Test {
protected:
    SimBuilding building{{ModuleAt(kPower, 5), ModuleAt(kRoom, 6), ModuleAt(kBootLoaded, 7, true)}};
    SimPtyServer server{building};
    // Tenth-scale pacing shared by the link and by the fixed pauses in read and matchQuery.
    BusPacing pacing = BusPacing{}.Scaled(0.1);
    std::unique_ptr<BusLink> link;

    void SetUp() override
    {
        // The slave path is read only after Start succeeded; the link cannot be built before it
        // exists.
        ASSERT_TRUE(server.Start()) << server.LastError().toStdString();
        ASSERT_TRUE(server.SlavePath().startsWith(QStringLiteral("/dev/")));
        link = std::make_unique<BusLink>(QStringLiteral("COM1"), 9600, 1, PtyEnvironment(server.SlavePath(), pacing));
        ASSERT_TRUE(link->Open()) << link->LastOpenResult().message.toStdString();
    }

    // A read request as the cycle makes it. expectAnswer waits for the server's answer
    // to be out before the fixed pause, so a loaded machine does not fail the test.
    bool read(std::uint16_t address, std::vector<std::int16_t> &words, bool expectAnswer = true)
    {
        // Purge runs before the byte count is sampled, so bytes left from an earlier exchange,
        // such as a late answer, are not taken for this one.
        link->Purge();
        const auto before = server.BytesWritten();
        link->SendRequest(address, 0);
        if (expectAnswer) {
            // EXPECT rather than ASSERT because fatal assertions only work in functions returning
            // void; a timeout is recorded and the read still goes on.
            EXPECT_TRUE(WaitForBytes(server, before));
        }
        link->Pause(pacing.answerWait);
        words.assign(64, 0);
        int count = 0;
        const bool ok = link->ReceiveFrame(words.data(), 64, count);
        words.resize(static_cast<std::size_t>(count));
        return ok;
    }

    // Sends a match frame built from n and pattern to the boot loader address and reports whether
    // any byte came back within the match pause.
    bool matchQuery(int n, int pattern, bool expectAnswer)
    {
        link->Purge();
        const auto before = server.BytesWritten();
        const auto w = MatchFrame(static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(pattern));
        link->SendFrame(kBootLoaderAddress, w.data(), static_cast<int>(w.size()));
        if (expectAnswer) {
            EXPECT_TRUE(WaitForBytes(server, before));
        }
        link->Pause(pacing.matchWait);
        // Only whether a byte is waiting counts; its value is not checked.
        return link->PollByte();
    }
};

// Converts each word to int16 so it compares with what ReceiveFrame fills, e.g. 0xFFDD becomes
// -35.
std::vector<std::int16_t> Signed(const std::vector<std::uint16_t> &w)
{
    return {w.begin(), w.end()};
}

} // namespace

TEST_F(PtyFixture, ReceiveFrameGetsTheTwelveWordsOfAPowerModule)
{
    building.PinAnswerWord(kPower, 0, 245);
    building.PinAnswerWord(kPower, 9, -35); // 0xFFDD: a 0xFF byte crosses the line unchanged
    building.PinAnswerWord(kPower, 6, 512);
    std::vector<std::int16_t> words;
    ASSERT_TRUE(read(kPowerRead, words));
    // The whole answer must equal the module's own answer words for the building's outer
    // temperature, not just the pinned ones.
    EXPECT_EQ(words, Signed(building.Module(kPower)->ReadAnswerWords(building.OuterTemperature())));
    ASSERT_EQ(words.size(), 12u);
    EXPECT_EQ(words[0], 245);
    EXPECT_EQ(words[9], -35);
    EXPECT_EQ(words[6], 512);

    // The same vector is reused; the room unit's read answer is shorter, 7 words.
    ASSERT_TRUE(read(kRoomRead, words));
    EXPECT_EQ(words.size(), 7u);
}

TEST_F(PtyFixture, PollByteSeesOnlyAMatchingBootLoader)
{
    // The reset goes out first, with no answer waited for, so the queries below start from a fresh
    // match.
    const auto reset = ResetMatchingFrame();
    link->SendFrame(kBootLoaderAddress, reset.data(), static_cast<int>(reset.size()));
    // The right pattern gets an answer; the same count with pattern plus one gets none.
    EXPECT_TRUE(matchQuery(16, kBootLoaded, true));
    EXPECT_FALSE(matchQuery(16, kBootLoaded + 1, false));
    EXPECT_FALSE(matchQuery(16, kBootLoaded, false)); // fully matched now
    // The boot loader does not answer the status request of the application.
    link->Purge();
    // Address number 7 holds the module in its boot loader, so the application status request must
    // go unanswered.
    link->SendRequest(At(7, SubAddress::Status), 0);
    link->Pause(pacing.answerWait);
    EXPECT_FALSE(link->PollByte());
}

namespace {

struct LinkFault {
    const char *name;
    SimFaults faults;
};

// Builds a default SimFaults and applies one setter; captureless lambdas convert to the function
// pointer, so each table entry turns on one fault.
SimFaults Fault(void (*set)(SimFaults &))
{
    SimFaults f;
    set(f);
    return f;
}

const LinkFault kLinkFaults[] = {
    {"Silent", Fault([](SimFaults &f) { f.silent = true; })},
    {"BadCrc", Fault([](SimFaults &f) { f.badCrc = true; })},
    {"ZeroFirstWord", Fault([](SimFaults &f) { f.zeroFirstWord = true; })},
    {"Garbage", Fault([](SimFaults &f) { f.garbage = true; })},
    {"Late", Fault([](SimFaults &f) { f.lateBy = 1s; })},
};

} // namespace

// Each parameter runs the full fixture, with a fresh building, server and link.
class PtyFaults : public PtyFixture, public ::testing::WithParamInterface<LinkFault> {};

TEST_P(PtyFaults, ReceiveFrameFailsAndRecoversWhenTheFaultClears)
{
    std::vector<std::int16_t> words;
    building.SetFaults(kPower, GetParam().faults);
    // A silent or late module puts no bytes out within the read, so waiting for them would only
    // time out; the other faults still send a broken answer.
    const bool answers = !GetParam().faults.silent && GetParam().faults.lateBy.count() == 0;
    EXPECT_FALSE(read(kPowerRead, words, answers));
    // Default SimFaults clear the fault; the next read must then succeed with all 12 words,
    // showing the link recovers.
    building.SetFaults(kPower, {});
    EXPECT_TRUE(read(kPowerRead, words));
    EXPECT_EQ(words.size(), 12u);
}

INSTANTIATE_TEST_SUITE_P(Faults, PtyFaults, ::testing::ValuesIn(kLinkFaults),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PtyFixture, LateAnswerArrivesAfterThePauseUnlessTheMasterSendsFirst)
{
    std::vector<std::int16_t> words;
    SimFaults late;
    // 300 ms is past the read's fixed pause, so read fails, yet the answer still comes later.
    late.lateBy = 300ms;
    building.SetFaults(kPower, late);
    auto before = server.BytesWritten();
    EXPECT_FALSE(read(kPowerRead, words, false));
    // With no new request, ReceiveFrame picks up the late answer whole: 12 words.
    ASSERT_TRUE(WaitForBytes(server, before));
    int count = 0;
    words.assign(64, 0);
    EXPECT_TRUE(link->ReceiveFrame(words.data(), 64, count));
    EXPECT_EQ(count, 12);

    // The master moves on to the next module before the late answer is due: dropped.
    late.lateBy = 1s;
    building.SetFaults(kPower, late);
    EXPECT_FALSE(read(kPowerRead, words, false));
    // The late answer is still pending in the server, not yet dropped.
    EXPECT_EQ(server.AnswersDropped(), 0U);
    // The room unit's answer is out only after the server took the request that ends
    // the wait for the late one.
    EXPECT_TRUE(read(kRoomRead, words));
    EXPECT_EQ(server.AnswersDropped(), 1U);
    // The dropped answer never reaches the link, so nothing is left to poll.
    EXPECT_FALSE(link->PollByte());
}

TEST_F(PtyFixture, ServesAcrossRepeatedOpenAndClose)
{
    std::vector<std::int16_t> words;
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        // Servo positions 0, 100, 200, 300 and 400, one per cycle.
        const std::uint16_t servo = static_cast<std::uint16_t>(100 * cycle);
        link->SendRequest(At(5, SubAddress::Servo), servo);
        ASSERT_TRUE(read(kPowerRead, words));
        EXPECT_EQ(words[WordIndex(PowerModuleAnswerWord::ServoPosition)], servo);
        // Closing and reopening the master link each cycle must not stop the server on the same
        // pseudo-terminal.
        ASSERT_TRUE(link->Close());
        ASSERT_TRUE(link->Open());
    }
    // 5 cycles of one servo write and one read each give 10 frames at the power module.
    EXPECT_EQ(building.Module(kPower)->ReceivedFrames().size(), 10u);
}

TEST(SimPtyServer, SeveralServersRunSideBySide)
{
    // Two buildings with a power module at the same address number 5 but different serials and
    // pinned first words.
    SimBuilding first({ModuleAt(kPower, 5)});
    SimBuilding second({ModuleAt(300, 5)});
    first.PinAnswerWord(kPower, 0, 111);
    second.PinAnswerWord(300, 0, 222);
    SimPtyServer a(first);
    SimPtyServer b(second);
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    // A second Start on a running server fails.
    EXPECT_FALSE(a.Start());
    EXPECT_NE(a.SlavePath(), b.SlavePath());
    const BusPacing pacing = BusPacing{}.Scaled(0.1);
    // Each link must read its own server's pinned word, 111 or 222, showing the two do not share a
    // bus.
    for (auto [server, expected] : {std::pair{&a, 111}, std::pair{&b, 222}}) {
        BusLink link(QStringLiteral("COM2"), 9600, 1, PtyEnvironment(server->SlavePath(), pacing));
        ASSERT_TRUE(link.Open());
        const auto before = server->BytesWritten();
        link.SendRequest(kPowerRead, 0);
        ASSERT_TRUE(WaitForBytes(*server, before));
        link.Pause(pacing.answerWait);
        std::int16_t words[64] = {};
        int count = 0;
        EXPECT_TRUE(link.ReceiveFrame(words, 64, count));
        EXPECT_EQ(words[0], expected);
    }
    // Stopping one server leaves the other running.
    a.Stop();
    EXPECT_FALSE(a.IsRunning());
    EXPECT_TRUE(b.IsRunning());
}
