// Moving one record's history on by a sample: the ring with a head index against the
// plain shift register of the same element types. Also reports what one record costs
// in memory (its own size plus what it allocates).
#include "system/History.h"
#include "system/PowerModuleRecord.h"
#include "system/RoomUnitRecord.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <malloc.h>
#include <memory>
#include <vector>

using namespace zelvanor;

namespace {

// A history that copies every sample one position older on each move.
template <typename T> struct ShiftRegister {
    std::vector<T> samples = std::vector<T>(kHistoryLength);
    void MoveOn()
    {
        for (int p = kHistoryLength - 1; p >= 1; --p)
            samples[p] = samples[p - 1];
    }
};

// The stored channels of a power module, kept as shift registers.
struct ShiftPowerModule {
    ShiftRegister<double> vcc, analogInput, temperatures[3];
    ShiftRegister<OutputSample<std::uint8_t>> switches[3], outputs[3];
    ShiftRegister<std::uint8_t> inputs[4];
    ShiftRegister<std::int32_t> servoFeedback;
    ShiftRegister<OutputSample<std::int32_t>> servoSet, ioMode;
    ShiftRegister<OutputSample<double>> io;

    void MoveOn()
    {
        vcc.MoveOn();
        analogInput.MoveOn();
        io.MoveOn();
        servoFeedback.MoveOn();
        servoSet.MoveOn();
        ioMode.MoveOn();
        for (auto &r : temperatures)
            r.MoveOn();
        for (auto &r : switches)
            r.MoveOn();
        for (auto &r : outputs)
            r.MoveOn();
        for (auto &r : inputs)
            r.MoveOn();
    }
};

// The stored channels of a room unit, kept as shift registers.
struct ShiftRoomUnit {
    ShiftRegister<double> measured[3], dayNight[2], switched;
    ShiftRegister<OutputSample<double>> displays[2];

    void MoveOn()
    {
        for (auto &r : measured)
            r.MoveOn();
        for (auto &r : dayNight)
            r.MoveOn();
        for (auto &r : displays)
            r.MoveOn();
        switched.MoveOn();
    }
};

template <typename Record> void MoveOn(benchmark::State &state)
{
    auto record = std::make_unique<Record>();
    for (auto _ : state) {
        record->MoveOn();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Bytes one record takes: its own size plus every heap block it allocates.
template <typename Record> void RecordMemory(benchmark::State &state)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        auto record = std::make_unique<Record>();
        bytes = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(record.get());
    }
    state.counters["sizeof"] = static_cast<double>(sizeof(Record));
    state.counters["total_bytes"] = static_cast<double>(bytes);
}

} // namespace

BENCHMARK_TEMPLATE(MoveOn, PowerModuleRecord)->Name("PowerModuleMoveOn/ring");
BENCHMARK_TEMPLATE(MoveOn, ShiftPowerModule)->Name("PowerModuleMoveOn/shift");
BENCHMARK_TEMPLATE(MoveOn, RoomUnitRecord)->Name("RoomUnitMoveOn/ring");
BENCHMARK_TEMPLATE(MoveOn, ShiftRoomUnit)->Name("RoomUnitMoveOn/shift");
BENCHMARK_TEMPLATE(RecordMemory, PowerModuleRecord)->Name("RecordMemory/PowerModuleRecord")->Iterations(1);
BENCHMARK_TEMPLATE(RecordMemory, RoomUnitRecord)->Name("RecordMemory/RoomUnitRecord")->Iterations(1);

BENCHMARK_MAIN();
