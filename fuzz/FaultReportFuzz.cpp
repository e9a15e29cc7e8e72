// The fault report settings file (.zv7). Must hold: a refused file leaves the monitor's
// settings as they were; what loads writes a file that a monitor in the same starting state
// reads back to the same file.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "fault/FaultMonitor.h"
#include "system/SystemModel.h"

namespace zelvanor::fuzz {

namespace {

void MakeBaseline(FaultMonitor &monitor)
{
    monitor.SetHost(QStringLiteral("smtp.example.cz"));
    monitor.SetDestination(QStringLiteral("spravce@example.cz"));
    monitor.SetSubject(QStringLiteral("Porucha topení"));
    monitor.SetTimeoutReport(1);
    monitor.SetSampleLimitText(QStringLiteral("7"));
    monitor.SetCheck(0);
    monitor.SetRecoveryReport(0);
}

QByteArray Written(const FaultMonitor &monitor, const SystemModel &system, const QString &path)
{
    const FileResult written = monitor.WriteSettingsFile(path, system);
    FUZZ_CHECK_MSG(written.ok, written.message);
    return ReadBytes(path);
}

} // namespace

int FuzzFaultReport(const std::uint8_t *data, std::size_t size)
{
    const QString in = ScratchPath(QStringLiteral("in.zv7"));
    const QString out = ScratchPath(QStringLiteral("out.zv7"));
    WriteBytes(in, Bytes(data, size));

    // One monitor for the process: each one starts a mail thread.
    static SystemModel system;
    static FaultMonitor monitor;
    MakeBaseline(monitor);
    const QByteArray before = Written(monitor, system, out);
    if (!monitor.ReadSettingsFile(in).ok) {
        FUZZ_CHECK(Written(monitor, system, out) == before);
        return 0;
    }
    const QByteArray first = Written(monitor, system, out);
    const std::int32_t limit = monitor.SampleLimit();
    MakeBaseline(monitor);
    FUZZ_CHECK(monitor.ReadSettingsFile(out).ok);
    FUZZ_CHECK(monitor.SampleLimit() == limit);
    FUZZ_CHECK(Written(monitor, system, out) == first);
    return 0;
}

} // namespace zelvanor::fuzz
