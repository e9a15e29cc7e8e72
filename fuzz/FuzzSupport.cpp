#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace zelvanor::fuzz {

void Fail(const char *condition, const char *file, int line, const QString &detail)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file, line);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", qPrintable(detail));
    std::abort();
}

QString ScratchPath(const QString &name)
{
    // One folder for the life of the process: a target writes and reads a few files per
    // input, millions of times, so the folder is made once and only on tmpfs when possible.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/zelvanor-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/zelvanor-fuzz-XXXXXX"));
    if (!dir.isValid())
        Fail("scratch folder", __FILE__, __LINE__, dir.errorString());
    return dir.filePath(name);
}

void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fail("write scratch file", __FILE__, __LINE__, path + QStringLiteral(": ") + file.errorString());
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace zelvanor::fuzz
