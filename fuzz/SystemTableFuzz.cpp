// The system table file (.zv1) as the service window loads it. Must hold:
// - a table that loads saves, and the saved file loads into a fresh model that saves the
//   same bytes (nothing of the model is lost or changed on the way);
// - a refused file leaves the model as it was, for a table load and a channel-name load;
// - a channel-name load keeps the device table and accounts for every record of the file.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "system/SystemModel.h"

namespace zelvanor::fuzz {

namespace {

// The model before the load: a power module, a room unit and a device of neither kind,
// with names, so that a load that touches it shows.
void MakeBaseline(SystemModel &model)
{
    model.ReplaceDeviceTable({300, 20000, 40000});
    model.SetPowerModuleChannelNames(0, {QStringLiteral("Kotel"), QStringLiteral("Čerpadlo")});
    model.SetRoomUnitChannelNames(0, {QStringLiteral("Byt 1 vnitřní")});
}

QByteArray Saved(const SystemModel &model, const QString &path)
{
    const FileResult saved = model.SaveTable(path);
    FUZZ_CHECK_MSG(saved.ok, saved.message);
    return ReadBytes(path);
}

} // namespace

int FuzzSystemTable(const std::uint8_t *data, std::size_t size)
{
    const QString in = ScratchPath(QStringLiteral("in.zv1"));
    const QString out = ScratchPath(QStringLiteral("out.zv1"));
    WriteBytes(in, Bytes(data, size));

    SystemModel model;
    MakeBaseline(model);
    const QByteArray before = Saved(model, out);
    if (!model.LoadTable(in).ok) {
        FUZZ_CHECK(Saved(model, out) == before);
    } else {
        const QByteArray first = Saved(model, out);
        SystemModel fresh;
        const FileResult reloaded = fresh.LoadTable(out);
        FUZZ_CHECK_MSG(reloaded.ok, reloaded.message);
        FUZZ_CHECK(fresh.DeviceCount() == model.DeviceCount() && fresh.PowerModuleCount() == model.PowerModuleCount() &&
                   fresh.RoomUnitCount() == model.RoomUnitCount());
        FUZZ_CHECK(Saved(fresh, out) == first);
    }

    SystemModel named;
    MakeBaseline(named);
    const std::uint16_t devices = named.DeviceCount();
    const QByteArray namedBefore = Saved(named, out);
    SystemModel file;
    const bool fileLoads = file.LoadTable(in).ok;
    if (!named.LoadChannelNames(in).ok) {
        FUZZ_CHECK(!fileLoads);
        FUZZ_CHECK(Saved(named, out) == namedBefore);
    } else {
        FUZZ_CHECK(fileLoads);
        FUZZ_CHECK(named.DeviceCount() == devices);
        // Each record of the file went to a found device or to the unassigned lists.
        FUZZ_CHECK(named.UnassignedPowerCount() <= file.PowerModuleCount() &&
                   named.UnassignedRoomCount() <= file.RoomUnitCount());
    }
    return 0;
}

} // namespace zelvanor::fuzz
