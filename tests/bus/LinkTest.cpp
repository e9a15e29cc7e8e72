/*
 * Tests BusLink over a ScriptedPort that records written bytes and RTS changes and serves queued
 * input, together with the shared EncodeFrame and FrameDecoder. The fixture opens the link in
 * SetUp, feed appends bytes to the port's input, and receive reads one frame into at most 64 words
 * trimmed to the delivered count. Sending is compared byte for byte with fixed frames and with
 * EncodeFrame. Receiving is tried with intact, corrupted, torn, truncated and wrongly addressed
 * answers; other tests cover the capacity limit, failed reads and writes, thread ownership of the
 * port, and open errors for a missing device, a file and a folder.
 */
#include "bus/BusLink.h"
#include "bus/Crc16.h"
#include "bus/FrameCodec.h"
#include "bus/ModuleProtocol.h"
#include "support/ScriptedBackend.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

using namespace zelvanor;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One send example: the address and words given to SendFrame, the exact bytes expected on the
// wire, and a label for the parameter name.
struct FrameCase {
    const char *name;
    std::uint16_t address;
    std::vector<std::uint16_t> words;
    Bytes wire;
};

const FrameCase kFrames[] = {
    {"RequestToChannel160", 160, {0}, {0x7E, 0x00, 0xA0, 0x7A, 0x00, 0x01, 0x00, 0x00, 0x90, 0xAA, 0x7B}},
    {"BootLoaderReset",
     kBootLoaderAddress,
     ResetMatchingFrame(),
     {0x7E, 0xFA, 0x55, 0x7A, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x99, 0xEA, 0x7B}},
    {"StuffedAddressAndData",
     0x007B,
     {0x007E},
     {0x7E, 0x00, 0x7D, 0x5B, 0x7A, 0x00, 0x01, 0x00, 0x7D, 0x5E, 0x86, 0xB6, 0x7B}},
};

class LinkFixture : public ::testing::Test {
protected:
    // Shared with the link through ScriptedEnvironment, so the test sees what was written and
    // queues what is to be read.
    std::shared_ptr<test::ScriptedPort> port = std::make_shared<test::ScriptedPort>();
    BusLink link{"COM1", 9600, 1, test::ScriptedEnvironment(port)};
    void SetUp() override { ASSERT_TRUE(link.Open()); }
    void feed(const Bytes &bytes) { port->input.insert(port->input.end(), bytes.begin(), bytes.end()); }
    bool receive(std::vector<std::int16_t> &words)
    {
        // Room for 64 words; afterwards the vector holds exactly the count ReceiveFrame reported.
        words.assign(64, 0);
        int count = 0;
        const bool ok = link.ReceiveFrame(words.data(), 64, count);
        words.resize(count);
        return ok;
    }
};

// The answer a module sends: address 0..31, encoded by the shared codec.
Bytes answer(std::uint16_t address, std::vector<std::uint16_t> words)
{
    return EncodeFrame(address, words);
}

} // namespace

class FrameBytes : public LinkFixture, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameBytes, SendFrameWritesExactlyTheWireBytes)
{
    const auto &c = GetParam();
    EXPECT_TRUE(link.SendFrame(c.address, c.words.data(), static_cast<int>(c.words.size())));
    EXPECT_EQ(port->written, c.wire);
}

TEST_P(FrameBytes, SharedEncoderProducesTheSameBytes)
{
    const auto &c = GetParam();
    EXPECT_EQ(EncodeFrame(c.address, c.words), c.wire);
}

INSTANTIATE_TEST_SUITE_P(Examples, FrameBytes, ::testing::ValuesIn(kFrames),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LinkFixture, TransmitterIsSwitchedAroundEachFrame)
{
    // Opening leaves RTS off (transmit) until the first frame ends; then on (receive).
    ASSERT_EQ(port->rtsChanges, std::vector<bool>{false});
    link.SendRequest(160, 0);
    EXPECT_EQ(port->rtsChanges, (std::vector<bool>{false, false, true}));
}

TEST_F(LinkFixture, StuffedDataWordIsCoveredByTheCrcAsSent)
{
    const std::uint16_t word = 0x7A7B;
    link.SendFrame(0x0040, &word, 1);
    const Bytes &w = port->written;
    // Everything between the start byte and the CRC, including the escape bytes produced by the
    // data word.
    const Bytes body(w.begin() + 1, w.begin() + 10); // address .. last data byte, as sent
    // 0x7A and 0x7B each go out as 0x7D followed by the byte with bit 5 cleared.
    ASSERT_EQ(Bytes(w.begin() + 6, w.begin() + 10), (Bytes{0x7D, 0x5A, 0x7D, 0x5B}));
    std::uint16_t crc = 0;
    for (auto b : body)
        Crc16Update(b, crc);
    Crc16Finish(crc);
    // What follows is the CRC, low byte first, each byte stuffed when needed.
    Bytes tail(w.begin() + 10, w.end() - 1);
    Bytes expected;
    for (std::uint8_t b : {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)}) {
        if (NeedsStuffing(b)) {
            expected.push_back(0x7D);
            expected.push_back(b & 0xDF);
        } else {
            expected.push_back(b);
        }
    }
    EXPECT_EQ(tail, expected);
}

TEST_F(LinkFixture, CrcByteEqualToStartIsStuffedAndNotFedIntoTheCrc)
{
    // Third example: the CRC 0xB686 is fine; search a frame whose CRC low byte is 0x7E.
    std::uint16_t found = 0;
    // Tries every nonzero word; the 16-bit counter wraps to 0 after 65535 and ends the loop.
    for (std::uint16_t v = 1; v != 0; ++v) {
        const Bytes wire = EncodeFrame(0x0001, std::vector<std::uint16_t>{v});
        // With an unstuffed high byte, the stuffed low byte sits just before the high and end
        // bytes: 0x7E goes out as 0x7D 0x5E.
        if (wire[wire.size() - 3] == 0x5E && wire[wire.size() - 4] == 0x7D) {
            found = v;
            break;
        }
    }
    ASSERT_NE(found, 0);
    link.SendFrame(0x0001, &found, 1);
    EXPECT_EQ(port->written, EncodeFrame(0x0001, std::vector<std::uint16_t>{found}));
    // And the receiver accepts it: the un-stuffed CRC byte enters the check.
    feed(EncodeFrame(0x0001, std::vector<std::uint16_t>{found}));
    std::vector<std::int16_t> words;
    EXPECT_TRUE(receive(words));
    EXPECT_EQ(static_cast<std::uint16_t>(words.at(0)), found);
}

TEST_F(LinkFixture, ReceivesAnIntactAnswer)
{
    // 0x7E7D needs both bytes stuffed; 0xFFFF comes back as -1 because received words are signed
    // 16-bit.
    feed(answer(0, {245, 1, 2, 0x7E7D, 0xFFFF}));
    std::vector<std::int16_t> words;
    ASSERT_TRUE(receive(words));
    EXPECT_EQ(words, (std::vector<std::int16_t>{245, 1, 2, 0x7E7D, -1}));
}

TEST_F(LinkFixture, CorruptedFrameThenIntactFrameIsAccepted)
{
    Bytes bad = answer(0, {11, 22});
    // The flipped bit breaks the CRC, so the first receive fails; the following intact frame must
    // still be accepted.
    bad[7] ^= 0x01; // a data bit flipped on the line
    std::vector<std::int16_t> words;
    feed(bad);
    EXPECT_FALSE(receive(words));
    feed(answer(0, {33, 44}));
    ASSERT_TRUE(receive(words));
    EXPECT_EQ(words, (std::vector<std::int16_t>{33, 44}));
}

TEST_F(LinkFixture, AFrameTornOffAfterAnEscapeDoesNotSpoilTheNextOne)
{
    // Found by fuzzing: the escape flag outlived the start byte of the next frame.
    feed({0x7E, 0x73, 0x7D});
    feed(answer(0, {55, 66}));
    std::vector<std::int16_t> words;
    ASSERT_TRUE(receive(words));
    EXPECT_EQ(words, (std::vector<std::int16_t>{55, 66}));
}

TEST_F(LinkFixture, RejectedAnswers)
{
    struct Case {
        const char *what;
        Bytes bytes;
    };
    Bytes truncated = answer(0, {5, 6});
    truncated.pop_back(); // no end byte by the time the input runs dry
    // Found by fuzzing: one word, then a second separator and length 0, with a CRC over all
    // of it; the word from before the separator passed for the answer.
    Bytes twoSeparators = {0x00, 0x00, 0x7A, 0x00, 0x01, 0x12, 0x34, 0x7A, 0x00, 0x00};
    const std::uint16_t crc = Crc16(twoSeparators);
    // The CRC bytes are appended unstuffed below, so neither may need stuffing.
    ASSERT_FALSE(NeedsStuffing(crc & 0xFF) || NeedsStuffing(crc >> 8));
    twoSeparators.insert(twoSeparators.begin(), 0x7E);
    twoSeparators.insert(twoSeparators.end(),
                         {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8), 0x7B});
    // The link refuses module and boot-loader addresses, although FrameDecoder alone passes frames
    // of any address.
    const Case cases[] = {
        {"a module's address is ignored", answer(ModuleBase(1), {5})},
        {"the boot loaders' address is ignored", answer(kBootLoaderAddress, {5})},
        {"word 0 = 0 counts as no answer", answer(3, {0, 7})},
        {"missing end byte", truncated},
        {"words before a second separator", twoSeparators},
        {"nothing at all", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is read on its own input, and each must make ReceiveFrame return false.
        port->input.clear();
        feed(c.bytes);
        std::vector<std::int16_t> words;
        EXPECT_FALSE(receive(words));
    }
}

TEST_F(LinkFixture, SurplusWordsAreNeverDelivered)
{
    std::vector<std::uint16_t> many(70);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<std::uint16_t>(i + 1);
    feed(answer(1, many));
    std::vector<std::int16_t> words;
    EXPECT_TRUE(receive(words));
    // Of 70 words sent, the 64-word buffer takes words 1 to 64, and the receive still succeeds.
    ASSERT_EQ(words.size(), 64U);
    EXPECT_EQ(words.back(), 64);
}

TEST_F(LinkFixture, CapacityLimitsTheCopy)
{
    feed(answer(1, {1, 2, 3, 4, 5}));
    std::int16_t words[3] = {};
    int count = 0;
    // A capacity of 3 copies the first three of five words and reports 3.
    EXPECT_TRUE(link.ReceiveFrame(words, 3, count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(words[2], 3);
}

TEST_F(LinkFixture, FailedReadFailsTheReceive)
{
    feed(answer(1, {1}));
    // A complete frame is queued, yet the failing read makes the receive fail.
    port->failReads = true;
    std::vector<std::int16_t> words;
    EXPECT_FALSE(receive(words));
}

TEST_F(LinkFixture, PollByteSeesAnyByte)
{
    EXPECT_FALSE(link.PollByte());
    feed({0x42});
    EXPECT_TRUE(link.PollByte());
    // The first poll consumed the byte, so the second finds nothing.
    EXPECT_FALSE(link.PollByte());
}

TEST_F(LinkFixture, OpeningTwiceIsRefusedAndLeavesTheLinkOpen)
{
    EXPECT_FALSE(link.Open());
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.BaudRate(), 9600);
    EXPECT_TRUE(link.Close());
    EXPECT_FALSE(link.IsOpen());
    // BaudRate reads 0 once the link is closed.
    EXPECT_EQ(link.BaudRate(), 0);
}

// The port belongs to the thread that opened it: another thread can neither use nor
// close it, and the opener goes on as before.
TEST_F(LinkFixture, AnotherThreadCannotUseOrCloseTheLink)
{
    bool sent = true, closed = true, owned = true;
    std::thread other([&] {
        owned = link.OwnedByThisThread();
        sent = link.SendRequest(160, 0);
        closed = link.Close();
    });
    other.join();
    EXPECT_FALSE(owned);
    EXPECT_FALSE(sent);
    EXPECT_FALSE(closed);
    // Nothing from the other thread reached the port; the opener can still send and close.
    EXPECT_TRUE(port->written.empty());
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(link.OwnedByThisThread());
    EXPECT_TRUE(link.SendRequest(160, 0));
    EXPECT_EQ(port->written.size(), 11U);
    EXPECT_TRUE(link.Close());
}

TEST_F(LinkFixture, WriteFailureClearsTheResultButTheFrameGoesOut)
{
    port->failWrites = true;
    EXPECT_FALSE(link.SendRequest(160, 0));
    // All 11 bytes of the request are written although the call reports failure.
    EXPECT_EQ(port->written.size(), 11U);
}

TEST(LinkOpen, MissingDeviceKeepsTheSystemReason)
{
    LinkEnvironment env = LinkEnvironment::Default();
    env.resolvePort = [](const QString &) {
        // Resolves the logical name to a path that does not exist, with no transmitter switching.
        return PortConfig{QStringLiteral("/dev/zelvanor-no-such-port"), TransmitterSwitch::None};
    };
    BusLink link("COM3", 9600, 1, env);
    EXPECT_FALSE(link.Open());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.LastOpenResult().error, PortError::NotFound);
    EXPECT_FALSE(link.LastOpenResult().message.isEmpty());
    // The link keeps the logical name it was given, not the resolved path.
    EXPECT_EQ(link.PortName(), QStringLiteral("COM3"));
}

TEST(LinkOpen, AFileOrAFolderIsNoSerialDevice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("port.txt"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    for (const auto &[path, what] : {std::pair{file, "a regular file"}, std::pair{dir.path(), "a directory"}}) {
        LinkEnvironment env = LinkEnvironment::Default();
        env.resolvePort = [path = path](const QString &) { return PortConfig{path, TransmitterSwitch::None}; };
        BusLink link("COM3", 9600, 1, env);
        EXPECT_FALSE(link.Open());
        EXPECT_EQ(link.LastOpenResult().error, PortError::NotADevice);
        // For example "<dir>/port.txt is a regular file, not a serial device".
        EXPECT_EQ(link.LastOpenResult().message,
                  QStringLiteral("%1 is %2, not a serial device").arg(path, QLatin1String(what)));
    }
}

TEST(FrameDecoder, ReassemblesFramesOfAnyAddressAndDropsBadOnes)
{
    FrameDecoder decoder;
    const std::vector<std::uint16_t> match = MatchFrame(kFullMatchBits, 0x7E7B);
    Bytes stream = EncodeFrame(kBootLoaderAddress, match);
    Bytes bad = EncodeFrame(200, std::vector<std::uint16_t>{1});
    // The address-200 frame is corrupted and placed ahead of the boot-loader frame in one stream.
    bad[6] ^= 0x10;
    stream.insert(stream.begin(), bad.begin(), bad.end());
    std::vector<Frame> frames;
    for (auto b : stream)
        if (auto f = decoder.Feed(b))
            frames.push_back(*f);
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_EQ(frames[0].address, kBootLoaderAddress);
    EXPECT_EQ(frames[0].words, match);
    // The corrupted frame is counted as rejected, not returned.
    EXPECT_EQ(decoder.rejectedFrames(), 1);
}
