// SystemModel's firmware programming: an image file sent blind, block by block, to the
// boot loader of one module.
#include "system/SystemModel.h"

#include "bus/BusLogging.h"

#include <QFile>

#include <vector>

namespace zelvanor {

namespace {

constexpr std::uint16_t kCmdBeginProgramming = 2;
constexpr std::uint16_t kCmdBlock = 3;
constexpr std::uint16_t kCmdAddressWord = 4;
constexpr std::uint16_t kBeginKey = 0x55AA;
constexpr std::uint16_t kAddressKey = 0xAA55;
constexpr std::uint8_t kErasedByte = 0xFF; // what an erased flash cell holds

struct ImageLayout {
    qint64 bytesRead; // read from the file at most
    int blocks;
    int wordsPerBlock;
};

constexpr ImageLayout kPowerModuleLayout{8192, 95, 32};
constexpr ImageLayout kRoomUnitLayout{32768, 223, 64};

const QString kDone = QStringLiteral("Done");
const QString kFileOpenError = QStringLiteral("File open error");

} // namespace

qint64 SystemModel::ProgrammingImageCapacity(DeviceKind kind)
{
    if (kind == DeviceKind::Other)
        return 0;
    const ImageLayout layout = kind == DeviceKind::PowerModule ? kPowerModuleLayout : kRoomUnitLayout;
    return static_cast<qint64>(layout.blocks) * layout.wordsPerBlock * 2;
}

bool SystemModel::ProgramDevice(int deviceIndex, const QString &powerModuleImage, const QString &roomUnitImage,
                                const ProgrammingObserver &observer)
{
    std::uint16_t serial = 0, base = 0;
    if (!commandTarget(deviceIndex, serial, base))
        return false;
    auto show = [&](const QString &label, int position = 0, int maximum = 0, const QString &errorBox = {}) {
        if (observer)
            observer(ProgrammingProgress{label, position, maximum, errorBox});
    };
    const QString hex = QStringLiteral("%1").arg(serial, 4, 16, QLatin1Char('0')).toUpper();
    show(QStringLiteral("Programming device serial number  0x%1  (%2)").arg(hex).arg(serial));
    const DeviceKind kind = KindOfSerial(serial);
    if (kind == DeviceKind::Other) {
        show(kDone);
        return true;
    }
    const ImageLayout layout = kind == DeviceKind::PowerModule ? kPowerModuleLayout : kRoomUnitLayout;
    QFile file(kind == DeviceKind::PowerModule ? powerModuleImage : roomUnitImage);
    show({}, 0);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcBus) << "programming serial number" << serial << ": cannot open" << file.fileName() << ":"
                         << file.errorString();
        show(kFileOpenError, 0, 0, kFileOpenError);
        show(kDone);
        return true;
    }
    qCInfo(lcBus) << "programming serial number" << serial << "from" << file.fileName();

    auto bus = BusLock();
    const auto wait = Pacing().programmingWait;
    sendBootLoader({0, serial, kCmdBeginProgramming, kBeginKey});
    link().Pause(wait);
    sendBootLoader({0, serial, kCmdAddressWord, kAddressKey, base});
    link().Pause(wait);

    // Blocks past the end of a short image carry the erased state.
    QByteArray image = file.read(layout.bytesRead);
    const qsizetype sent = static_cast<qsizetype>(layout.blocks) * layout.wordsPerBlock * 2;
    if (image.size() < sent)
        image.append(sent - image.size(), static_cast<char>(kErasedByte));
    const auto byteAt = [&](qsizetype i) { return static_cast<std::uint16_t>(static_cast<std::uint8_t>(image[i])); };

    show({}, 0, layout.blocks);
    std::vector<std::uint16_t> frame(4 + layout.wordsPerBlock);
    for (int b = 0; b < layout.blocks; ++b) {
        show({}, b);
        frame[0] = 0;
        frame[1] = serial;
        frame[2] = kCmdBlock;
        frame[3] = static_cast<std::uint16_t>(b);
        const qsizetype blockStart = static_cast<qsizetype>(b) * layout.wordsPerBlock * 2;
        for (int k = 0; k < layout.wordsPerBlock; ++k)
            frame[4 + k] =
                static_cast<std::uint16_t>(byteAt(blockStart + 2 * k) + 256 * byteAt(blockStart + 2 * k + 1));
        link().SendFrame(kBootLoaderAddress, frame.data(), static_cast<int>(frame.size()));
        link().Pause(wait);
    }
    file.close();
    show(kDone, 0);
    return true;
}

} // namespace zelvanor
