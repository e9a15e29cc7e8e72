#include "bus/QSerialPortBackend.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace zelvanor {

namespace {

QSerialPort::Parity toQtParity(int parity)
{
    switch (parity) {
    case 0:
        return QSerialPort::NoParity;
    case 2:
        return QSerialPort::EvenParity;
    case 3:
        return QSerialPort::MarkParity;
    case 4:
        return QSerialPort::SpaceParity;
    default:
        return QSerialPort::OddParity;
    }
}

PortError classify(QSerialPort::SerialPortError e, const QString &path)
{
    switch (e) {
    case QSerialPort::DeviceNotFoundError:
        return PortError::NotFound;
    case QSerialPort::PermissionError:
        // Qt reports a port locked by another program as a permission error too.
        return QFileInfo(path).isWritable() ? PortError::Busy : PortError::PermissionDenied;
    case QSerialPort::OpenError:
        return PortError::Busy;
    case QSerialPort::UnsupportedOperationError:
        return PortError::Unsupported;
    default:
        return PortError::Other;
    }
}

// Why a path cannot be a serial port at all (a file, a directory), or empty. The system's
// own message for these ("Inappropriate ioctl for device") does not tell the operator
// that the path is simply the wrong one.
QString notADevice(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return {};
#else
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISCHR(info.st_mode))
        return {};
    const char *what = S_ISREG(info.st_mode)    ? "a regular file"
                       : S_ISDIR(info.st_mode)  ? "a directory"
                       : S_ISFIFO(info.st_mode) ? "a pipe"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                       : S_ISBLK(info.st_mode)  ? "a block device"
                                                : "no character device";
    return QStringLiteral("%1 is %2, not a serial device").arg(path, QLatin1String(what));
#endif
}

} // namespace

QSerialPortBackend::QSerialPortBackend() = default;
QSerialPortBackend::~QSerialPortBackend()
{
    Close();
}

PortOpenResult QSerialPortBackend::Open(const QString &devicePath, std::int32_t baudRate, int parity)
{
    if (const QString why = notADevice(devicePath); !why.isEmpty())
        return {PortError::NotADevice, why};
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(devicePath);
    if (!port_->open(QIODevice::ReadWrite)) {
        PortOpenResult r{classify(port_->error(), devicePath), port_->errorString()};
        if (r.message.isEmpty())
            r.message = QStringLiteral("cannot open %1").arg(devicePath);
        port_.reset();
        return r;
    }
    const bool configured = port_->setBaudRate(baudRate) && port_->setDataBits(QSerialPort::Data8) &&
                            port_->setParity(toQtParity(parity)) && port_->setStopBits(QSerialPort::OneStop) &&
                            port_->setFlowControl(QSerialPort::NoFlowControl);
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

bool QSerialPortBackend::IsOpen() const
{
    return port_ && port_->isOpen();
}

std::int32_t QSerialPortBackend::BaudRate() const
{
    return IsOpen() ? port_->baudRate() : 0;
}

// Input only: every byte written has already been waited out, and flushing the output of a
// pseudo-terminal would drop what the peer has not read yet (the end of the last frame).
bool QSerialPortBackend::Purge()
{
    return IsOpen() && port_->clear(QSerialPort::Input);
}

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

bool QSerialPortBackend::SetRts(bool on)
{
    return IsOpen() && port_->setRequestToSend(on);
}

} // namespace zelvanor
