/*
 * Simulates a bus of modules: bytes sent to the bus pass through a frame decoder, and each whole
 * frame is logged and dispatched to the modules it addresses. Each module's answer is turned into
 * output bytes shaped by that module's faults. Boot-loader frames reach every module and may be
 * answered, and service broadcasts reach every module unanswered. Other frames go to the modules
 * owning the address, together with the outer temperature and the heating power of the module that
 * heats them. One mutex guards modules, decoder, bus log and settings; find, dispatch and render
 * expect it already held.
 */
#include "sim/SimBuilding.h"

#include "bus/ModuleProtocol.h"

#include <algorithm>

namespace zelvanor {

namespace {

// Number of random bytes that replace a whole answer when a module's garbage fault is set.
constexpr int kGarbageBytes = 12;

// Flips a bit of the last CRC byte without turning it into a control byte, so the frame
// keeps its shape and only its check fails.
void CorruptCrc(std::vector<std::uint8_t> &frame)
{
    auto &b = frame[frame.size() - 2];
    // Some flip always gives a byte that needs no stuffing, so the frame keeps its length.
    for (const std::uint8_t flip : {0x01, 0x02, 0x04, 0x08, 0x10, 0x80}) {
        const auto c = static_cast<std::uint8_t>(b ^ flip);
        // The first flip whose result needs no stuffing is kept: a byte 0x7B flipped by 0x01 gives
        // 0x7A, inside the control range, so 0x02 is tried and gives 0x79.
        if (!NeedsStuffing(c)) {
            b = c;
            return;
        }
    }
}

} // namespace

SimBuilding::SimBuilding(const std::vector<SimModuleSetup> &modules)
{
    for (const auto &m : modules)
        AddModule(m);
}

// A duplicate serial is refused with false and leaves the module list unchanged, so each serial
// appears at most once.
bool SimBuilding::AddModule(const SimModuleSetup &setup)
{
    std::lock_guard lock(mutex_);
    // find takes no lock of its own and runs under the lock taken here.
    if (find(setup.serial))
        return false;
    modules_.emplace_back(setup);
    return true;
}

bool SimBuilding::RemoveModule(std::uint16_t serial)
{
    std::lock_guard lock(mutex_);
    const auto it =
        std::find_if(modules_.begin(), modules_.end(), [serial](const auto &m) { return m.Serial() == serial; });
    if (it == modules_.end())
        return false;
    modules_.erase(it);
    return true;
}

// The pointer points into modules_, so it is only good while the lock is held and no module is
// added or removed.
SimModule *SimBuilding::find(std::uint16_t serial)
{
    for (auto &m : modules_) {
        if (m.Serial() == serial)
            return &m;
    }
    return nullptr;
}

std::vector<SimOutput> SimBuilding::Consume(std::span<const std::uint8_t> bytes)
{
    std::vector<SimOutput> out;
    std::lock_guard lock(mutex_);
    for (const auto b : bytes) {
        // The decoder keeps a partial frame between calls, so a frame split over two calls is
        // decoded when its last byte arrives.
        if (auto frame = decoder_.Feed(b)) {
            // The bus log keeps at most kBusLogLimit frames, dropping the oldest first.
            if (busLog_.size() >= kBusLogLimit)
                busLog_.pop_front();
            busLog_.push_back(*frame);
            dispatch(*frame, out);
        }
    }
    return out;
}

// Joins every answer's bytes in order and drops their delays.
std::vector<std::uint8_t> SimBuilding::Exchange(std::span<const std::uint8_t> bytes)
{
    std::vector<std::uint8_t> joined;
    for (const auto &o : Consume(bytes))
        joined.insert(joined.end(), o.bytes.begin(), o.bytes.end());
    return joined;
}

void SimBuilding::dispatch(const Frame &frame, std::vector<SimOutput> &out)
{
    if (frame.address == kBootLoaderAddress) {
        // Each module's answer is rendered separately, so several modules may answer one
        // boot-loader frame.
        for (auto &m : modules_)
            render(m, m.OnBootLoaderFrame(frame), out);
        return;
    }
    if (frame.address == kServiceModeAddress) {
        for (auto &m : modules_)
            m.OnServiceBroadcast(frame);
        return;
    }
    for (auto &m : modules_) {
        if (!m.OwnsAddress(frame.address))
            continue;
        // Heat stays 0 when no heating module is named or the named serial is not on the bus.
        double heat = 0.0;
        if (m.Setup().heatedBy) {
            if (const auto *p = find(*m.Setup().heatedBy))
                heat = p->HeatingPower();
        }
        render(m, m.OnModuleFrame(frame, outer_, heat), out);
    }
}

void SimBuilding::render(const SimModule &module, const SimAnswer &answer, std::vector<SimOutput> &out)
{
    const SimFaults &f = module.Faults();
    // A silent module or an empty answer gives no output at all, not even noise.
    if (answer.kind == SimAnswer::Kind::None || f.silent)
        return;
    SimOutput o;
    o.delay = f.lateBy;
    // Garbage replaces the whole answer, whether it was a byte or words.
    if (f.garbage) {
        for (int i = 0; i < kGarbageBytes; ++i)
            o.bytes.push_back(nextRandom());
    } else if (answer.kind == SimAnswer::Kind::Byte) {
        o.bytes.push_back(SimModule::kAnswerByte);
    } else {
        // Noise is only put before word answers, never before the single answer byte.
        for (int i = 0; i < noiseBytes_; ++i)
            o.bytes.push_back(nextRandom());
        auto words = answer.words;
        if (f.zeroFirstWord && !words.empty())
            words[0] = 0;
        // A negative count leaves the words whole; with 3 and five words, only the first three are
        // sent.
        if (f.shortAnswerWords >= 0 && words.size() > static_cast<std::size_t>(f.shortAnswerWords))
            words.resize(static_cast<std::size_t>(f.shortAnswerWords));
        // The word faults are applied before encoding, so the CRC matches the altered words unless
        // badCrc is also set.
        auto frame = EncodeFrame(answer.address, words);
        if (f.badCrc)
            CorruptCrc(frame);
        o.bytes.insert(o.bytes.end(), frame.begin(), frame.end());
    }
    out.push_back(std::move(o));
}

// Deterministic bytes outside the frame control range 0x7A..0x7E: noise and garbage
// can then neither start nor end a frame.
std::uint8_t SimBuilding::nextRandom()
{
    for (;;) {
        random_ ^= random_ << 13;
        random_ ^= random_ >> 17;
        random_ ^= random_ << 5;
        // Takes bits 24 to 31 of the xorshift state; the same seed therefore always gives the same
        // byte sequence.
        const auto b = static_cast<std::uint8_t>(random_ >> 24);
        if (!NeedsStuffing(b))
            return b;
    }
}

// Returns a copy, so the caller sees a snapshot that later bus traffic does not change.
std::optional<SimModule> SimBuilding::Module(std::uint16_t serial) const
{
    std::lock_guard lock(mutex_);
    for (const auto &m : modules_) {
        if (m.Serial() == serial)
            return m;
    }
    return std::nullopt;
}

std::vector<SimModule> SimBuilding::Modules() const
{
    std::lock_guard lock(mutex_);
    return modules_;
}

std::vector<Frame> SimBuilding::BusLog() const
{
    std::lock_guard lock(mutex_);
    return {busLog_.begin(), busLog_.end()};
}

void SimBuilding::ClearLogs()
{
    std::lock_guard lock(mutex_);
    busLog_.clear();
    for (auto &m : modules_)
        m.ClearLog();
}

bool SimBuilding::SetFaults(std::uint16_t serial, const SimFaults &faults)
{
    return withModule(serial, [&](SimModule &m) { m.SetFaults(faults); });
}

bool SimBuilding::SetInputs(std::uint16_t serial, const SimInputs &inputs)
{
    return withModule(serial, [&](SimModule &m) { m.SetInputs(inputs); });
}

bool SimBuilding::PinAnswerWord(std::uint16_t serial, int index, std::int16_t value)
{
    return withModule(serial, [&](SimModule &m) { m.PinAnswerWord(index, value); });
}

bool SimBuilding::UnpinAnswerWords(std::uint16_t serial)
{
    return withModule(serial, [](SimModule &m) { m.UnpinAnswerWords(); });
}

bool SimBuilding::SetInnerTemperature(std::uint16_t serial, double celsius)
{
    return withModule(serial, [&](SimModule &m) { m.SetInnerTemperature(celsius); });
}

bool SimBuilding::SetInBootLoader(std::uint16_t serial, bool inBootLoader)
{
    return withModule(serial, [&](SimModule &m) { m.SetInBootLoader(inBootLoader); });
}

void SimBuilding::SetBusNoise(int bytesBeforeEachAnswer)
{
    std::lock_guard lock(mutex_);
    // Negative counts act as zero, so -3 adds no noise.
    noiseBytes_ = std::max(0, bytesBeforeEachAnswer);
}

void SimBuilding::SetOuterTemperature(double celsius)
{
    std::lock_guard lock(mutex_);
    outer_ = celsius;
}

double SimBuilding::OuterTemperature() const
{
    std::lock_guard lock(mutex_);
    return outer_;
}

} // namespace zelvanor
