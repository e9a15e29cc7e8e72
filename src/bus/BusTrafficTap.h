// BusTrafficTap: where the link tells of every frame it sends and every answer it waits
// for, so that a technician's monitor can show the bus. Any thread: the link's thread
// reports, a window sets and clears the observer. The observer runs on the link's thread
// with the tap's lock held (so none runs after SetObserver returns): it must only queue.
#pragma once

#include <QDateTime>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace zelvanor {

enum class TrafficDirection { Sent, Received };

// What went wrong with an answer the master waited for.
enum class TrafficFault {
    None,
    NoAnswer,      // nothing arrived
    Incomplete,    // bytes arrived, but no whole frame
    BadCrc,        // a whole frame whose CRC did not match
    ZeroFirstWord, // an intact frame refused because its word 0 is 0
};

struct TrafficRecord {
    QDateTime time;
    TrafficDirection direction = TrafficDirection::Sent;
    std::uint16_t address = 0;        // frame address (of an answer: 0..31)
    std::vector<std::uint16_t> words; // data words
    bool answerByteOnly = false;      // an answer that is one byte (boot loader, status poll)
    TrafficFault fault = TrafficFault::None;
};

class BusTrafficTap {
public:
    using Observer = std::function<void(const TrafficRecord &)>;

    // An empty observer stops the reports.
    void SetObserver(Observer observer);
    // Cheap check for the link before it builds a record.
    bool Active() const { return active_.load(std::memory_order_acquire); }
    void Report(TrafficRecord record);

private:
    std::mutex mutex_;
    Observer observer_;
    std::atomic<bool> active_{false};
};

} // namespace zelvanor
