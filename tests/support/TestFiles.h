// File helpers for tests: whole files as bytes or as the program's lines. A file that
// cannot be read or written is a test failure that names the file and the reason.
#pragma once

#include "common/TextFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace zelvanor::test {

// The whole file; empty, with a failure recorded, when it cannot be read.
inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString() << ": " << f.errorString().toStdString();
        return {};
    }
    return f.readAll();
}

// Replaces the file by bytes; false, with a failure recorded, when that fails.
[[nodiscard]] inline bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString() << ": " << f.errorString().toStdString();
        return false;
    }
    return true;
}

// The file's lines as the program reads a text file (UTF-8 or Windows-1250, CR LF).
inline QStringList ReadLines(const QString &path)
{
    const TextReadResult read = ReadTextLines(path);
    EXPECT_TRUE(read.ok) << read.message.toStdString();
    return read.lines;
}

} // namespace zelvanor::test
