// The regulation loops file (.zv2). Must hold: loops that load save, and the saved file loads
// into a fresh table that saves the same bytes; a refused file leaves the table as it was.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "regulation/LoopTable.h"
#include "system/SystemModel.h"

namespace zelvanor::fuzz {

namespace {

QByteArray Saved(const LoopTable &loops, const QString &path)
{
    const FileResult saved = loops.SaveLoops(path);
    FUZZ_CHECK_MSG(saved.ok, saved.message);
    return ReadBytes(path);
}

} // namespace

int FuzzLoops(const std::uint8_t *data, std::size_t size)
{
    const QString in = ScratchPath(QStringLiteral("in.zv2"));
    const QString out = ScratchPath(QStringLiteral("out.zv2"));
    WriteBytes(in, Bytes(data, size));

    SystemModel system;
    LoopTable loops(system);
    loops.Add(); // two loops, so that a load that touches the table shows
    const QByteArray before = Saved(loops, out);
    if (!loops.LoadLoops(in).ok) {
        FUZZ_CHECK(Saved(loops, out) == before);
        return 0;
    }
    const QByteArray first = Saved(loops, out);
    LoopTable fresh(system);
    const FileResult reloaded = fresh.LoadLoops(out);
    FUZZ_CHECK_MSG(reloaded.ok, reloaded.message);
    FUZZ_CHECK(fresh.LoopCount() == loops.LoopCount());
    FUZZ_CHECK(Saved(fresh, out) == first);
    // A pass over the loaded loops must not fail either (values from the file reach the step).
    loops.RunLoops();
    return 0;
}

} // namespace zelvanor::fuzz
