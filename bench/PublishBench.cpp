// What publishing a building of 150 power modules, 150 room units and 50 set values costs
// per cycle: the snapshot the cycle thread takes, the JSON the publisher's thread builds,
// the discovery configs sent at each connection, and a whole cycle delivered to a real
// mosquitto on this machine (CPU of this process, bytes on the wire). The cycle's bus time
// to compare with is measured too: a cycle over the simulated building at the protocol's
// real pauses, per module kind, scaled to this building.
#include "BenchBuilding.h"

#include "bus/BusPacing.h"
#include "publish/MqttMessageBuilder.h"
#include "publish/MqttPublisher.h"
#include "sim/SimBuilding.h"
#include "sim/SimPtyServer.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using namespace zelvanor;
using namespace zelvanor::bench;

namespace {

struct Building {
    SystemModel system;
    LoopTable loops{system};
    Building() { FillBuilding(system, loops); }
};

Building &SharedBuilding()
{
    static Building b;
    return b;
}

std::int64_t WireBytes(const std::vector<MqttMessage> &messages)
{
    // PUBLISH: fixed header (1 + 2..3 length bytes), topic length 2, packet id 2 at QoS 1.
    std::int64_t bytes = 0;
    for (const MqttMessage &m : messages)
        bytes +=
            1 + (m.payload.size() + m.topic.size() + 4 > 16383 ? 3 : 2) + 2 + m.topic.size() + 2 + m.payload.size();
    return bytes;
}

void TakeSnapshotOnTheCycleThread(benchmark::State &state)
{
    Building &b = SharedBuilding();
    for (auto _ : state)
        benchmark::DoNotOptimize(TakeBuildingSnapshot(b.system, b.loops));
}
BENCHMARK(TakeSnapshotOnTheCycleThread)->Unit(benchmark::kMicrosecond);

void BuildStates(benchmark::State &state)
{
    Building &b = SharedBuilding();
    const BuildingSnapshot snapshot = TakeBuildingSnapshot(b.system, b.loops);
    const MqttMessageBuilder builder(QStringLiteral("zelvanor/boiler-room-7"), QStringLiteral("homeassistant"));
    std::vector<MqttMessage> messages;
    for (auto _ : state)
        messages = builder.StateMessages(snapshot);
    state.counters["messages"] = static_cast<double>(messages.size());
    state.counters["wire_bytes_per_cycle"] = static_cast<double>(WireBytes(messages));
}
BENCHMARK(BuildStates)->Unit(benchmark::kMicrosecond);

void BuildDiscoveryAtConnect(benchmark::State &state)
{
    Building &b = SharedBuilding();
    const BuildingSnapshot snapshot = TakeBuildingSnapshot(b.system, b.loops);
    const MqttMessageBuilder builder(QStringLiteral("zelvanor/boiler-room-7"), QStringLiteral("homeassistant"));
    std::vector<MqttMessage> all;
    for (auto _ : state) {
        all.clear();
        for (const ModuleSnapshot &m : snapshot.modules) {
            std::vector<MqttMessage> configs = builder.DiscoveryConfigs(m);
            all.insert(all.end(), configs.begin(), configs.end());
        }
    }
    state.counters["messages"] = static_cast<double>(all.size());
    state.counters["wire_bytes"] = static_cast<double>(WireBytes(all));
}
BENCHMARK(BuildDiscoveryAtConnect)->Unit(benchmark::kMillisecond);

int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// A whole cycle handed to the publisher and delivered to a local broker: the CPU of this
// process (the publisher's thread, and the main thread looking at its counter).
void PublishCycleToLocalBroker(benchmark::State &state)
{
    const int port = FreePort();
    const std::string portText = std::to_string(port);
    const char *mosquitto = "/usr/sbin/mosquitto";
    char *const argv[] = {const_cast<char *>(mosquitto), const_cast<char *>("-p"), const_cast<char *>(portText.c_str()),
                          nullptr};
    pid_t broker = -1;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&broker, mosquitto, &quiet, nullptr, argv, environ) != 0) {
        state.SkipWithError("mosquitto did not start");
        return;
    }
    MqttSettings s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = static_cast<std::uint16_t>(port);
    s.clientId = QStringLiteral("bench");
    s.baseTopic = QStringLiteral("zelvanor/bench");
    s.reconnectMin = std::chrono::milliseconds(20);
    MqttPublisher publisher(s);
    publisher.Start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (publisher.Status().state != MqttState::Connected && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Building &b = SharedBuilding();
    const BuildingSnapshot snapshot = TakeBuildingSnapshot(b.system, b.loops);
    const std::uint64_t perCycle = snapshot.modules.size() + snapshot.setValues.size() + snapshot.loops.size();
    // The first cycle also sends the discovery configs: measured on its own above.
    publisher.OfferSnapshot(snapshot);
    while (publisher.Status().sent < perCycle)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (auto _ : state) {
        const std::uint64_t target = publisher.Status().sent + perCycle;
        publisher.OfferSnapshot(snapshot);
        while (publisher.Status().sent < target)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state.counters["states_per_cycle"] = static_cast<double>(perCycle);
    publisher.Stop();
    ::kill(broker, SIGTERM);
    ::waitpid(broker, nullptr, 0);
}
BENCHMARK(PublishCycleToLocalBroker)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The bus time of one cycle of this building: a cycle over the simulated building at the
// protocol's own pauses, for a few modules of each kind, scaled to 150 + 150.
void BusTimeOfTheCycle(benchmark::State &state)
{
    double perPower = 0;
    double perRoom = 0;
    for (auto _ : state) {
        for (const bool room : {false, true}) {
            constexpr int kSample = 3;
            std::vector<SimModuleSetup> setups;
            std::vector<std::uint16_t> serials;
            QStringList addresses;
            QStringList names;
            for (int i = 0; i < kSample; ++i) {
                SimModuleSetup m;
                m.serial = static_cast<std::uint16_t>((room ? 16384 : 300) + i);
                m.addressNumber = static_cast<std::uint16_t>(i + 1);
                setups.push_back(m);
                serials.push_back(m.serial);
                addresses << QString::number(i + 1);
                names << QString();
            }
            SimBuilding sim(setups);
            SimPtyServer server(sim);
            server.Start();
            LinkEnvironment e = LinkEnvironment::Default();
            const QString path = server.SlavePath();
            e.resolvePort = [path](const QString &) { return PortConfig{path, TransmitterSwitch::None}; };
            SystemModel system(e);
            system.ReplaceDeviceTable(serials);
            int bad = -1;
            system.AssignAddresses(addresses, names, bad);
            SystemModel::PortSession port(system);
            const auto start = std::chrono::steady_clock::now();
            system.WriteDevices();
            system.ReadDevices();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (room ? perRoom : perPower) = seconds / kSample;
        }
    }
    state.counters["bus_s_per_power_module"] = perPower;
    state.counters["bus_s_per_room_unit"] = perRoom;
    state.counters["bus_s_per_cycle_150_150"] = perPower * kPowerModules + perRoom * kRoomUnits;
}
BENCHMARK(BusTimeOfTheCycle)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zelvanor.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
