// What the fuzz targets share: the check that turns a broken invariant into a finding, and
// scratch files for the readers that load from a path. One thread, like libFuzzer's loop.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace zelvanor::fuzz {

// Prints what did not hold and where, then aborts: libFuzzer keeps the input as a crash, and
// the replay test fails.
[[noreturn]] void Fail(const char *condition, const char *file, int line, const QString &detail = {});

// A file of this name in the process's own scratch folder (on tmpfs when there is one).
QString ScratchPath(const QString &name);

void WriteBytes(const QString &path, const QByteArray &bytes);
QByteArray ReadBytes(const QString &path);

inline QByteArray Bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

} // namespace zelvanor::fuzz

#define FUZZ_CHECK(condition) ((condition) ? void() : ::zelvanor::fuzz::Fail(#condition, __FILE__, __LINE__))
#define FUZZ_CHECK_MSG(condition, detail)                                                                              \
    ((condition) ? void() : ::zelvanor::fuzz::Fail(#condition, __FILE__, __LINE__, (detail)))
