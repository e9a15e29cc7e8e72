// The master's receiver: the bytes arrive on a port one by one and go through
// BusLink::ReceiveFrame (and so ReceiveByte) exactly as in a cycle. Must hold:
// - no call delivers more than 64 words, and an accepted frame never starts with word 0;
// - an accepted frame, sent again by the codec, is accepted with the same words;
// - noise of any kind before an intact answer does not cost that answer.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "bus/BusLink.h"
#include "bus/FrameCodec.h"
#include "support/ScriptedBackend.h"

#include <array>
#include <vector>

namespace zelvanor::fuzz {

namespace {

struct Received {
    bool ok = false;
    std::vector<std::uint16_t> words;
};

// Every ReceiveFrame call until the port's input is used up.
std::vector<Received> ReceiveAll(const QByteArray &bytes)
{
    auto port = std::make_shared<test::ScriptedPort>();
    port->input.assign(bytes.begin(), bytes.end());
    BusLink link(QStringLiteral("COM1"), 9600, 1, test::ScriptedEnvironment(port));
    FUZZ_CHECK(link.Open());
    std::vector<Received> calls;
    do {
        std::array<std::int16_t, BusLink::kReceivedWords> words{};
        int count = -1;
        Received r;
        r.ok = link.ReceiveFrame(words.data(), kMaxFrameWords, count);
        FUZZ_CHECK(count >= 0 && count <= kMaxFrameWords);
        for (int i = 0; i < count; ++i)
            r.words.push_back(static_cast<std::uint16_t>(words[i]));
        calls.push_back(std::move(r));
    } while (!port->input.empty());
    return calls;
}

QByteArray Encoded(std::uint16_t address, const std::vector<std::uint16_t> &words)
{
    const std::vector<std::uint8_t> frame = EncodeFrame(address, words);
    return QByteArray(reinterpret_cast<const char *>(frame.data()), static_cast<qsizetype>(frame.size()));
}

} // namespace

int FuzzFrameReceiver(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = Bytes(data, size);
    for (const Received &r : ReceiveAll(input)) {
        if (!r.ok)
            continue;
        FUZZ_CHECK(!r.words.empty() && r.words[0] != 0);
        const std::vector<Received> again = ReceiveAll(Encoded(7, r.words));
        FUZZ_CHECK(again.size() == 1 && again[0].ok && again[0].words == r.words);
    }

    // An intact answer right after the noise (its start byte ends whatever came before).
    const std::vector<std::uint16_t> answer = {0x0101, 0x7E7D, 0x7B7A, 0};
    const std::vector<Received> calls = ReceiveAll(input + Encoded(31, answer));
    FUZZ_CHECK_MSG(calls.back().ok && calls.back().words == answer,
                   QStringLiteral("the answer after %1 bytes of noise was lost").arg(input.size()));
    return 0;
}

} // namespace zelvanor::fuzz
