#include "QSerialPortBackend.h"

#include <QFileInfo>
#include <QSerialPort>

namespace zelvanor {

namespace {

QSerialPort::Parity toQtParity(int parity)
{
    switch (parity) {
    case 0: return QSerialPort::NoParity;
    case 2: return QSerialPort::EvenParity;
    case 3: return QSerialPort::MarkParity;
    case 4: return QSerialPort::SpaceParity;
    default: return QSerialPort::OddParity;
    }
}

PortError classify(QSerialPort::SerialPortError e, const QString &path)
{
    switch (e) {
    case QSerialPort::DeviceNotFoundError: return PortError::NotFound;
    case QSerialPort::PermissionError:
        // Qt reports a port locked by another program as a permission error too.
        return QFileInfo(path).isWritable() ? PortError::Busy : PortError::PermissionDenied;
    case QSerialPort::OpenError: return PortError::Busy;
    case QSerialPort::UnsupportedOperationError: return PortError::Unsupported;
    default: return PortError::Other;
    }
}

} // namespace

QSerialPortBackend::QSerialPortBackend() = default;
QSerialPortBackend::~QSerialPortBackend() { Close(); }

PortOpenResult QSerialPortBackend::Open(const QString &devicePath, std::int32_t baudRate, int parity)
{
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(devicePath);
    if (!port_->open(QIODevice::ReadWrite)) {
        PortOpenResult r{classify(port_->error(), devicePath), port_->errorString()};
        if (r.message.isEmpty())
            r.message = QStringLiteral("cannot open %1").arg(devicePath);
        port_.reset();
        return r;
    }
    const bool configured = port_->setBaudRate(baudRate) && port_->setDataBits(QSerialPort::Data8)
                            && port_->setParity(toQtParity(parity)) && port_->setStopBits(QSerialPort::OneStop)
                            && port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        PortOpenResult r{PortError::Unsupported, port_->errorString()};
        port_->close();
        port_.reset();
        return r;
    }
    // DTR stays off; a pseudo-terminal has no modem lines, so a refusal is not fatal.
    port_->setDataTerminalReady(false);
    // ... but its error sticks and would fail every later read check: forget it.
    port_->clearError();
    return {};
}

bool QSerialPortBackend::Close()
{
    if (!port_)
        return false;
    port_->close();
    port_.reset();
    return true;
}

bool QSerialPortBackend::IsOpen() const { return port_ && port_->isOpen(); }

std::int32_t QSerialPortBackend::BaudRate() const { return IsOpen() ? port_->baudRate() : 0; }

// Input only: every byte written has already been waited out, and flushing the output of a
// pseudo-terminal would drop what the peer has not read yet (the end of the last frame).
bool QSerialPortBackend::Purge() { return IsOpen() && port_->clear(QSerialPort::Input); }

bool QSerialPortBackend::WriteByte(std::uint8_t b)
{
    if (!IsOpen())
        return false;
    const char c = static_cast<char>(b);
    if (port_->write(&c, 1) != 1)
        return false;
    // No event loop runs in the bus threads: push the byte out now.
    while (port_->bytesToWrite() > 0) {
        if (!port_->waitForBytesWritten(100))
            return false;
    }
    return true;
}

bool QSerialPortBackend::ReadByte(std::uint8_t &b, bool &got)
{
    got = false;
    if (!IsOpen())
        return false;
    if (port_->bytesAvailable() == 0) {
        port_->waitForReadyRead(0);
        if (port_->error() != QSerialPort::NoError && port_->error() != QSerialPort::TimeoutError)
            return false;
        port_->clearError();
    }
    if (port_->bytesAvailable() == 0)
        return true;
    char c = 0;
    if (port_->read(&c, 1) != 1)
        return false;
    b = static_cast<std::uint8_t>(c);
    got = true;
    return true;
}

bool QSerialPortBackend::SetRts(bool on) { return IsOpen() && port_->setRequestToSend(on); }

} // namespace zelvanor
