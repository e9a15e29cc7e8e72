// The system table file (.zv1): serial numbers, then one block per found power module and
// room unit, every item on a line whose position follows from the counts alone.
#include "system/SystemModel.h"

#include "common/NumberText.h"
#include "common/TextFile.h"

#include <QDir>

#include <algorithm>
#include <limits>

namespace zelvanor {

namespace {

const QString kSeparator(62, QLatin1Char('-'));
constexpr int kPowerBlockLines = 31;
constexpr int kRoomBlockLines = 11;
constexpr int kCountLine = 3;
constexpr int kFirstSerialLine = 6;
constexpr std::int64_t kMaxDevices = 65535;
constexpr std::uint16_t kNotANumberSerial = 16; // a serial number of neither kind

// Lines of a file read by position. A line beyond the end reads as empty and is remembered,
// so that a file shorter than its counts can be refused as a whole afterwards.
class LineSource {
public:
    explicit LineSource(const QStringList &lines) : lines_(lines) {}

    const QString &At(qsizetype i)
    {
        if (i < lines_.size())
            return lines_[i];
        firstMissing_ = std::min(firstMissing_, i);
        return empty_;
    }
    std::uint16_t Word(qsizetype i, std::uint16_t def) { return static_cast<std::uint16_t>(IntOr(At(i), def)); }
    bool Complete() const { return firstMissing_ == std::numeric_limits<qsizetype>::max(); }
    qsizetype FirstMissing() const { return firstMissing_; }

private:
    const QStringList &lines_;
    const QString empty_;
    qsizetype firstMissing_ = std::numeric_limits<qsizetype>::max();
};

void ReadPowerBlock(LineSource &in, qsizetype at, PowerModuleRecord &r)
{
    r.virtualAddress = in.Word(at, 0);
    r.name = in.At(at + 1);
    for (int c = 0; c < PowerModuleRecord::kChannelNames; ++c)
        r.channelNames[c] = in.At(at + 2 + c);
    std::int16_t safety[PowerModuleRecord::kSafetyWords];
    for (int k = 0; k < 4; ++k)
        safety[k] = static_cast<std::int16_t>(in.Word(at + 24 + k, 0));
    safety[4] = IntOr(in.At(at + 28), 0) != 0 ? 1 : 0;
    // The pin mode keeps the record's own default (1) when the line is not a number.
    std::int16_t defaults[PowerModuleRecord::kSafetyWords];
    r.CopySafety(defaults);
    safety[5] = static_cast<std::int16_t>(IntOr(in.At(at + 29), defaults[5]));
    r.SetSafety(safety);
}

void ReadRoomBlock(LineSource &in, qsizetype at, RoomUnitRecord &r)
{
    r.virtualAddress = in.Word(at, 0);
    r.name = in.At(at + 1);
    for (int c = 0; c < RoomUnitRecord::kChannelNames; ++c)
        r.channelNames[c] = in.At(at + 2 + c);
}

void WritePowerBlock(const PowerModuleRecord &r, QStringList &out)
{
    out << QString::number(r.virtualAddress) << r.name;
    for (const QString &name : r.channelNames)
        out << name;
    out << QString();
    std::int16_t safety[PowerModuleRecord::kSafetyWords];
    r.CopySafety(safety);
    for (std::int16_t word : safety)
        out << QString::number(word);
    out << QString();
}

void WriteRoomBlock(const RoomUnitRecord &r, QStringList &out)
{
    out << QString::number(r.virtualAddress) << r.name;
    for (const QString &name : r.channelNames)
        out << name;
    out << QString();
}

} // namespace

FileResult SystemModel::SaveTable(const QString &path) const
{
    QStringList lines;
    {
        auto lock = ModelLock();
        lines << QStringLiteral("Zelvanor serial numbers table") << QString() << QStringLiteral("Total device count:")
              << QString::number(serialTable_.size()) << QString() << QStringLiteral("Serial numbers:");
        for (std::uint16_t serial : serialTable_)
            lines << QString::number(serial);
        lines << QString() << kSeparator << QStringLiteral("Servo channels names") << QString();
        for (const auto &r : powerModules_)
            WritePowerBlock(*r, lines);
        lines << kSeparator << QStringLiteral("Room Unit channels names") << QString();
        for (const auto &r : roomUnits_)
            WriteRoomBlock(*r, lines);
    }
    const TextWriteResult written = WriteTextLinesAtomic(path, lines);
    return written.ok ? FileResult::Success() : FileResult::Failure(written.message);
}

FileResult SystemModel::LoadTable(const QString &path)
{
    const TextReadResult read = ReadTextLines(path);
    if (!read.ok)
        return FileResult::Failure(read.message);
    LineSource in(read.lines);

    // A count that is no number (binary garbage) or does not fit 16 bits would load as a
    // table that is not in the file.
    const QString &countLine = in.At(kCountLine);
    std::int64_t count = 0;
    if (in.Complete()) {
        QString why;
        if (!ParseInt(countLine, count))
            why = QStringLiteral("the device count is not a number");
        else if (count < 0 || count > kMaxDevices)
            why = QStringLiteral("the device count %1 is not between 0 and %2").arg(count).arg(kMaxDevices);
        if (!why.isEmpty()) {
            return FileResult::Failure(QStringLiteral("System table file \"%1\", line %2: %3. Nothing was loaded.")
                                           .arg(QDir::toNativeSeparators(path))
                                           .arg(kCountLine + 1)
                                           .arg(why));
        }
    }
    const qsizetype n = count;
    std::vector<std::uint16_t> serials;
    serials.reserve(static_cast<std::size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        serials.push_back(in.Word(kFirstSerialLine + i, kNotANumberSerial));
    // The model names records by position (power modules, then room units, then others).
    // A file in another order (one made by hand, or by a scan that met a serial number
    // below 256) is brought into it; each kind keeps the order of the file, so every
    // block still goes with the same serial number.
    std::stable_partition(serials.begin(), serials.end(),
                          [](std::uint16_t s) { return KindOfSerial(s) == DeviceKind::PowerModule; });
    std::stable_partition(serials.begin(), serials.end(),
                          [](std::uint16_t s) { return KindOfSerial(s) != DeviceKind::Other; });
    const auto s = std::count_if(serials.begin(), serials.end(),
                                 [](std::uint16_t x) { return KindOfSerial(x) == DeviceKind::PowerModule; });
    const auto r = std::count_if(serials.begin(), serials.end(),
                                 [](std::uint16_t x) { return KindOfSerial(x) == DeviceKind::RoomUnit; });

    std::vector<std::unique_ptr<PowerModuleRecord>> power;
    for (qsizetype i = 0; i < s; ++i) {
        power.push_back(std::make_unique<PowerModuleRecord>());
        ReadPowerBlock(in, n + 10 + kPowerBlockLines * i, *power.back());
    }
    std::vector<std::unique_ptr<RoomUnitRecord>> rooms;
    for (qsizetype k = 0; k < r; ++k) {
        rooms.push_back(std::make_unique<RoomUnitRecord>());
        ReadRoomBlock(in, n + kPowerBlockLines * s + 13 + kRoomBlockLines * k, *rooms.back());
    }
    if (!in.Complete()) {
        return FileResult::Failure(
            QStringLiteral(
                "System table file \"%1\" is shorter than its counts: line %2 is missing. Nothing was loaded.")
                .arg(QDir::toNativeSeparators(path))
                .arg(in.FirstMissing() + 1));
    }

    auto lock = ModelLock();
    serialTable_ = std::move(serials);
    powerModules_ = std::move(power);
    roomUnits_ = std::move(rooms);
    invalidateIndex();
    return FileResult::Success();
}

FileResult SystemModel::LoadChannelNames(const QString &path)
{
    SystemModel file;
    if (FileResult loaded = file.LoadTable(path); !loaded)
        return loaded;
    // The temporary model is ours alone; only this model needs its lock.
    const int sf = static_cast<int>(file.powerModules_.size());
    const int rf = static_cast<int>(file.roomUnits_.size());
    const int nf = static_cast<int>(file.serialTable_.size());
    std::vector<bool> taken(static_cast<std::size_t>(nf), false);

    auto lock = ModelLock();
    const int s1 = static_cast<int>(powerModules_.size());
    const int r1 = static_cast<int>(roomUnits_.size());
    const int n = static_cast<int>(serialTable_.size());
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < nf; ++j) {
            if (serialTable_[i] != file.serialTable_[j])
                continue;
            if (i < s1 && j < sf) {
                powerModules_[i]->CopyFrom(*file.powerModules_[j]);
                taken[j] = true;
            } else if (i >= s1 && i < s1 + r1 && j >= sf && j < sf + rf) {
                roomUnits_[i - s1]->CopyFrom(*file.roomUnits_[j - sf]);
                taken[j] = true;
            }
        }
    }
    unassignedPowerModules_.clear();
    unassignedRoomUnits_.clear();
    for (int j = 0; j < sf; ++j) {
        if (!taken[j])
            unassignedPowerModules_.push_back(std::move(file.powerModules_[j]));
    }
    for (int j = sf; j < sf + rf; ++j) {
        if (!taken[j])
            unassignedRoomUnits_.push_back(std::move(file.roomUnits_[j - sf]));
    }
    invalidateIndex();
    return FileResult::Success();
}

} // namespace zelvanor
