// SimBuilding: the simulated bus with its modules. It takes the bytes the master sends
// and gives back the bytes the modules answer. Thread-safe: a server thread feeds it
// while tests change inputs and faults and read back what the modules received.
#pragma once

#include "bus/FrameCodec.h"
#include "sim/SimFaults.h"
#include "sim/SimModule.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace zelvanor {

// Bytes to put on the bus after delay (counted from the end of the master's frame).
struct SimOutput {
    std::chrono::microseconds delay{0};
    std::vector<std::uint8_t> bytes;
};

class SimBuilding {
public:
    static constexpr std::size_t kBusLogLimit = 20000;

    SimBuilding() = default;
    explicit SimBuilding(const std::vector<SimModuleSetup> &modules);
    SimBuilding(const SimBuilding &) = delete;
    SimBuilding &operator=(const SimBuilding &) = delete;

    // False when a module of that serial number exists already.
    bool AddModule(const SimModuleSetup &setup);
    bool RemoveModule(std::uint16_t serial);

    // Master bytes in, module answers out, in the order they go on the bus. The bytes are
    // one stream: feed them from one server (or one test) at a time.
    std::vector<SimOutput> Consume(std::span<const std::uint8_t> bytes);
    // The same, with every answer as if on time, joined: for tests without a port.
    std::vector<std::uint8_t> Exchange(std::span<const std::uint8_t> bytes);

    // Copies for tests to look at; nullopt for an unknown serial number.
    std::optional<SimModule> Module(std::uint16_t serial) const;
    std::vector<SimModule> Modules() const;
    // Every frame the master sent, oldest first (the oldest are forgotten beyond the limit).
    std::vector<Frame> BusLog() const;
    void ClearLogs();

    // Test and operator access; false for an unknown serial number.
    bool SetFaults(std::uint16_t serial, const SimFaults &faults);
    bool SetInputs(std::uint16_t serial, const SimInputs &inputs);
    bool PinAnswerWord(std::uint16_t serial, int index, std::int16_t value);
    bool UnpinAnswerWords(std::uint16_t serial);
    bool SetInnerTemperature(std::uint16_t serial, double celsius);
    bool SetInBootLoader(std::uint16_t serial, bool inBootLoader);
    // Bytes that match no frame (never 0x7A..0x7E) put before every answer frame.
    void SetBusNoise(int bytesBeforeEachAnswer);
    void SetOuterTemperature(double celsius);
    double OuterTemperature() const;

private:
    SimModule *find(std::uint16_t serial);
    template <class F> bool withModule(std::uint16_t serial, F &&f)
    {
        std::lock_guard lock(mutex_);
        SimModule *m = find(serial);
        if (m)
            f(*m);
        return m != nullptr;
    }
    void dispatch(const Frame &frame, std::vector<SimOutput> &out);
    void render(const SimModule &module, const SimAnswer &answer, std::vector<SimOutput> &out);
    std::uint8_t nextRandom();

    mutable std::mutex mutex_;
    std::vector<SimModule> modules_;
    FrameDecoder decoder_;
    std::deque<Frame> busLog_;
    double outer_ = 0.0;
    int noiseBytes_ = 0;
    std::uint32_t random_ = 0x2545F491;
};

} // namespace zelvanor
