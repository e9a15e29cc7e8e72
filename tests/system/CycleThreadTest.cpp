// The communication cycle on its own thread, against the simulated building.
#include "system/CycleThread.h"
#include "support/SimulatedBus.h"
#include "system/SystemModel.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace zelvanor;
using test::WaitFor;

namespace {

using Steps = std::vector<CycleStep>;
// One cycle with the port present, as Recorder sees it: Idle is dropped, so it is absent here.
const Steps kWholeCycle = {CycleStep::Started,  CycleStep::Written,         CycleStep::Read,    CycleStep::PortClosed,
                           CycleStep::LoopsRun, CycleStep::ValuesRefreshed, CycleStep::Finished};
// When the port cannot be opened, the cycle reports only its start and end.
const Steps kPortMissing = {CycleStep::Started, CycleStep::Finished};

// Concatenates n copies in order, e.g. times(kPortMissing, 2) gives Started, Finished, Started,
// Finished.
Steps times(const Steps &steps, int n)
{
    Steps out;
    for (int i = 0; i < n; ++i)
        out.insert(out.end(), steps.begin(), steps.end());
    return out;
}

// Lives on the test's thread: the cycle's signals reach it queued, as they reach a window.
struct Recorder {
    // The receiver context for every connection: the lambdas run queued on the thread that owns it
    // (the test thread), and are disconnected when the Recorder is destroyed.
    QObject context;
    Steps steps; // every step but Idle, in order
    quint32 uptime = 0;
    quint32 connects = 0;
    int refreshed = 0;
    int failureShown = 0;
    // Counts cycleFinished signals delivered; runCycles compares it with the thread's own count.
    std::uint32_t finished = 0;
    void attach(CycleThread &thread)
    {
        QObject::connect(&thread, &CycleThread::stepReached, &context, [this](CycleStep step) {
            if (step != CycleStep::Idle)
                steps.push_back(step);
        });
        QObject::connect(&thread, &CycleThread::uptimeChanged, &context, [this](quint32 n) { uptime = n; });
        QObject::connect(&thread, &CycleThread::connectsChanged, &context, [this](quint32 n) { connects = n; });
        QObject::connect(&thread, &CycleThread::valuesRefreshed, &context, [this] { ++refreshed; });
        QObject::connect(&thread, &CycleThread::failureCountsChanged, &context, [this] { ++failureShown; });
        QObject::connect(&thread, &CycleThread::cycleFinished, &context, [this] { ++finished; });
    }
};

// Asks for one cycle at a time and waits until the completed count passes its earlier value, so
// each request is met by its own cycle. WaitFor processes events, which delivers the queued
// signals.
void runCycles(CycleThread &thread, Recorder &recorder, std::uint32_t cycles)
{
    for (std::uint32_t i = 0; i < cycles; ++i) {
        const auto before = thread.CompletedCycles();
        thread.SetCycleDue();
        ASSERT_TRUE(WaitFor([&] { return thread.CompletedCycles() > before; }));
    }
    // The signals are queued to this thread; the cycle's last one closes the cycle.
    ASSERT_TRUE(WaitFor([&] { return recorder.finished == thread.CompletedCycles(); }));
}

class CycleFixture : public ::testing::Test {
protected:
    // Declared before bus and system so that it is initialised first; bus is built from it in the
    // constructor.
    const test::TestModules modules_{{0x0123, 5, "Kotelna"}, {0x4001, 6, "Byt"}};
    CycleFixture() : bus(modules_), system(bus.Environment()) {}
    void SetUp() override
    {
        ASSERT_TRUE(bus.started);
        system.SelectPort(0);
        ASSERT_TRUE(test::BuildModel(system, modules_));
    }
    test::SimulatedBus bus;
    SystemModel system;
};

} // namespace

TEST_F(CycleFixture, StepsRunInOrderAndReportTheirLetters)
{
    std::vector<std::string> steps;
    // The hooks run on the cycle thread while the test thread reads steps, so both sides take this
    // lock.
    std::mutex stepsMutex;
    auto step = [&](const char *name) {
        std::lock_guard lock(stepsMutex);
        steps.emplace_back(name);
    };
    bool logging = true;
    CycleHooks hooks;
    hooks.runLoops = [&] {
        step("loops");
        // Runs on the cycle thread, between PortClosed and ValuesRefreshed.
        EXPECT_FALSE(system.IsPortOpen()); // the loops run after the port is closed
    };
    hooks.refreshCurrentValues = [&] { step("refresh"); };
    hooks.logEnabled = [&] { return logging; };
    hooks.appendLogRecord = [&] { step("log"); };
    hooks.showFailureCounts = [&] { step("failures"); };
    CycleThread thread(system, hooks);
    Recorder recorder;
    recorder.attach(thread);
    thread.Start();
    runCycles(thread, recorder, 1);
    EXPECT_EQ(recorder.steps, kWholeCycle);
    EXPECT_EQ(recorder.uptime, 1U);
    EXPECT_EQ(recorder.connects, 1U);
    EXPECT_EQ(recorder.refreshed, 1);
    {
        std::lock_guard lock(stepsMutex);
        // The hooks run in a fixed order: loops, refresh, then the log record (only when enabled),
        // then the failure counts.
        EXPECT_EQ(steps, (std::vector<std::string>{"loops", "refresh", "log", "failures"}));
        steps.clear();
    }
    EXPECT_FALSE(system.CycleBusy());
    bool found = false;
    EXPECT_DOUBLE_EQ(system.ChannelValue(161, 0, found), 24.0); // the simulator's supply voltage

    // With logEnabled returning false, the next cycle skips appendLogRecord but keeps the other
    // hooks.
    logging = false;
    runCycles(thread, recorder, 1);
    // Held to the end of the test; the thread has finished its cycle by then.
    std::lock_guard lock(stepsMutex);
    EXPECT_EQ(steps, (std::vector<std::string>{"loops", "refresh", "failures"}));
}

TEST_F(CycleFixture, FailureCountsRiseWhileAModuleIsSilentAndReset)
{
    CycleThread thread(system);
    Recorder recorder;
    recorder.attach(thread);
    thread.Start();
    SimFaults silent;
    silent.silent = true;
    // Module 0x0123 stops answering: its count rises by one each cycle (1, 2, 3) while 0x4001
    // stays at 0. Once faults are cleared, one good cycle resets it to 0.
    bus.building.SetFaults(0x0123, silent);
    bool found = false;
    for (std::uint32_t expected = 1; expected <= 3; ++expected) {
        runCycles(thread, recorder, 1);
        EXPECT_EQ(system.FailureCount(161, found), expected);
        EXPECT_EQ(system.FailureCount(194, found), 0U);
    }
    bus.building.SetFaults(0x0123, {});
    runCycles(thread, recorder, 1);
    EXPECT_EQ(system.FailureCount(161, found), 0U);
    // One connect per cycle, silent module or not: three silent cycles plus one good one.
    EXPECT_EQ(recorder.connects, 4U);
}

TEST_F(CycleFixture, ShortAnswersAreCountedPerCycleAndSinceStart)
{
    CycleThread thread(system);
    Recorder recorder;
    recorder.attach(thread);
    thread.Start();
    SimFaults shortAnswer;
    // Both modules answer short in each cycle: 2 per cycle, 4 after two cycles, and each module's
    // failure count reaches 2. A clean cycle then reads 0 for the last cycle while the total since
    // start stays 4.
    shortAnswer.shortAnswerWords = 6;
    bus.building.SetFaults(0x0123, shortAnswer);
    bus.building.SetFaults(0x4001, shortAnswer);
    runCycles(thread, recorder, 2);
    EXPECT_EQ(thread.LastCycleShortAnswers(), 2U);
    EXPECT_EQ(thread.ShortAnswerCount(), 4U);
    bool found = false;
    EXPECT_EQ(system.FailureCount(161, found), 2U);
    EXPECT_EQ(system.FailureCount(194, found), 2U);
    bus.building.SetFaults(0x0123, {});
    bus.building.SetFaults(0x4001, {});
    runCycles(thread, recorder, 1);
    EXPECT_EQ(thread.LastCycleShortAnswers(), 0U);
    EXPECT_EQ(thread.ShortAnswerCount(), 4U);
}

TEST(CyclePortMissing, SkipsTheBusStepsAndStillCounts)
{
    LinkEnvironment env = LinkEnvironment::Default();
    env.pacing = test::TestPacing();
    // A path that does not exist, so opening fails. Each cycle still counts uptime, connects and
    // failure display, but the loops hook never runs.
    env.resolvePort = [](const QString &) { return PortConfig{"/dev/zelvanor-missing", TransmitterSwitch::None}; };
    SystemModel system(env);
    int loops = 0;
    CycleHooks hooks;
    hooks.runLoops = [&] { ++loops; };
    CycleThread thread(system, hooks);
    Recorder recorder;
    recorder.attach(thread);
    thread.Start();
    runCycles(thread, recorder, 2);
    EXPECT_EQ(recorder.steps, times(kPortMissing, 2));
    EXPECT_EQ(recorder.connects, 2U);
    EXPECT_EQ(recorder.uptime, 2U);
    EXPECT_EQ(recorder.failureShown, 2);
    EXPECT_EQ(loops, 0);
}

TEST(CycleEmptyTable, OpensAndClosesTheBusAndRunsTheLoops)
{
    // With no modules the port is still opened and closed and the loops run, yet nothing goes onto
    // the bus.
    test::SimulatedBus bus({});
    ASSERT_TRUE(bus.started);
    SystemModel system(bus.Environment());
    system.WriteSetValue(0, "w", 4, 2);
    int loops = 0;
    CycleHooks hooks;
    hooks.runLoops = [&] { ++loops; };
    CycleThread thread(system, hooks);
    Recorder recorder;
    recorder.attach(thread);
    thread.Start();
    runCycles(thread, recorder, 2);
    EXPECT_EQ(recorder.steps, times(kWholeCycle, 2));
    EXPECT_EQ(loops, 2);
    bool found = false;
    // Returns 0 when no module was sampled.
    EXPECT_EQ(system.ChannelValue(64100, 0, found), 0); // not sampled without modules
    EXPECT_TRUE(bus.building.BusLog().empty());
}

TEST_F(CycleFixture, WindowsReadAndWriteWhileCyclesRun)
{
    CycleThread thread(system);
    Recorder recorder;
    recorder.attach(thread);
    thread.Start();
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    // Calls the model's reading and writing methods from a second thread while five cycles run.
    // The checks ask only that the reader made progress and that the cycles finished; a race
    // checker judges the rest.
    std::thread reader([&] {
        std::vector<double> history(kHistoryLength);
        double v = 0;
        while (!stop) {
            bool found = false;
            system.CopyChannelHistory(161, history.data(), found);
            // Writes a rising value to channel 172 on every pass, e.g. 1, 2, 3.
            system.SetChannelValue(160 + 12, v += 1);
            system.SetChannelValue(64100, v);
            system.ChannelValue(194, 0, found);
            system.ChannelName(64100, found);
            system.SetNightMode();
            system.SetDayMode();
            ++reads;
        }
    });
    runCycles(thread, recorder, 5);
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    // Every one of the five requested cycles must reach Finished despite the concurrent calls.
    EXPECT_EQ(std::count(recorder.steps.begin(), recorder.steps.end(), CycleStep::Finished), 5);
}
