// The service session against the simulated building: it takes the port only after a
// running cycle, runs its jobs on its own thread, stops a job on cancel and gives the port
// back; the traffic tap hears every frame of it. Core only, so it runs under ThreadSanitizer.
#include "supervisor/ServiceSession.h"
#include "support/SimulatedBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace zelvanor;
using namespace zelvanor::test;
using namespace std::chrono_literals;

namespace {

// Each test gets a fresh simulated bus with two modules, 0x0123 at address 5 and 0x4001 at 6, plus
// a system model built on it. reports and opened are atomic because the Begin callback writes them
// on the session's thread while the test thread reads them.
class ServiceSessionTest : public ::testing::Test {
protected:
    // bus is declared before system, so it is built first, and system can take bus.Environment()
    // in the initializer list.
    ServiceSessionTest() : bus({TestModule{0x0123, 5}, TestModule{0x4001, 6}}), system(bus.Environment()) {}
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test before its body runs. The server's last error says why
        // the simulation did not start.
        ASSERT_TRUE(bus.started) << bus.server.LastError().toStdString();
        system.SelectPort(0);
        system.ReplaceDeviceTable({0x0123, 0x4001});
        int bad = -1;
        // bad starts at -1 and is passed as an out-parameter; only the boolean result is checked.
        ASSERT_TRUE(system.AssignAddresses({"5", "6"}, {"a", "b"}, bad));
    }

    SimulatedBus bus;
    SystemModel system;
    std::atomic<int> reports{0};
    std::atomic<bool> opened{false};
};

} // namespace

TEST_F(ServiceSessionTest, TakesThePortAfterTheCycleAndGivesItBack)
{
    ServiceSession session(system);
    // The busy flag is set before Begin, so the session has to wait for it rather than take the
    // port.
    system.SetCycleBusy(true);
    session.Begin([this](bool ok, const QString &) {
        opened = ok;
        ++reports;
    });
    std::atomic<int> status{-1};
    // The job runs on the session's thread, so status is atomic. The lambda's Context parameter
    // named bus hides the fixture's bus inside the job.
    session.Post([&](ServiceSession::Context &bus) { status = bus.system.CheckStatus(0); });
    // Held back while the cycle runs: no report, nothing on the bus.
    EXPECT_FALSE(WaitFor([&] { return reports.load() > 0; }, 300ms));
    // An empty bus log shows that no frame went out while the session was held back.
    EXPECT_TRUE(bus.building.BusLog().empty());
    system.SetCycleBusy(false);
    // Clearing the busy flag lets the session open the port and then run the queued job.
    ASSERT_TRUE(WaitFor([&] { return status.load() >= 0; }));
    EXPECT_TRUE(opened);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(system.IsPortOpen());
    // End closes the port, and reports stays at 1, so the Begin callback is not called again when
    // the session ends.
    session.End();
    EXPECT_FALSE(system.IsPortOpen());
    EXPECT_EQ(reports, 1);
}

TEST_F(ServiceSessionTest, CancelEndsAPauseAndAScanLeavingTheTable)
{
    ServiceSession session(system);
    session.Begin({});
    std::atomic<bool> paused{true}, scanned{true}, started{false};
    session.Post([&](ServiceSession::Context &bus) {
        started = true;
        // The one-hour pause and the scan return false when cancelled. They start true, so a false
        // value proves the call returned through the cancel.
        paused = bus.Pause(std::chrono::hours(1));
        scanned = bus.system.ScanBus({}, bus.CancelFlag());
    });
    // Cancel waits until the job has begun, so it hits the running job rather than one still
    // queued.
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    session.Cancel();
    ASSERT_TRUE(WaitFor([&] { return !scanned.load(); }));
    EXPECT_FALSE(paused);
    EXPECT_EQ(system.DeviceCount(), 2);
    // 6 * 32 = 192: the second device keeps the address it was given, so the cancelled scan did
    // not rewrite the table.
    EXPECT_EQ(system.DeviceAddress(1), 6 * 32);
    // A job posted after the cancel runs as usual.
    std::atomic<int> status{-1};
    // This job runs normally, so the cancel does not stay in effect for later jobs.
    session.Post([&](ServiceSession::Context &bus) { status = bus.system.CheckStatus(1); });
    ASSERT_TRUE(WaitFor([&] { return status.load() >= 0; }));
    EXPECT_EQ(status, 2);
}

TEST_F(ServiceSessionTest, TrafficTapHearsRequestsAnswersAndSilence)
{
    SimFaults silent;
    silent.silent = true;
    // With 0x4001 silent, the second version read gets no answer at all.
    ASSERT_TRUE(bus.building.SetFaults(0x4001, silent));
    std::mutex mutex;
    std::vector<TrafficRecord> records;
    // The observer is called from the session's thread, so the vector is guarded by a mutex.
    system.Traffic().SetObserver([&](const TrafficRecord &r) {
        std::lock_guard lock(mutex);
        records.push_back(r);
    });
    ServiceSession session(system);
    session.Begin({});
    std::atomic<int> done{0};
    session.Post([&](ServiceSession::Context &bus) {
        QString bootLoader, application;
        bus.system.ReadSoftwareVersion(0, bootLoader, application);
        bus.system.ReadSoftwareVersion(1, bootLoader, application);
        done = 1;
    });
    ASSERT_TRUE(WaitFor([&] { return done.load() == 1; }));
    session.End();
    // The observer is removed before the records are read, so nothing can be pushed during the
    // checks.
    system.Traffic().SetObserver({});
    std::lock_guard lock(mutex);
    // There are four records, a request and a reply slot for each of the two reads. The silent
    // module's slot is a NoAnswer record with no words.
    ASSERT_EQ(records.size(), 4U);
    EXPECT_EQ(records[0].direction, TrafficDirection::Sent);
    // 5 * 32 + 30 = 190: module address 5 times 32, plus 30.
    EXPECT_EQ(records[0].address, 5 * 32 + 30);
    EXPECT_EQ(records[1].direction, TrafficDirection::Received);
    EXPECT_EQ(records[1].fault, TrafficFault::None);
    EXPECT_EQ(records[1].words, (std::vector<std::uint16_t>{1, 3, 2, 0, 11}));
    EXPECT_EQ(records[3].fault, TrafficFault::NoAnswer);
    EXPECT_TRUE(records[3].words.empty());
}
