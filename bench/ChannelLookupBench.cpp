// A channel read by address in a building of 2000 modules: the model's index from
// module base to device, against walking the device table as a plain model would.
#include "system/SystemModel.h"

#include <benchmark/benchmark.h>

using namespace zelvanor;

namespace {

// Two thousand modules, enough that walking to the last one costs far more than one indexed
// lookup.
constexpr int kModules = 2000;

// Builds the model once, on the first call, through a function-local static, and never deletes it,
// so both benchmarks share one building for the whole run. Each pass of the loop pushes one serial
// from each range, so the table holds 2000 interleaved entries and gets addresses 1 to 2000.
SystemModel &building()
{
    static SystemModel *system = [] {
        auto *s = new SystemModel;
        std::vector<std::uint16_t> serials;
        QStringList addresses, names;
        for (int i = 0; i < kModules / 2; ++i) {
            serials.push_back(static_cast<std::uint16_t>(256 + i));
            serials.push_back(static_cast<std::uint16_t>(16384 + i));
        }
        s->ReplaceDeviceTable(serials);
        for (int i = 0; i < kModules; ++i) {
            addresses << QString::number(i + 1);
            names << QString();
        }
        // AssignAddresses takes this by reference; its value after the call is not checked here.
        int bad = -1;
        s->AssignAddresses(addresses, names, bad);
        return s;
    }();
    return *system;
}

// The last room unit: the worst case of the walk.
constexpr std::uint16_t kAddress = ChannelAddress(ModuleBase(kModules), RoomUnitChannel::InnerTemperature);

void IndexedLookup(benchmark::State &state)
{
    SystemModel &system = building();
    for (auto _ : state) {
        bool found = false;
        // found is set by reference. Handing the result to DoNotOptimize keeps the call from being
        // dropped as unused.
        benchmark::DoNotOptimize(system.ChannelValue(kAddress, 0, found));
    }
}

void LinearWalk(benchmark::State &state)
{
    SystemModel &system = building();
    // The base and the channel number are split from the address once, outside the timed loop, so
    // only the walk itself is measured.
    const std::uint16_t base = ModuleBaseOf(kAddress);
    const int channel = ChannelNumberOf(kAddress);
    for (auto _ : state) {
        auto lock = system.ModelLock();
        const int s1 = system.PowerModuleCount();
        const int n = s1 + system.RoomUnitCount();
        double value = kNoChannelValue;
        // Power modules come first, then room units at index i - s1. The walk stops at the first
        // record whose virtualAddress equals the base. value stays kNoChannelValue if no record
        // matches.
        for (int i = 0; i < n; ++i) {
            if (i < s1) {
                if (system.PowerModuleAt(i)->virtualAddress == base) {
                    value = system.PowerModuleAt(i)->Value(channel, 0);
                    break;
                }
            } else if (system.RoomUnitAt(i - s1)->virtualAddress == base) {
                value = system.RoomUnitAt(i - s1)->Value(channel, 0);
                break;
            }
        }
        benchmark::DoNotOptimize(value);
    }
}

} // namespace

BENCHMARK(IndexedLookup);
BENCHMARK(LinearWalk);
BENCHMARK_MAIN();
