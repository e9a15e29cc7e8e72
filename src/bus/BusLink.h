// BusLink: the master's serial link to the RS-485 bus: port set-up, transmitter
// switching, paced byte output, frame sending and the receiver state machine.
// Belongs to the thread that opened it: only that thread uses and closes it (the cycle
// thread, or the start-up or service work while no cycle runs); calls from any other
// thread are refused. It holds no lock.
#pragma once

#include "bus/BusPacing.h"
#include "bus/PortConfig.h"
#include "bus/SerialBackend.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace zelvanor {

// What a link needs from its surroundings: the pauses, the port-name mapping and
// the kind of port. SystemModel hands the same environment to every link it makes.
struct LinkEnvironment {
    BusPacing pacing;
    std::function<PortConfig(const QString &portName)> resolvePort;
    std::function<std::unique_ptr<SerialBackend>()> makeBackend;
    // Told of every pause the link takes, before it sleeps; tests record the pacing with it.
    std::function<void(BusPacing::Duration)> pauseObserver;

    // QSerialPort on the default device paths, RTS switching, the protocol's pauses.
    static LinkEnvironment Default();
};

class BusLink {
public:
    static constexpr int kReceivedWords = 65; // 64 data words and a surplus slot

    BusLink(const QString &portName, std::int32_t baudRate, std::int16_t parity,
            LinkEnvironment environment = LinkEnvironment::Default());
    ~BusLink();
    BusLink(const BusLink &) = delete;
    BusLink &operator=(const BusLink &) = delete;

    bool Open();
    bool Close();
    bool IsOpen() const { return openFlag_ != 0; }
    QString PortName() const { return portName_; }
    std::int32_t BaudRate() const;
    // Why the last Open failed (device missing, busy, permission denied ...).
    const PortOpenResult &LastOpenResult() const { return lastOpen_; }

    // True on the thread that opened the link, while it is open.
    bool OwnedByThisThread() const;

    void Purge();
    bool WriteByte(std::uint8_t b);
    bool SendFrame(std::uint16_t address, const std::uint16_t *words, int count);
    bool SendRequest(std::uint16_t address, std::uint16_t word);
    int ReceiveByte(std::uint8_t c);
    bool ReceiveFrame(std::int16_t *words, int capacity, int &count);
    bool PollByte();

    // A protocol pause (answer, matching query, programming) from the pacing table.
    void Pause(BusPacing::Duration d);
    const BusPacing &Pacing() const { return environment_.pacing; }

private:
    enum class RxState { Idle, Address, Length, Data };
    bool setTransmit(bool transmit);
    bool readOne(std::uint8_t &b, bool &got);
    // The backend, for the thread that opened the link only.
    SerialBackend *ownBackend() const;

    QString portName_;
    std::int32_t baudRate_;
    std::int16_t parity_;
    std::int32_t openFlag_ = 0;
    LinkEnvironment environment_;
    PortConfig config_;
    std::unique_ptr<SerialBackend> backend_;
    PortOpenResult lastOpen_;
    std::thread::id owner_;
    Pacer pacer_;

    std::uint16_t rxAddress_ = 0;
    std::uint16_t rxLength_ = 0;
    std::array<std::int16_t, kReceivedWords> rxData_{};
    RxState rxState_ = RxState::Idle;
    int rxBytesLeft_ = 0;
    int rxIndex_ = 0;
    bool rxEscape_ = false;
    std::uint16_t rxCrc_ = 0;
};

} // namespace zelvanor
