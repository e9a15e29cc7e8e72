// SystemModel's firmware programming: an image file sent blind, block by block, to the
// boot loader of one module.
#include "system/SystemModel.h"

#include "bus/BusLogging.h"

#include <QFile>

#include <vector>

namespace zelvanor {

// Sends one module its firmware through the boot loader, reading no answer. The device's serial
// and base come from commandTarget, and the method returns false only when that lookup fails.
// Every stage goes to the optional observer with the serial filled in. A serial of kind Other only
// reports Started and Done. A file that cannot be opened is logged and reported as FileOpenFailed,
// then Done, and still returns true. Otherwise, under the bus lock, it begins programming and pads
// a short image with the erased byte up to BytesSent. Each block, starting at byte b ×
// wordsPerBlock × 2, goes out as little-endian words: bytes 0x34, 0x12 become 0x1234.
bool SystemModel::ProgramDevice(int deviceIndex, const QString &powerModuleImage, const QString &roomUnitImage,
                                const ProgrammingObserver &observer)
{
    using Step = ProgrammingProgress::Step;
    std::uint16_t serial = 0, base = 0;
    if (!commandTarget(deviceIndex, serial, base))
        return false;
    auto tell = [&](ProgrammingProgress p) {
        p.serial = serial;
        if (observer)
            observer(p);
    };
    tell({.step = Step::Started});
    const DeviceKind kind = KindOfSerial(serial);
    if (kind == DeviceKind::Other) {
        tell({.step = Step::Done});
        return true;
    }
    const ImageLayout layout = kind == DeviceKind::PowerModule ? kPowerModuleImage : kRoomUnitImage;
    QFile file(kind == DeviceKind::PowerModule ? powerModuleImage : roomUnitImage);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcBus) << "programming serial number" << serial << ": cannot open" << file.fileName() << ":"
                         << file.errorString();
        tell({.step = Step::FileOpenFailed, .file = file.fileName(), .reason = file.errorString()});
        tell({.step = Step::Done});
        return true;
    }
    qCInfo(lcBus) << "programming serial number" << serial << "from" << file.fileName();

    auto bus = BusLock();
    commands().BeginProgramming(serial, base);

    // Blocks past the end of a short image carry the erased state.
    QByteArray image = file.read(layout.bytesRead);
    const qsizetype sent = layout.BytesSent();
    if (image.size() < sent)
        image.append(sent - image.size(), static_cast<char>(kErasedByte));
    file.close();
    const auto byteAt = [&](qsizetype i) { return static_cast<std::uint16_t>(static_cast<std::uint8_t>(image[i])); };

    std::vector<std::uint16_t> data(layout.wordsPerBlock);
    for (int b = 0; b < layout.blocks; ++b) {
        tell({.step = Step::Sending, .block = b, .blocks = layout.blocks});
        const qsizetype blockStart = static_cast<qsizetype>(b) * layout.wordsPerBlock * 2;
        for (int k = 0; k < layout.wordsPerBlock; ++k)
            data[k] = static_cast<std::uint16_t>(byteAt(blockStart + 2 * k) + 256 * byteAt(blockStart + 2 * k + 1));
        commands().SendProgramBlock(serial, static_cast<std::uint16_t>(b), data);
    }
    tell({.step = Step::Done});
    return true;
}

} // namespace zelvanor
