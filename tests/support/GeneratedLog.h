// Measured-data logs of any shape and length written straight to disk, for the tests of
// the log's readers: the header of S power modules, R room units and W set values, then
// records of one minute each from 1 April 2008 0:00. Any thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>

namespace zelvanor::test {

struct GeneratedLog {
    explicit GeneratedLog(int s = 0, int r = 0, int w = 1) : powerModules(s), roomUnits(r), setValues(w) {}

    int powerModules;
    int roomUnits;
    int setValues;
    // The text of channel row h in record r; by default r + h / 1000 in plain decimal, and
    // nothing on the empty line that closes each group, as the system writes it.
    std::function<QByteArray(qsizetype r, int h)> value;

    QByteArray ValueText(qsizetype r, int h) const
    {
        if (value)
            return value(r, h);
        return ClosesGroup(h) ? QByteArray() : QByteArray::number(static_cast<double>(r) + h / 1000.0, 'g', 15);
    }

    int ChannelLines() const { return 22 * powerModules + 9 * roomUnits + 2 * setValues; }

    bool ClosesGroup(int h) const
    {
        if (h < 22 * powerModules)
            return h % 22 == 21;
        h -= 22 * powerModules;
        if (h < 9 * roomUnits)
            return h % 9 == 8;
        return (h - 9 * roomUnits) % 2 == 1;
    }

    static QDateTime Minute(qsizetype r) { return QDateTime(QDate(2008, 4, 1), QTime(0, 0)).addSecs(60LL * r); }

    // Channel names: "Servo 1 ch 3", "Room 2 ch 1", "W 1"; every group closed by an empty line.
    QByteArray Header() const
    {
        QByteArray h = "Measured data log file version 1.0\r\n\r\nServo count:\r\n" + QByteArray::number(powerModules) +
                       "\r\n\r\nRoom Unit count:\r\n" + QByteArray::number(roomUnits) + "\r\n\r\nW Values count\r\n" +
                       QByteArray::number(setValues) + "\r\n\r\n";
        for (int i = 1; i <= powerModules; ++i) {
            for (int c = 1; c <= 21; ++c)
                h += "Servo " + QByteArray::number(i) + " ch " + QByteArray::number(c) + "\r\n";
            h += "\r\n";
        }
        for (int k = 1; k <= roomUnits; ++k) {
            for (int c = 1; c <= 8; ++c)
                h += "Room " + QByteArray::number(k) + " ch " + QByteArray::number(c) + "\r\n";
            h += "\r\n";
        }
        for (int w = 1; w <= setValues; ++w)
            h += "W " + QByteArray::number(w) + "\r\n\r\n";
        return h + QByteArray(54, '-') + "\r\n";
    }

    QByteArray Record(qsizetype r) const
    {
        const QDateTime t = Minute(r);
        QByteArray b = QByteArray::number(t.date().year()) + "\r\n" + QByteArray::number(t.date().month()) + "\r\n" +
                       QByteArray::number(t.date().day()) + "\r\n" + QByteArray::number(t.time().hour()) + "\r\n" +
                       QString::asprintf("%02d", t.time().minute()).toLatin1() + "\r\n\r\n";
        const int d = ChannelLines();
        for (int h = 0; h < d; ++h)
            b += ValueText(r, h) + "\r\n";
        return b + QByteArray(54, '-') + "\r\n";
    }

    // Records first .. first + count - 1.
    QByteArray Records(qsizetype first, qsizetype count) const
    {
        QByteArray b;
        for (qsizetype r = first; r < first + count; ++r)
            b += Record(r);
        return b;
    }

    bool Write(const QString &path, qsizetype records) const
    {
        return WriteBytes(path, Header() + Records(0, records));
    }

    static bool WriteBytes(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    static bool AppendBytes(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
    }
};

} // namespace zelvanor::test
