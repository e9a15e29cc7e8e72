// An in-process SerialBackend for link tests: records what the link writes and
// the RTS switches, and plays back bytes queued as the port's input. With a peer it
// is one end of a line whose other end answers what it hears (a simulated building);
// with recording on it keeps every call and pause in order, for a wire transcript.
#pragma once

#include "bus/BusLink.h"
#include "bus/SerialBackend.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace zelvanor::test {

// One thing the link did with the port, in order.
struct PortEvent {
    enum class Kind { Write, Rts, Purge, Read, ReadNothing, ReadFailed, Pause };
    Kind kind = Kind::Write;
    std::uint8_t byte = 0;              // Write, Read
    bool rtsOn = false;                 // Rts
    std::chrono::microseconds pause{0}; // Pause
};

struct ScriptedPort {
    std::vector<std::uint8_t> written;
    std::vector<bool> rtsChanges;
    std::deque<std::uint8_t> input;
    bool failReads = false;
    bool failWrites = false;
    int purges = 0;
    // The other end of the line: the bytes it sends back on hearing each byte written.
    std::function<std::vector<std::uint8_t>(std::uint8_t)> peer;
    bool record = false;
    std::vector<PortEvent> events; // while record is set

    void Note(const PortEvent &e)
    {
        if (record)
            events.push_back(e);
    }
};

class ScriptedBackend final : public SerialBackend {
public:
    explicit ScriptedBackend(std::shared_ptr<ScriptedPort> port) : port_(std::move(port)) {}
    PortOpenResult Open(const QString &, std::int32_t, int) override
    {
        open_ = true;
        return {};
    }
    bool Close() override
    {
        open_ = false;
        return true;
    }
    bool IsOpen() const override { return open_; }
    std::int32_t BaudRate() const override { return open_ ? 9600 : 0; }
    bool Purge() override
    {
        ++port_->purges;
        port_->input.clear();
        port_->Note({PortEvent::Kind::Purge});
        return true;
    }
    bool WriteByte(std::uint8_t b) override
    {
        port_->written.push_back(b);
        port_->Note({PortEvent::Kind::Write, b});
        if (port_->peer) {
            const auto answer = port_->peer(b);
            port_->input.insert(port_->input.end(), answer.begin(), answer.end());
        }
        return !port_->failWrites;
    }
    bool ReadByte(std::uint8_t &b, bool &got) override
    {
        got = false;
        if (port_->failReads) {
            port_->Note({PortEvent::Kind::ReadFailed});
            return false;
        }
        if (!port_->input.empty()) {
            b = port_->input.front();
            port_->input.pop_front();
            got = true;
            port_->Note({PortEvent::Kind::Read, b});
        } else {
            port_->Note({PortEvent::Kind::ReadNothing});
        }
        return true;
    }
    bool SetRts(bool on) override
    {
        port_->rtsChanges.push_back(on);
        port_->Note({PortEvent::Kind::Rts, 0, on});
        return true;
    }

private:
    std::shared_ptr<ScriptedPort> port_;
    bool open_ = false;
};

// A link environment whose ports are all the given scripted port, without pauses unless
// given a pacing table; the port records the pauses the link takes.
inline LinkEnvironment ScriptedEnvironment(std::shared_ptr<ScriptedPort> port, BusPacing pacing = BusPacing{}.Scaled(0))
{
    LinkEnvironment e;
    e.pacing = pacing;
    e.pauseObserver = [port](BusPacing::Duration d) { port->Note({PortEvent::Kind::Pause, 0, false, d}); };
    e.resolvePort = [](const QString &name) { return PortConfig{name, TransmitterSwitch::Rts}; };
    e.makeBackend = [port] { return std::make_unique<ScriptedBackend>(port); };
    return e;
}

} // namespace zelvanor::test
