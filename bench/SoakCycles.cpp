// A soak of the communication cycle: thousands of accelerated cycles of the real CycleThread
// against the simulated building on a pseudo-terminal, with seeded random faults between
// cycles (silent modules, bad CRC, garbage, word 0 = 0, late answers, bus noise, and now and
// then the pseudo-terminal gone and back on a new path). Every cycle it checks the failure
// counts against the faults it injected, the sample history of each module, the status
// letters and the counters; every 500 cycles it samples the resident memory.
//
//   bench_SoakCycles [--cycles N] [--seed S] [--pacing F] [--answer-wait MS]
//
// --pacing scales every protocol pause; the wait for an answer is then raised to at least
// --answer-wait (default 10 ms): on a loaded two-core machine the simulator's thread is now
// and then not scheduled for several milliseconds, and an answer that misses its window is
// taken for the next module's (the master does not check the answer's address).
//
// Exit status 0 only when every check held.
#include "bus/FrameCodec.h"
#include "bus/ModuleProtocol.h"
#include "bus/QSerialPortBackend.h"
#include "sim/SimBuilding.h"
#include "sim/SimPtyServer.h"
#include "system/CycleThread.h"
#include "system/SystemModel.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace zelvanor;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    long cycles = 10000;
    std::uint64_t seed = 0;
    bool seedGiven = false;
    double pacing = 0.05;
    long answerWaitMs = 10;
};

bool ParseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const char *value = argv[++i];
        char *end = nullptr;
        if (arg == "--cycles") {
            o.cycles = std::strtol(value, &end, 10);
            if (o.cycles <= 0)
                return false;
        } else if (arg == "--seed") {
            o.seed = std::strtoull(value, &end, 10);
            o.seedGiven = true;
        } else if (arg == "--answer-wait") {
            o.answerWaitMs = std::strtol(value, &end, 10);
            if (o.answerWaitMs < 0)
                return false;
        } else if (arg == "--pacing") {
            o.pacing = std::strtod(value, &end);
            if (!(o.pacing > 0))
                return false;
        } else {
            return false;
        }
        if (!end || *end != '\0')
            return false;
    }
    return true;
}

// The status bar's letter of a cycle step, as the soak's report spells cycles.
QChar StepLetter(CycleStep step)
{
    static constexpr char kLetters[] = "DSWRCEPT";
    return QLatin1Char(kLetters[static_cast<int>(step)]);
}

// Resident memory of this process in kB, 0 when /proc says nothing.
long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// The device the link opens: the cycle thread resolves it at every open while the soak
// swaps pseudo-terminals, hence the lock.
class PortPath {
public:
    void Set(const QString &path)
    {
        std::lock_guard lock(mutex_);
        path_ = path;
    }
    QString Get() const
    {
        std::lock_guard lock(mutex_);
        return path_;
    }

private:
    mutable std::mutex mutex_;
    QString path_;
};

// Input the link threw away (purged or left at close), collected for the soak's thread.
class DroppedInput {
public:
    void Add(const std::vector<std::uint8_t> &bytes)
    {
        std::lock_guard lock(mutex_);
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> Take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(bytes_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;
};

// The real QSerialPort backend, which before dropping input reads what was waiting: an answer
// found there came after its window had closed, which tells a slow machine from a wrong count.
class WatchedPort : public SerialBackend {
public:
    explicit WatchedPort(DroppedInput &sink) : sink_(sink) {}
    PortOpenResult Open(const QString &path, std::int32_t baud, int parity) override
    {
        return port_.Open(path, baud, parity);
    }
    bool Close() override
    {
        keepWaitingInput();
        return port_.Close();
    }
    bool IsOpen() const override { return port_.IsOpen(); }
    std::int32_t BaudRate() const override { return port_.BaudRate(); }
    bool Purge() override
    {
        keepWaitingInput();
        return port_.Purge();
    }
    bool WriteByte(std::uint8_t b) override { return port_.WriteByte(b); }
    bool ReadByte(std::uint8_t &b, bool &got) override { return port_.ReadByte(b, got); }
    bool SetRts(bool on) override { return port_.SetRts(on); }

private:
    void keepWaitingInput()
    {
        std::vector<std::uint8_t> bytes;
        std::uint8_t b = 0;
        bool got = false;
        while (bytes.size() < 4096 && port_.ReadByte(b, got) && got)
            bytes.push_back(b);
        if (!bytes.empty())
            sink_.Add(bytes);
    }

    DroppedInput &sink_;
    QSerialPortBackend port_;
};

// Word 0 of every intact frame in these bytes: a read answer's word 0 is the module's Vcc.
std::vector<std::uint16_t> FirstWordsOfFrames(const std::vector<std::uint8_t> &bytes)
{
    FrameDecoder decoder;
    std::vector<std::uint16_t> words;
    for (const auto b : bytes) {
        if (auto frame = decoder.Feed(b); frame && !frame->words.empty())
            words.push_back(frame->words.front());
    }
    return words;
}

std::uint16_t Tenths(double v)
{
    return static_cast<std::uint16_t>(std::lround(v * 10));
}

// While the server is down the link resolves a path that cannot exist: the old slave number
// may meanwhile belong to someone else's pseudo-terminal on this machine.
const QString kMissingPort = QStringLiteral("/dev/zelvanor-soak-unplugged");

BusPacing SoakPacing(const Options &o)
{
    BusPacing p = BusPacing{}.Scaled(o.pacing);
    p.answerWait = std::max<BusPacing::Duration>(p.answerWait, std::chrono::milliseconds(o.answerWaitMs));
    return p;
}

enum class Fault { None, Silent, BadCrc, Garbage, ZeroFirstWord, Late, Count };
constexpr std::array<const char *, static_cast<int>(Fault::Count)> kFaultNames = {
    "none", "silent", "bad CRC", "garbage", "word 0 = 0", "late answer"};

struct Module {
    std::uint16_t serial = 0;
    std::uint16_t addressNumber = 0;
    Fault fault = Fault::None;
    int faultCyclesLeft = 0;
    std::uint32_t expectedFailures = 0;
    double vcc = 24.0; // what the module measures in the coming cycle
    double newest = 0; // history positions 0 and 1 of its Vcc channel after the last cycle
    double previous = 0;
    std::uint16_t VccChannel() const
    {
        return ChannelAddress(ModuleBase(addressNumber), PowerModuleChannel::SupplyVoltage);
    }
};

struct Tally {
    std::array<long, static_cast<int>(Fault::Count)> episodes{};
    std::array<long, static_cast<int>(Fault::Count)> moduleCycles{};
    long noiseCycles = 0;
    long outages = 0;
    long portMissingCycles = 0;
    long countMismatches = 0;
    long historyMismatches = 0;
    long letterMismatches = 0;
    long counterMismatches = 0;
    long restartFailures = 0;
    long crcLeftIntact = 0;
    long timingSlips = 0;
    long foreignAnswers = 0;
    long frameMismatches = 0;
};

class Soak {
public:
    Soak(const Options &options)
        : options_(options), rng_(options.seed), pacing_(SoakPacing(options)),
          // Late by far more than the window: still pending when the master starts its next frame.
          lateBy_(pacing_.answerWait * 4)
    {
        std::vector<SimModuleSetup> setups;
        const std::uint16_t powerSerials[] = {0x0101, 0x0102, 0x0103};
        const std::uint16_t roomSerials[] = {0x4001, 0x4002, 0x4003, 0x4004};
        std::uint16_t number = 5;
        for (auto s : powerSerials)
            modules_.push_back({s, number++});
        for (std::size_t k = 0; k < std::size(roomSerials); ++k)
            modules_.push_back({roomSerials[k], number++});
        for (std::size_t i = 0; i < modules_.size(); ++i) {
            SimModuleSetup s;
            s.serial = modules_[i].serial;
            s.addressNumber = modules_[i].addressNumber;
            if (i >= std::size(powerSerials))
                s.heatedBy = powerSerials[(i - std::size(powerSerials)) % std::size(powerSerials)];
            setups.push_back(s);
        }
        building_ = std::make_unique<SimBuilding>(setups);
    }

    int Run();

private:
    bool startServer();
    void stopServer();
    void pickFaults(long cycle);
    void checkFrames(long cycle, bool portMissing);
    void checkCycle(long cycle, bool portMissing, const QString &letters);
    void mismatch(long &counter, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    void readerLoop();

    Options options_;
    std::mt19937_64 rng_;
    BusPacing pacing_;
    BusPacing::Duration lateBy_;
    std::vector<Module> modules_;
    std::unique_ptr<SimBuilding> building_;
    std::unique_ptr<SimPtyServer> server_;
    PortPath portPath_;
    DroppedInput dropped_; // outlives the system, whose link may still close its port
    std::unique_ptr<SystemModel> system_;
    Tally tally_;
    long printed_ = 0;
    // A divergence waiting one port-open cycle for the proof that the answer came late.
    struct Suspect {
        long *counter;
        double vcc;
        std::string text;
    };
    std::vector<Suspect> suspects_;

    std::mutex cycleMutex_;
    std::condition_variable cycleDone_;
    std::atomic<long> finishedSignals_{0};
    std::atomic<long> loopsRun_{0};
    std::atomic<long> refreshesRun_{0};
    std::atomic<long> failureCountsShown_{0};
    std::atomic<bool> stopReader_{false};
    std::atomic<long> readerPasses_{0};
    QString letters_; // status letters of the cycle in progress, delivered queued to this thread
    quint32 lastUptime_ = 0;
    quint32 lastConnects_ = 0;
};

void Soak::mismatch(long &counter, const char *fmt, ...)
{
    ++counter;
    if (++printed_ > 40)
        return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stdout, fmt, args);
    va_end(args);
    std::fputc('\n', stdout);
    if (printed_ == 40)
        std::printf("(further mismatches are counted, not printed)\n");
}

bool Soak::startServer()
{
    server_ = std::make_unique<SimPtyServer>(*building_);
    if (!server_->Start()) {
        std::printf("pseudo-terminal did not start: %s\n", qPrintable(server_->LastError()));
        server_.reset();
        portPath_.Set(kMissingPort);
        return false;
    }
    portPath_.Set(server_->SlavePath());
    return true;
}

void Soak::stopServer()
{
    portPath_.Set(kMissingPort);
    if (server_)
        server_->Stop();
    server_.reset();
}

// Each module runs through episodes of one fault lasting a few cycles, now and then a long
// one, so counts climb well past the first few; a running episode may change its kind.
void Soak::pickFaults(long cycle)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> kind(1, static_cast<int>(Fault::Count) - 1);
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        Module &m = modules_[i];
        if (m.faultCyclesLeft == 0) {
            m.fault = Fault::None;
            if (u(rng_) < 0.08) {
                m.fault = static_cast<Fault>(kind(rng_));
                const double r = u(rng_);
                m.faultCyclesLeft = r < 0.7    ? std::uniform_int_distribution<int>(1, 5)(rng_)
                                    : r < 0.95 ? std::uniform_int_distribution<int>(6, 40)(rng_)
                                               : std::uniform_int_distribution<int>(41, 300)(rng_);
                ++tally_.episodes[static_cast<int>(m.fault)];
            }
        } else if (u(rng_) < 0.1) {
            m.fault = static_cast<Fault>(kind(rng_));
        }
        if (m.faultCyclesLeft > 0)
            --m.faultCyclesLeft;
        ++tally_.moduleCycles[static_cast<int>(m.fault)];

        SimFaults f;
        f.silent = m.fault == Fault::Silent;
        f.badCrc = m.fault == Fault::BadCrc;
        f.garbage = m.fault == Fault::Garbage;
        f.zeroFirstWord = m.fault == Fault::ZeroFirstWord;
        if (m.fault == Fault::Late)
            f.lateBy = lateBy_;
        building_->SetFaults(m.serial, f);

        // A fresh measured value every cycle, so the history shows which cycle stored what.
        m.vcc = 20.0 + static_cast<double>((cycle * 7 + static_cast<long>(i) * 13) % 80) / 10.0;
        SimInputs in;
        in.vcc = m.vcc;
        building_->SetInputs(m.serial, in);
    }
    int noise = 0;
    if (u(rng_) < 0.1) {
        noise = std::uniform_int_distribution<int>(1, 24)(rng_);
        ++tally_.noiseCycles;
    }
    building_->SetBusNoise(noise);
}

// Waits until the simulator has taken every frame of the cycle, so that it answers no request
// with the inputs of the next one (a starved server thread may lag the master by a whole
// cycle), and checks the frames: five writes per power module, one per room unit, then one
// read per module. Clearing the logs every cycle also keeps the simulator's memory out of the
// figures.
void Soak::checkFrames(long cycle, bool portMissing)
{
    std::vector<std::uint16_t> want;
    if (!portMissing) {
        for (const Module &m : modules_) {
            const auto base = ModuleBase(m.addressNumber);
            if (KindOfSerial(m.serial) == DeviceKind::PowerModule) {
                for (const std::uint16_t sub : {5, 12, 14, 15, 19})
                    want.push_back(static_cast<std::uint16_t>(base + sub));
            } else {
                want.push_back(static_cast<std::uint16_t>(base + 6));
            }
        }
        for (const Module &m : modules_)
            want.push_back(ModuleBase(m.addressNumber));
    }
    std::vector<Frame> log = building_->BusLog();
    const auto bound = Clock::now() + std::chrono::seconds(5);
    while (log.size() < want.size() && Clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        log = building_->BusLog();
    }
    building_->ClearLogs();
    std::vector<std::uint16_t> got;
    for (const Frame &f : log)
        got.push_back(f.address);
    if (got != want)
        mismatch(tally_.frameMismatches, "cycle %ld: the simulator took %zu frames, expected %zu", cycle, got.size(),
                 want.size());
}

// Every module's count and history after the cycle, against the faults injected. What the
// wire shows overrides the plan in two cases only, each proven by the answer itself (its
// word 0 is the module's Vcc, unique to module and cycle): an answer that came after its
// window (found in the dropped input, or decoded in a later module's slot) is a failed
// read, and a module that decoded another module's answer had a good read.
void Soak::checkCycle(long cycle, bool portMissing, const QString &letters)
{
    const QString expectedLetters = portMissing ? QStringLiteral("ST") : QStringLiteral("SWRCEPT");
    if (letters != expectedLetters)
        mismatch(tally_.letterMismatches, "cycle %ld: status letters %s, expected %s", cycle, qPrintable(letters),
                 qPrintable(expectedLetters));

    const std::vector<std::uint16_t> late = FirstWordsOfFrames(dropped_.Take());
    const auto arrivedLate = [&late](double vcc) {
        return std::find(late.begin(), late.end(), Tenths(vcc)) != late.end();
    };
    // Divergences of the last cycle wait for this one's dropped input: the last module's
    // answer may come after the port has closed and be dropped at the next cycle's first read.
    if (!portMissing) {
        for (const auto &d : suspects_) {
            if (arrivedLate(d.vcc))
                ++tally_.timingSlips;
            else
                mismatch(*d.counter, "%s", d.text.c_str());
        }
        suspects_.clear();
    }

    const std::size_t n = modules_.size();
    std::vector<std::uint32_t> counts(n);
    std::vector<double> newest(n), previous(n);
    for (std::size_t i = 0; i < n; ++i) {
        bool found = false;
        counts[i] = system_->FailureCount(modules_[i].VccChannel(), found);
        if (!found)
            counts[i] = 0xFFFFFFFF;
        newest[i] = system_->ChannelValue(modules_[i].VccChannel(), 0, found);
        previous[i] = system_->ChannelValue(modules_[i].VccChannel(), 1, found);
    }
    const auto sameValue = [](double a, double b) { return std::abs(a - b) < 0.01; };

    for (std::size_t i = 0; i < n; ++i) {
        Module &m = modules_[i];
        bool readOk = m.fault == Fault::None;
        bool foreign = false;
        bool slipped = false;
        std::string evidence;
        if (!portMissing) {
            slipped = arrivedLate(m.vcc);
            evidence = slipped ? "late answer dropped" : "";
            for (std::size_t j = 0; j < n; ++j) {
                if (j == i)
                    continue;
                // Only a sample that is new this cycle can hold an answer of this cycle.
                foreign = foreign || (!sameValue(newest[i], m.newest) && sameValue(newest[i], modules_[j].vcc));
                if (!sameValue(newest[j], modules_[j].newest) && sameValue(newest[j], m.vcc)) {
                    slipped = true;
                    evidence += " answer decoded by " + std::to_string(j);
                }
            }
            // A bad-CRC answer taken as good: the simulator once left a CRC ending in 0x7F
            // intact (its regression test pins that); any now is counted apart below.
            if (m.fault == Fault::BadCrc && counts[i] == 0 && sameValue(newest[i], m.vcc)) {
                ++tally_.crcLeftIntact;
                readOk = true;
            }
            if (slipped && readOk) {
                ++tally_.timingSlips;
                readOk = false;
            }
            if (foreign) {
                ++tally_.foreignAnswers;
                readOk = true;
            }
            m.expectedFailures = readOk ? 0 : m.expectedFailures + 1;
        }

        // A failed read repeats the newest sample; a missing port leaves the history alone.
        double wantNewest = m.newest;
        double wantPrevious = m.previous;
        if (!portMissing) {
            wantPrevious = m.newest;
            wantNewest = !readOk ? m.newest : foreign ? newest[i] : m.vcc;
        }
        const char *kind = kFaultNames[static_cast<int>(m.fault)];
        const char *where = portMissing ? ", port missing" : "";
        char text[200];
        if (counts[i] != m.expectedFailures) {
            std::snprintf(text, sizeof text, "cycle %ld: module %04X (%s%s): failure count %u, expected %u [%s%s]",
                          cycle, m.serial, kind, where, counts[i], m.expectedFailures, evidence.c_str(),
                          foreign ? " foreign" : "");
            suspects_.push_back({&tally_.countMismatches, m.vcc, text});
            m.expectedFailures = counts[i]; // one divergence is one mismatch, not one per later cycle
        }
        if (!sameValue(newest[i], wantNewest) || !sameValue(previous[i], wantPrevious)) {
            std::snprintf(text, sizeof text,
                          "cycle %ld: module %04X (%s%s): Vcc history %.1f, %.1f; expected %.1f, %.1f", cycle, m.serial,
                          kind, where, newest[i], previous[i], wantNewest, wantPrevious);
            suspects_.push_back({&tally_.historyMismatches, m.vcc, text});
        }
        m.newest = newest[i];
        m.previous = previous[i];
    }
}

// Stands in for the windows: reads values and counts while cycles run and writes a set value.
void Soak::readerLoop()
{
    std::vector<double> history(kHistoryLength);
    double v = 0;
    while (!stopReader_) {
        bool found = false;
        for (const Module &m : modules_) {
            system_->FailureCount(m.VccChannel(), found);
            system_->ChannelValue(m.VccChannel(), 0, found);
        }
        if (readerPasses_ % 16 == 0)
            system_->CopyChannelHistory(modules_.front().VccChannel(), history.data(), found);
        system_->SetChannelValue(kFirstSetValueAddress, v += 0.5);
        ++readerPasses_;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int Soak::Run()
{
    std::printf("soak: %ld cycles, seed %llu, pacing %.3f (answer wait %lld us, late answers %lld us)\n",
                options_.cycles, static_cast<unsigned long long>(options_.seed), options_.pacing,
                static_cast<long long>(pacing_.answerWait.count()), static_cast<long long>(lateBy_.count()));
    std::printf("building: 3 power modules, 4 room units\n");
    std::fflush(stdout);
    if (!startServer())
        return 1;

    LinkEnvironment env = LinkEnvironment::Default();
    env.pacing = pacing_;
    env.makeBackend = [this] { return std::make_unique<WatchedPort>(dropped_); };
    env.resolvePort = [this](const QString &) { return PortConfig{portPath_.Get(), TransmitterSwitch::None}; };
    system_ = std::make_unique<SystemModel>(env);
    system_->SelectPort(0);
    std::vector<std::uint16_t> serials;
    QStringList numbers, names;
    for (const Module &m : modules_) {
        serials.push_back(m.serial);
        numbers << QString::number(m.addressNumber);
        names << QStringLiteral("Modul %1").arg(m.serial, 4, 16, QLatin1Char('0'));
    }
    system_->ReplaceDeviceTable(serials);
    int bad = -1;
    if (!system_->AssignAddresses(numbers, names, bad)) {
        std::printf("address assignment refused at device %d\n", bad);
        return 1;
    }
    system_->AddSetValue();
    system_->WriteSetValue(0, QStringLiteral("w"), 21, 18);
    for (Module &m : modules_) {
        bool found = false;
        m.newest = system_->ChannelValue(m.VccChannel(), 0, found);
        m.previous = system_->ChannelValue(m.VccChannel(), 1, found);
    }

    CycleHooks hooks;
    hooks.runLoops = [this] { ++loopsRun_; };
    hooks.refreshCurrentValues = [this] { ++refreshesRun_; };
    hooks.showFailureCounts = [this] { ++failureCountsShown_; };
    CycleThread thread(*system_, hooks);
    QObject receiver;
    QObject::connect(&thread, &CycleThread::stepReached, &receiver, [this](CycleStep step) {
        if (step != CycleStep::Idle)
            letters_ += StepLetter(step);
    });
    QObject::connect(&thread, &CycleThread::uptimeChanged, &receiver, [this](quint32 n) { lastUptime_ = n; });
    QObject::connect(&thread, &CycleThread::connectsChanged, &receiver, [this](quint32 n) { lastConnects_ = n; });
    // Direct: wakes the soak without a trip through its event loop.
    QObject::connect(&thread, &CycleThread::cycleFinished, [this] {
        {
            std::lock_guard lock(cycleMutex_);
            ++finishedSignals_;
        }
        cycleDone_.notify_all();
    });
    thread.Start();
    std::thread reader([this] { readerLoop(); });

    std::vector<std::pair<long, long>> rss{{0, ResidentKb()}};
    long rssAt1000 = -1;
    const auto started = Clock::now();
    double slowestCycleMs = 0;
    long portOpenCycles = 0;
    bool stuck = false;
    long nextOutage = std::uniform_int_distribution<long>(200, 400)(rng_);
    int outageLeft = 0;

    long cycle = 0;
    for (; cycle < options_.cycles; ++cycle) {
        if (cycle == nextOutage) {
            stopServer();
            ++tally_.outages;
            outageLeft = std::uniform_int_distribution<int>(1, 3)(rng_);
            nextOutage = cycle + outageLeft + std::uniform_int_distribution<long>(200, 400)(rng_);
        } else if (outageLeft == 0 && !server_) {
            if (!startServer())
                ++tally_.restartFailures;
        }
        const bool portMissing = !server_;
        if (portMissing) {
            ++tally_.portMissingCycles;
            --outageLeft;
        } else {
            ++portOpenCycles;
        }
        pickFaults(cycle);

        letters_.clear();
        const auto before = thread.CompletedCycles();
        const auto cycleStart = Clock::now();
        thread.SetCycleDue();
        {
            std::unique_lock lock(cycleMutex_);
            if (!cycleDone_.wait_for(lock, std::chrono::seconds(60),
                                     [&] { return thread.CompletedCycles() > before; })) {
                stuck = true;
                break;
            }
        }
        slowestCycleMs =
            std::max(slowestCycleMs, std::chrono::duration<double, std::milli>(Clock::now() - cycleStart).count());
        // The letters of the cycle were queued before it counted itself; take them all.
        const auto lettersBound = Clock::now() + std::chrono::seconds(10);
        while (!letters_.endsWith(QLatin1Char('T')) && Clock::now() < lettersBound)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        checkFrames(cycle + 1, portMissing);
        checkCycle(cycle + 1, portMissing, letters_);

        const auto n = static_cast<std::uint32_t>(cycle + 1);
        if (thread.UptimeCount() != n || thread.ConnectCount() != n || thread.CompletedCycles() != n ||
            lastUptime_ != n || lastConnects_ != n)
            mismatch(tally_.counterMismatches,
                     "cycle %ld: uptime %u (signal %u), connects %u (signal %u), completed %u", cycle + 1,
                     thread.UptimeCount(), lastUptime_, thread.ConnectCount(), lastConnects_, thread.CompletedCycles());

        if ((cycle + 1) % 500 == 0) {
            rss.emplace_back(cycle + 1, ResidentKb());
            if (cycle + 1 == 1000)
                rssAt1000 = rss.back().second;
        }
        if ((cycle + 1) % 1000 == 0) {
            std::printf("  %ld cycles, %.0f s, count mismatches %ld\n", cycle + 1,
                        std::chrono::duration<double>(Clock::now() - started).count(), tally_.countMismatches);
            std::fflush(stdout);
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    if (stuck) {
        std::printf("FAILED: cycle %ld did not finish within 60 s\n", cycle + 1);
        std::fflush(stdout);
        std::_Exit(2); // the cycle thread cannot be joined
    }
    stopReader_ = true;
    reader.join();
    thread.Terminate();
    QCoreApplication::processEvents();
    if (rss.back().first != cycle)
        rss.emplace_back(cycle, ResidentKb());

    for (const auto &d : suspects_) // no later cycle can show these answers came late
        mismatch(*d.counter, "%s (no later cycle to show a late answer)", d.text.c_str());
    suspects_.clear();
    const long loops = loopsRun_, refreshes = refreshesRun_, shown = failureCountsShown_;
    const long finished = finishedSignals_;
    if (loops != portOpenCycles || refreshes != portOpenCycles || shown != cycle || finished != cycle)
        mismatch(tally_.counterMismatches,
                 "steps: loops %ld, refreshes %ld (port open %ld), counts shown %ld, "
                 "finished %ld (cycles %ld)",
                 loops, refreshes, portOpenCycles, shown, finished, cycle);

    std::printf("\nsummary\n");
    std::printf("  cycles            %ld (port open %ld, port missing %ld in %ld outages)\n", cycle, portOpenCycles,
                tally_.portMissingCycles, tally_.outages);
    std::printf("  wall time         %.1f s, %.1f cycles/s, slowest cycle %.1f ms\n", wall, cycle / wall,
                slowestCycleMs);
    std::printf("  faults injected   (episodes / module-cycles)\n");
    for (int k = 1; k < static_cast<int>(Fault::Count); ++k)
        std::printf("    %-14s  %5ld / %6ld\n", kFaultNames[k], tally_.episodes[k], tally_.moduleCycles[k]);
    std::printf("    %-14s  %5ld cycles\n", "bus noise", tally_.noiseCycles);
    std::printf("  count mismatches  %ld\n", tally_.countMismatches);
    std::printf("  answers after their window (slow machine): %ld; answers taken by the next module: %ld\n",
                tally_.timingSlips, tally_.foreignAnswers);
    std::printf("  history mismatches %ld, letter mismatches %ld, counter mismatches %ld, frame mismatches %ld, "
                "restart failures %ld\n",
                tally_.historyMismatches, tally_.letterMismatches, tally_.counterMismatches, tally_.frameMismatches,
                tally_.restartFailures);
    // Roughly one bad-CRC answer in 256 ends in 0x7F; far more means the receiver takes bad CRCs.
    const long badCrcCycles = tally_.moduleCycles[static_cast<int>(Fault::BadCrc)];
    const bool crcSlipsPlausible = tally_.crcLeftIntact <= std::max(3L, badCrcCycles / 50);
    std::printf("  bad-CRC answers the simulator left intact: %ld of %ld (%s)\n", tally_.crcLeftIntact, badCrcCycles,
                crcSlipsPlausible ? "plausible" : "TOO MANY: the receiver takes bad CRCs");
    std::printf("  reader passes     %ld\n", readerPasses_.load());
    std::printf("  RSS (kB)          start %ld, at 1000 %s, end %ld\n", rss.front().second,
                rssAt1000 >= 0 ? std::to_string(rssAt1000).c_str() : "n/a", rss.back().second);
    std::printf("  RSS samples      ");
    for (const auto &[at, kb] : rss)
        std::printf(" %ld:%ld", at, kb);
    std::printf("\n");

    bool memoryFlat = true;
    if (rssAt1000 >= 0 && rss.back().first > 1000) {
        memoryFlat = rss.back().second - rssAt1000 <= 5 * 1024;
        std::printf("  memory after warm-up: %+ld kB (%s)\n", rss.back().second - rssAt1000,
                    memoryFlat ? "flat" : "GROWS");
    } else {
        std::printf("  memory after warm-up: not judged (fewer than 1500 cycles)\n");
    }
    const bool ok = memoryFlat && crcSlipsPlausible && tally_.countMismatches == 0 && tally_.historyMismatches == 0 &&
                    tally_.letterMismatches == 0 && tally_.counterMismatches == 0 && tally_.frameMismatches == 0 &&
                    tally_.restartFailures == 0;
    std::printf("%s (reproduce: --cycles %ld --seed %llu --pacing %g --answer-wait %ld)\n", ok ? "PASSED" : "FAILED",
                options_.cycles, static_cast<unsigned long long>(options_.seed), options_.pacing,
                options_.answerWaitMs);
    std::fflush(stdout);
    stopServer();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--cycles N] [--seed S] [--pacing F] [--answer-wait MS]\n", argv[0]);
        return 2;
    }
    if (!options.seedGiven)
        options.seed = std::random_device{}();
    QCoreApplication app(argc, argv);
    // The soak reports outages itself; one line per missing port would bury the summary.
    QLoggingCategory::setFilterRules(QStringLiteral("zelvanor.bus.info=false\nzelvanor.cycle.debug=false"));
    Soak soak(options);
    return soak.Run();
}
