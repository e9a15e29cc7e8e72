// The set values file (.zv3). Must hold: set values that load save, and the saved file loads
// into a fresh model that saves the same bytes; a refused file leaves the set values as they were.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "system/SystemModel.h"

namespace zelvanor::fuzz {

namespace {

QByteArray Saved(const SystemModel &model, const QString &path)
{
    const FileResult saved = model.SaveSetValues(path);
    FUZZ_CHECK_MSG(saved.ok, saved.message);
    return ReadBytes(path);
}

} // namespace

int FuzzSetValues(const std::uint8_t *data, std::size_t size)
{
    const QString in = ScratchPath(QStringLiteral("in.zv3"));
    const QString out = ScratchPath(QStringLiteral("out.zv3"));
    WriteBytes(in, Bytes(data, size));

    SystemModel model;
    model.AddSetValue();
    model.WriteSetValue(0, QStringLiteral("Žádaná teplota"), 21.5, 18);
    model.WriteSetValueControl(1, 64100, true);
    const QByteArray before = Saved(model, out);
    if (!model.LoadSetValues(in).ok) {
        FUZZ_CHECK(Saved(model, out) == before);
        return 0;
    }
    const QByteArray first = Saved(model, out);
    SystemModel fresh;
    const FileResult reloaded = fresh.LoadSetValues(out);
    FUZZ_CHECK_MSG(reloaded.ok, reloaded.message);
    FUZZ_CHECK(fresh.SetValueCount() == model.SetValueCount());
    FUZZ_CHECK(Saved(fresh, out) == first);
    // The mode rule runs over whatever control channels the file named.
    model.UpdateSetValueModes();
    return 0;
}

} // namespace zelvanor::fuzz
