// Replays a fuzz target's corpus without libFuzzer: every file of the given folders (or the
// given files) once through the target's code. A broken invariant aborts with its message,
// so a finding that came back fails the test that runs this.
#include "FuzzTargets.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace {

bool Replay(zelvanor::fuzz::TargetFunction target, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // The name goes out first, so that an abort inside the target says which input did it.
    std::fprintf(stderr, "%s\n", qPrintable(path));
    target(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_replay TARGET DIR_OR_FILE...\n");
        return 2;
    }
    zelvanor::fuzz::TargetFunction target = nullptr;
    for (const auto &t : zelvanor::fuzz::kTargets) {
        if (t.name == argv[1])
            target = t.function;
    }
    if (!target) {
        std::fprintf(stderr, "no fuzz target \"%s\"\n", argv[1]);
        return 2;
    }
    int inputs = 0;
    bool ok = true;
    for (int i = 2; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (!QFileInfo(arg).isDir()) {
            ok = Replay(target, arg) && ok;
            ++inputs;
            continue;
        }
        const QDir dir(arg);
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            ok = Replay(target, dir.filePath(name)) && ok;
            ++inputs;
        }
    }
    std::printf("%s: %d inputs replayed\n", argv[1], inputs);
    // An empty corpus would make the test pass without testing anything.
    return ok && inputs > 0 ? 0 : 1;
}
