// An in-process SerialBackend for link tests: records what the link writes and
// the RTS switches, and plays back bytes queued as the port's input.
#pragma once

#include "bus/BusLink.h"
#include "bus/SerialBackend.h"

#include <deque>
#include <memory>
#include <vector>

namespace zelvanor::test {

struct ScriptedPort {
    std::vector<std::uint8_t> written;
    std::vector<bool> rtsChanges;
    std::deque<std::uint8_t> input;
    bool failReads = false;
    bool failWrites = false;
    int purges = 0;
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
        return true;
    }
    bool WriteByte(std::uint8_t b) override
    {
        port_->written.push_back(b);
        return !port_->failWrites;
    }
    bool ReadByte(std::uint8_t &b, bool &got) override
    {
        got = false;
        if (port_->failReads)
            return false;
        if (!port_->input.empty()) {
            b = port_->input.front();
            port_->input.pop_front();
            got = true;
        }
        return true;
    }
    bool SetRts(bool on) override
    {
        port_->rtsChanges.push_back(on);
        return true;
    }

private:
    std::shared_ptr<ScriptedPort> port_;
    bool open_ = false;
};

// A link environment without pauses whose ports are all the given scripted port.
inline LinkEnvironment ScriptedEnvironment(std::shared_ptr<ScriptedPort> port)
{
    LinkEnvironment e;
    e.pacing = BusPacing{}.Scaled(0);
    e.resolvePort = [](const QString &name) { return PortConfig{name, TransmitterSwitch::Rts}; };
    e.makeBackend = [port] { return std::make_unique<ScriptedBackend>(port); };
    return e;
}

} // namespace zelvanor::test
