// SerialBackend on QSerialPort, for real ports and pseudo-terminals alike. The
// QSerialPort is created in Open and destroyed in Close, so it always belongs to
// the thread that uses the link (the cycle thread or the service thread).
#pragma once

#include "bus/SerialBackend.h"

#include <memory>

class QSerialPort;

namespace zelvanor {

class QSerialPortBackend final : public SerialBackend {
public:
    QSerialPortBackend();
    ~QSerialPortBackend() override;

    PortOpenResult Open(const QString &devicePath, std::int32_t baudRate, int parity) override;
    bool Close() override;
    bool IsOpen() const override;
    std::int32_t BaudRate() const override;
    bool Purge() override;
    bool WriteByte(std::uint8_t b) override;
    bool ReadByte(std::uint8_t &b, bool &got) override;
    bool SetRts(bool on) override;

private:
    std::unique_ptr<QSerialPort> port_;
};

} // namespace zelvanor
