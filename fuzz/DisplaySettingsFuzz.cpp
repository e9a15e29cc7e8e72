// The display settings file (.zv5), an INI file that may hold anything else besides. Must hold:
// - what loads saves to a new file that loads the same;
// - saving other settings over the file (values replaced where they stand, the rest kept)
//   gives a file that loads exactly those settings.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "system/DisplaySettings.h"

#include <QFile>

namespace zelvanor::fuzz {

namespace {

DisplaySettings Other()
{
    DisplaySettings s;
    for (int n = 0; n < DisplaySettings::kSlots; ++n)
        s.slotAddresses[n] = static_cast<std::uint16_t>(32 * (n + 1) + n);
    for (int g = 0; g < DisplaySettings::kGraphs; ++g) {
        for (int j = 0; j < DisplaySettings::kLines; ++j) {
            s.graphs[g][j].enabled = j == 0 || (g + j) % 2 == 0;
            s.graphs[g][j].address = static_cast<std::uint16_t>(64100 + 5 * g + j);
        }
    }
    return s;
}

DisplaySettings Loaded(const QString &path)
{
    DisplaySettings s = Other();
    const FileResult loaded = LoadDisplaySettings(path, s);
    FUZZ_CHECK_MSG(loaded.ok, loaded.message);
    return s;
}

} // namespace

int FuzzDisplaySettings(const std::uint8_t *data, std::size_t size)
{
    const QString in = ScratchPath(QStringLiteral("in.zv5"));
    const QString out = ScratchPath(QStringLiteral("out.zv5"));
    WriteBytes(in, Bytes(data, size));

    const DisplaySettings loaded = Loaded(in);
    QFile::remove(out);
    FUZZ_CHECK(SaveDisplaySettings(out, loaded).ok);
    FUZZ_CHECK(Loaded(out) == loaded);

    const DisplaySettings other = Other();
    const FileResult saved = SaveDisplaySettings(in, other);
    if (saved.ok)
        FUZZ_CHECK_MSG(Loaded(in) == other, QStringLiteral("saved over the file, the settings did not read back"));
    else
        FUZZ_CHECK(ReadBytes(in) == Bytes(data, size));
    return 0;
}

} // namespace zelvanor::fuzz
