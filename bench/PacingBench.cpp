// What the byte pacing costs per frame over a real pseudo-terminal and QSerialPort, with
// the protocol's own pauses: 2 ms after each byte, 1 ms around each direction switch.
#include "bus/BusLink.h"
#include "bus/FrameCodec.h"
#include "sim/SimBuilding.h"
#include "sim/SimPtyServer.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace zelvanor;

namespace {

void SendFrameOverPty(benchmark::State &state)
{
    SimBuilding building;
    SimPtyServer server(building);
    if (!server.Start()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    LinkEnvironment env = LinkEnvironment::Default();
    const QString path = server.SlavePath();
    env.resolvePort = [path](const QString &) { return PortConfig{path, TransmitterSwitch::None}; };
    BusLink link("COM1", 9600, 1, env);
    link.Open();
    const std::vector<std::uint16_t> words(state.range(0), 0x1234);
    const auto wireBytes = EncodeFrame(160, words).size();
    for (auto _ : state)
        link.SendFrame(160, words.data(), static_cast<int>(words.size()));
    link.Close();
    // The pauses alone: 2 ms per byte and three 1 ms pauses around the switches.
    state.counters["bytes"] = static_cast<double>(wireBytes);
    state.counters["paced_ms"] = 2.0 * static_cast<double>(wireBytes) + 3.0;
}

} // namespace

BENCHMARK(SendFrameOverPty)->Arg(1)->Arg(5)->Arg(36)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
