// Whole-file reading and atomic writing of the line-based text files (CR LF, UTF-8 or the
// Windows-1250 of files made on Windows). Pure functions on files: any thread, one writer per file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace zelvanor {

enum class TextEncoding {
    Utf8,
    Windows1250,
};

struct TextReadResult {
    bool ok = false;
    QStringList lines;
    QString message;                            // names the file and the system's reason
    TextEncoding encoding = TextEncoding::Utf8; // what the bytes were decoded as
};

struct TextWriteResult {
    bool ok = false;
    QString message; // names the file and the system's reason
};

// Reads the whole file: UTF-8 when the bytes are valid UTF-8 (a BOM is dropped), otherwise
// Windows-1250. Lines end at CR LF, LF or CR; a final line end adds no empty line.
TextReadResult ReadTextLines(const QString &path);

// The encoding files are written in: Windows-1250, what the installations' other readers
// take, while it holds every character and every line reads back as it was written (its
// single-byte form is not also valid UTF-8); UTF-8 otherwise.
TextEncoding EncodingForWriting(const QStringList &lines);

// Replaces the file with the lines, each ended by CR LF (the last one too), in
// EncodingForWriting. The old file stays whole until the new one is complete.
TextWriteResult WriteTextLinesAtomic(const QString &path, const QStringList &lines);
// The same in the given encoding; characters it lacks become "?".
TextWriteResult WriteTextLinesAtomic(const QString &path, const QStringList &lines, TextEncoding enc);

// The decoding of ReadTextLines on bytes already in memory; *detected tells which one applied.
QString DecodeText(const QByteArray &bytes, TextEncoding *detected = nullptr);

// Text to bytes; in Windows-1250 each character it lacks becomes "?".
QByteArray EncodeText(QStringView text, TextEncoding enc);

// The bytes of a whole file: EncodeText, with a BOM in front of UTF-8 text that itself starts
// with U+FEFF, which a reader would otherwise drop as the BOM.
QByteArray EncodeFileText(QStringView text, TextEncoding enc);

// True when EncodeText would keep every character.
bool CanEncode(QStringView text, TextEncoding enc);

// The splitting of ReadTextLines.
QStringList SplitLines(QStringView text);

// Every line followed by CR LF, ready for EncodeText (also for appending records to a log).
QString JoinLinesCrLf(const QStringList &lines);

} // namespace zelvanor
