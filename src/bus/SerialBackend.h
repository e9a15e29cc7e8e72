// What the link needs of a serial port. Production uses QSerialPortBackend; tests
// may plug in an in-process backend. A backend is used by one thread at a time.
#pragma once

#include <QString>
#include <cstdint>

namespace zelvanor {

// Closed set of outcomes when a port does not open; the system's message rides along.
enum class PortError { None, NotFound, NotADevice, Busy, PermissionDenied, Unsupported, Other };

struct PortOpenResult {
    PortError error = PortError::None;
    QString message; // the operating system's reason, for the operator
    bool ok() const { return error == PortError::None; }
};

class SerialBackend {
public:
    virtual ~SerialBackend() = default;
    // 8 data bits, the given parity code (0 none, 1 odd, 2 even, 3 mark, 4 space),
    // one stop bit, no flow control, DTR off, RTS off.
    virtual PortOpenResult Open(const QString &devicePath, std::int32_t baudRate, int parity) = 0;
    virtual bool Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual std::int32_t BaudRate() const = 0; // what the driver reports; 0 when unknown
    virtual bool Purge() = 0;                  // drop pending input and output
    virtual bool WriteByte(std::uint8_t b) = 0;
    // Non-blocking: false when the read failed; got says whether a byte was waiting.
    virtual bool ReadByte(std::uint8_t &b, bool &got) = 0;
    virtual bool SetRts(bool on) = 0;
};

} // namespace zelvanor
