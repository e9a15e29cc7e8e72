/*
 * Drives one serial bus port for module traffic. The port is opened through a replaceable
 * environment: a port resolver, a backend factory, pacing and a traffic observer. Requests are
 * framed and sent byte by byte, with pauses and RTS switching around them. Answers are rebuilt one
 * byte at a time by a state machine that checks the CRC. The link must be used from the thread
 * that opened it: closing, purging, writing, switching and reading go through ownBackend, which
 * refuses any other thread. The parser's state lives in the rx fields between calls.
 */
#include "bus/BusLink.h"

#include "bus/BusLogging.h"
#include "bus/Crc16.h"
#include "bus/FrameCodec.h"
#include "bus/ModuleProtocol.h"
#include "bus/QSerialPortBackend.h"

#include <algorithm>

namespace zelvanor {

LinkEnvironment LinkEnvironment::Default()
{
    LinkEnvironment e;
    // The default environment resolves names with DefaultPortConfig and builds a new
    // QSerialPortBackend on each Open.
    e.resolvePort = [](const QString &name) { return DefaultPortConfig(name); };
    e.makeBackend = [] { return std::make_unique<QSerialPortBackend>(); };
    return e;
}

BusLink::BusLink(const QString &portName, std::int32_t baudRate, std::int16_t parity, LinkEnvironment environment)
    : portName_(portName), baudRate_(baudRate), parity_(parity), environment_(std::move(environment))
{
}

BusLink::~BusLink()
{
    // The destructor closes the backend without the thread check that Close makes.
    if (backend_)
        backend_->Close();
}

bool BusLink::Open()
{
    // A second Open while the link is open is refused with Busy, and the existing backend stays
    // untouched.
    if (openFlag_) {
        lastOpen_ = {PortError::Busy, QStringLiteral("%1 is already open in this program").arg(portName_)};
        return false;
    }
    // A missing resolver falls back to DefaultPortConfig. makeBackend is called without such a
    // check, so it has to be set.
    config_ = environment_.resolvePort ? environment_.resolvePort(portName_) : DefaultPortConfig(portName_);
    backend_ = environment_.makeBackend();
    lastOpen_ = backend_->Open(config_.devicePath, baudRate_, parity_);
    if (!lastOpen_.ok()) {
        qCInfo(lcBus).noquote() << "port" << portName_ << "(" << config_.devicePath
                                << ") did not open:" << lastOpen_.message;
        // The backend is dropped on every failed open, so a null backend_ means the link is not
        // open.
        backend_.reset();
        return false;
    }
    // The converter listens while RTS is off until the first frame has been sent.
    if (config_.transmitterSwitch == TransmitterSwitch::Rts && !backend_->SetRts(false)) {
        lastOpen_ = {PortError::Unsupported,
                     QStringLiteral("%1 cannot switch RTS (set the transmitter switch to None for this port)")
                         .arg(config_.devicePath)};
        backend_->Close();
        backend_.reset();
        return false;
    }
    // The owner is recorded here, and from now on only this thread gets the backend through
    // ownBackend.
    openFlag_ = 1;
    owner_ = std::this_thread::get_id();
    return true;
}

void BusLink::Pause(BusPacing::Duration d)
{
    // The observer hears of each pause before it is taken.
    if (environment_.pauseObserver)
        environment_.pauseObserver(d);
    pacer_.Pause(d);
}

bool BusLink::OwnedByThisThread() const
{
    return backend_ && owner_ == std::this_thread::get_id();
}

SerialBackend *BusLink::ownBackend() const
{
    if (!backend_)
        return nullptr;
    if (owner_ != std::this_thread::get_id()) {
        // A serial port's notifiers live in the thread that opened it; touching it from
        // another thread crashes Qt. This is a fault of the caller, not of the port.
        qCCritical(lcBus).noquote() << "port" << portName_ << "used by a thread that did not open it: refused";
        return nullptr;
    }
    return backend_.get();
}

bool BusLink::Close()
{
    SerialBackend *backend = ownBackend();
    // When closing fails, the backend and the open flag are kept, so the link still counts as open
    // and Close can be called again.
    if (!backend || !backend->Close())
        return false;
    backend_.reset();
    openFlag_ = 0;
    return true;
}

std::int32_t BusLink::BaudRate() const
{
    // Returns 0 when the link is not open.
    return (openFlag_ && backend_) ? backend_->BaudRate() : 0;
}

void BusLink::Purge()
{
    if (SerialBackend *backend = ownBackend())
        backend->Purge();
}

bool BusLink::WriteByte(std::uint8_t b)
{
    SerialBackend *backend = ownBackend();
    const bool ok = backend && backend->WriteByte(b);
    // The pause follows each byte even when the write failed, so the timing of a frame does not
    // change.
    Pause(environment_.pacing.afterByteWritten);
    return ok;
}

bool BusLink::setTransmit(bool transmit)
{
    // Without a transmitter switch there is nothing to set, and success only means that this
    // thread owns the backend.
    if (config_.transmitterSwitch == TransmitterSwitch::None)
        return ownBackend() != nullptr;
    // RTS off switches the converter to transmit, RTS on back to receive.
    SerialBackend *backend = ownBackend();
    return backend && backend->SetRts(!transmit);
}

void BusLink::report(TrafficDirection direction, std::uint16_t address, std::vector<std::uint16_t> words,
                     TrafficFault fault, bool answerByteOnly)
{
    TrafficRecord record;
    record.direction = direction;
    record.address = address;
    record.words = std::move(words);
    record.fault = fault;
    record.answerByteOnly = answerByteOnly;
    environment_.traffic->Report(std::move(record));
}

bool BusLink::SendFrame(std::uint16_t address, const std::uint16_t *words, int count)
{
    // Sent words are reported as given, before encoding, and a negative count is treated as none.
    if (environment_.traffic && environment_.traffic->Active())
        report(TrafficDirection::Sent, address, std::vector<std::uint16_t>(words, words + std::max(count, 0)));
    if (lcBusHex().isDebugEnabled()) {
        QString dump;
        for (int i = 0; i < count; ++i)
            dump += QStringLiteral(" %1").arg(words[i], 4, 16, QLatin1Char('0'));
        qCDebug(lcBusHex).noquote() << "send to" << address << ":" << dump;
    }
    const auto &pace = environment_.pacing;
    // The order is: transmit on, pause, the bytes, pause, transmit off, pause. ok only accumulates
    // failures and never cuts the sequence short.
    bool ok = setTransmit(true);
    Pause(pace.aroundDirectionSwitch);
    // The same encoder as the simulated modules'; each byte is paced on its own.
    const std::span<const std::uint16_t> data(words, static_cast<std::size_t>(std::max(count, 0)));
    for (const std::uint8_t b : EncodeFrame(address, data))
        ok = WriteByte(b) && ok;
    Pause(pace.aroundDirectionSwitch);
    ok = setTransmit(false) && ok;
    Pause(pace.aroundDirectionSwitch);
    return ok;
}

bool BusLink::SendRequest(std::uint16_t address, std::uint16_t word)
{
    return SendFrame(address, &word, 1);
}

int BusLink::ReceiveByte(std::uint8_t c)
{
    // A start byte resets the parser from any state. The address follows as two bytes.
    if (c == kFrameStart) {
        rxState_ = RxState::Address;
        rxBytesLeft_ = 2;
        rxIndex_ = 0;
        rxCrc_ = 0;
        // An escape left by a frame torn off after 0x7D would otherwise alter the next
        // frame's first address byte and cost that whole answer.
        rxEscape_ = false;
        rxData_.fill(0);
        return 0;
    }
    if (c == kFrameEnd) {
        // An end byte without a frame in progress is ignored.
        if (rxState_ == RxState::Idle)
            return 0;
        rxState_ = RxState::Idle;
        // Running the CRC over the body and the CRC bytes leaves 0 when the frame is intact. Only
        // then does this return 1, the signal for a complete frame.
        Crc16Finish(rxCrc_);
        rxBadCrc_ = rxCrc_ != 0;
        return rxCrc_ == 0 ? 1 : 0;
    }
    if (c == kFrameSeparator) {
        // Frames to modules (address 32 and up) are never taken.
        if (rxAddress_ > kHighestAnswerAddress) {
            rxState_ = RxState::Idle;
            return 0;
        }
        Crc16Update(kFrameSeparator, rxCrc_);
        rxState_ = RxState::Length;
        rxLength_ = 0;
        // A stray second separator starts length and words afresh: words taken before it
        // must not pass for this frame's.
        rxBytesLeft_ = 2;
        rxIndex_ = 0;
        rxData_.fill(0);
        return 0;
    }
    if (rxState_ == RxState::Idle)
        return 0;

    // Until all data words are counted, or while none is, a byte belongs to the frame body; after
    // the last data word it is one of the CRC bytes.
    if (rxIndex_ < rxLength_ || rxIndex_ == 0) {
        // Address, length and data enter the CRC as sent, escapes included.
        Crc16Update(c, rxCrc_);
        if (c == kFrameEscape) {
            rxEscape_ = true;
            return 0;
        }
        if (rxEscape_) {
            rxEscape_ = false;
            // An escaped byte is restored by setting bit 0x20, so 0x7D followed by 0x5E yields
            // 0x7E.
            c |= 0x20;
        }
    } else {
        // The CRC bytes enter un-stuffed.
        if (c == kFrameEscape) {
            rxEscape_ = true;
            return 0;
        }
        if (rxEscape_) {
            rxEscape_ = false;
            c |= 0x20;
        }
        Crc16Update(c, rxCrc_);
    }

    switch (rxState_) {
    case RxState::Address:
        // The value is 16 bits, so the two address bytes fully replace the previous frame's
        // address: 0x00 then 0x05 gives 5.
        rxAddress_ = static_cast<std::uint16_t>((rxAddress_ << 8) | c);
        break;
    case RxState::Length:
        rxLength_ = static_cast<std::uint16_t>((rxLength_ << 8) | c);
        if (--rxBytesLeft_ == 0) {
            rxState_ = RxState::Data;
            rxBytesLeft_ = 2;
            rxIndex_ = 0;
        }
        break;
    case RxState::Data:
        if (rxIndex_ < rxLength_) {
            // Each word is built high byte first, so 0x01 then 0x2C gives 300.
            rxData_[rxIndex_] = static_cast<std::int16_t>((static_cast<std::uint16_t>(rxData_[rxIndex_]) << 8) | c);
            if (--rxBytesLeft_ == 0) {
                rxBytesLeft_ = 2;
                if (rxIndex_ < kMaxFrameWords)
                    ++rxIndex_;
            }
        }
        break;
    case RxState::Idle:
        break;
    }
    return 0;
}

bool BusLink::readOne(std::uint8_t &b, bool &got)
{
    got = false;
    SerialBackend *backend = ownBackend();
    return backend && backend->ReadByte(b, got);
}

bool BusLink::ReceiveFrame(std::int16_t *words, int capacity, int &count)
{
    // Only the data and the CRC-failure flag are cleared here; the rest of the parser is reset by
    // the next start byte.
    rxData_.fill(0);
    bool allReadsOk = true;
    bool complete = false;
    std::uint8_t b = 0;
    bool got = false;
    int bytes = 0;
    rxBadCrc_ = false;
    allReadsOk = readOne(b, got);
    // Bytes are read until a frame completes, the backend has no byte, or a read fails, with the
    // pacing pause between bytes.
    while (allReadsOk && got) {
        ++bytes;
        if (ReceiveByte(b) == 1) {
            complete = true;
            break;
        }
        Pause(environment_.pacing.betweenBytesRead);
        allReadsOk = readOne(b, got);
    }
    // A complete frame whose first word is 0 is refused as well.
    const bool ok = allReadsOk && complete && rxData_[0] != 0;
    // Copies at most the frame's length, kMaxFrameWords and the caller's capacity, so a length of
    // 12 with a capacity of 8 copies 8 words.
    count = std::min({static_cast<int>(rxLength_), kMaxFrameWords, std::max(capacity, 0)});
    std::copy_n(rxData_.begin(), count, words);
    if (environment_.traffic && environment_.traffic->Active()) {
        // The fault is the first case that applies: no byte at all, then a bad CRC, then an
        // incomplete frame, then a zero first word.
        TrafficFault fault = TrafficFault::None;
        if (bytes == 0)
            fault = TrafficFault::NoAnswer;
        else if (rxBadCrc_)
            fault = TrafficFault::BadCrc;
        else if (!complete)
            fault = TrafficFault::Incomplete;
        else if (!ok)
            fault = TrafficFault::ZeroFirstWord;
        std::vector<std::uint16_t> received;
        // Words are reported only when a frame was complete or failed its CRC.
        if (complete || rxBadCrc_)
            for (int i = 0; i < count; ++i)
                received.push_back(static_cast<std::uint16_t>(words[i]));
        report(TrafficDirection::Received, rxAddress_, std::move(received), fault);
    }
    if (lcBusHex().isDebugEnabled()) {
        QString dump;
        for (int i = 0; i < count; ++i)
            dump += QStringLiteral(" %1").arg(static_cast<std::uint16_t>(words[i]), 4, 16, QLatin1Char('0'));
        qCDebug(lcBusHex).noquote() << "answer" << (ok ? "ok" : "refused") << "from" << rxAddress_ << ":" << dump;
    }
    return ok;
}

bool BusLink::PollByte()
{
    std::uint8_t b = 0;
    bool got = false;
    // A single unframed answer byte is read here. It is reported under address 0 and flagged as a
    // lone answer byte.
    const bool answered = readOne(b, got) && got;
    if (environment_.traffic && environment_.traffic->Active())
        report(TrafficDirection::Received, 0, answered ? std::vector<std::uint16_t>{b} : std::vector<std::uint16_t>{},
               answered ? TrafficFault::None : TrafficFault::NoAnswer, true);
    return answered;
}

} // namespace zelvanor
