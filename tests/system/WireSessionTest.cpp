// The bytes a scripted service and cycle session puts on the wire, with every RTS switch,
// purge, read and pause in order, compared with a transcript kept beside this file. The
// transcript was taken before the protocol code was restructured; it holds the master to
// exactly the same bytes and pacing. Set ZELVANOR_UPDATE_GOLDEN=1 to write it anew after
// a deliberate change of the protocol (and read the diff before committing it).
#include "sim/SimBuilding.h"
#include "support/ScriptedBackend.h"
#include "support/TestFiles.h"
#include "system/SystemModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvanor;
using test::PortEvent;

namespace {

// kSilentPower goes into the device table but the simulated building is given no module with that
// serial, so requests addressed to it reach nobody, and kBootRoom's module starts in its boot
// loader.
constexpr std::uint16_t kPower = 0x0123, kSilentPower = 0x0124, kRoom = 0x4001, kBootRoom = 0x4002;

// Distinct pauses, so the transcript names each one; a few microseconds each, so the
// session takes no time.
BusPacing DistinctPacing()
{
    BusPacing p;
    // Each duration is a different count from 1 to 6 microseconds, and PauseName uses that count
    // as the index into its names; a new or changed value outside 1 to 6 shows in the transcript
    // as "?" followed by its count.
    p.afterByteWritten = BusPacing::Duration(1);
    p.aroundDirectionSwitch = BusPacing::Duration(2);
    p.betweenBytesRead = BusPacing::Duration(3);
    p.answerWait = BusPacing::Duration(4);
    p.matchWait = BusPacing::Duration(5);
    p.programmingWait = BusPacing::Duration(6);
    return p;
}

// Maps 1 µs to "[byte]" through 6 µs to "[program]"; any other length gives "?" with the count
// appended, so 10 µs renders as "?10". Index 0 is never used because of the range check.
QString PauseName(std::chrono::microseconds d)
{
    static const char *const kNames[] = {"?", "[byte]", "[switch]", "[read]", "[answer]", "[match]", "[program]"};
    const auto n = d.count();
    return QString::fromLatin1(n >= 1 && n <= 6 ? kNames[n] : "?") + (n >= 1 && n <= 6 ? "" : QString::number(n));
}

// One line per frame sent (it starts at the switch to transmit). A written byte is its hex
// value; the pause after it is left out while it is the byte pause, which every byte has.
QString Render(const std::vector<PortEvent> &events)
{
    QStringList lines;
    QString line;
    // Two uppercase hex digits with zero padding, so 5 renders as "05" and 0x7E as "7E".
    auto hex = [](std::uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); };
    for (std::size_t i = 0; i < events.size(); ++i) {
        const PortEvent &e = events[i];
        QString token;
        switch (e.kind) {
        case PortEvent::Kind::Write:
            token = hex(e.byte);
            // Only a 1 µs pause directly after a write is swallowed by advancing i; a longer pause
            // after a byte, or a 1 µs pause elsewhere, still appears as its own token.
            if (i + 1 < events.size() && events[i + 1].kind == PortEvent::Kind::Pause &&
                events[i + 1].pause == BusPacing::Duration(1))
                ++i;
            break;
        case PortEvent::Kind::Rts:
            // An RTS switch to transmit ("tx", rtsOn false) closes the line being built, so every
            // frame starts with "tx" on a new line; a switch to receive stays inside the frame.
            if (!e.rtsOn && !line.isEmpty()) {
                lines << line;
                line.clear();
            }
            token = e.rtsOn ? QStringLiteral("rx") : QStringLiteral("tx");
            break;
        case PortEvent::Kind::Purge:
            token = QStringLiteral("purge");
            break;
        case PortEvent::Kind::Read:
            token = QLatin1Char('<') + hex(e.byte);
            break;
        case PortEvent::Kind::ReadNothing:
            token = QStringLiteral("<none");
            break;
        case PortEvent::Kind::ReadFailed:
            token = QStringLiteral("<failed");
            break;
        case PortEvent::Kind::Pause:
            token = PauseName(e.pause);
            break;
        }
        // Tokens are joined with single spaces, and no space goes before the first token of a
        // line.
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + token;
    }
    // The last frame has no following "tx" to close it, so it is flushed here.
    if (!line.isEmpty())
        lines << line;
    return lines.join(QLatin1Char('\n'));
}

QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
    return bytes;
}

class WireSession : public ::testing::Test {
protected:
    // The simulated modules take address numbers 5, 6 and 7, the numbers later assigned to kPower,
    // kRoom and kBootRoom.
    WireSession()
        : building(std::vector<SimModuleSetup>{module(kPower, 5), module(kRoom, 6), module(kBootRoom, 7, true)}),
          system(test::ScriptedEnvironment(port, DistinctPacing()))
    {
        // Every byte the master writes is handed to the simulated building one at a time, and
        // Exchange's result goes back to the port.
        port->peer = [this](std::uint8_t b) { return building.Exchange(std::span<const std::uint8_t>(&b, 1)); };
    }
    static SimModuleSetup module(std::uint16_t serial, std::uint16_t number, bool boot = false)
    {
        SimModuleSetup s;
        s.serial = serial;
        s.addressNumber = number;
        s.inBootLoader = boot;
        return s;
    }

    // Runs one step and adds its events and the model's results to the transcript. A long
    // step (programming) is kept as its size and digest.
    template <typename F> void step(const char *name, F &&run)
    {
        // Events are cleared first and recorded only while run executes, so port traffic between
        // steps never reaches the transcript.
        port->events.clear();
        port->record = true;
        QStringList results;
        run(results);
        port->record = false;
        const QString wire = Render(port->events);
        transcript << QStringLiteral("== %1").arg(QLatin1String(name));
        for (const QString &r : results)
            transcript << QStringLiteral("result: ") + r;
        // Above 12000 characters, the frames are replaced by a summary. It gives the line count
        // (newlines plus one), the length, the SHA-256 of the UTF-8 text, and the first four
        // lines, which are sections 0 through 3.
        if (wire.size() <= 12000) {
            if (!wire.isEmpty())
                transcript << wire;
        } else {
            const QByteArray digest = QCryptographicHash::hash(wire.toUtf8(), QCryptographicHash::Sha256).toHex();
            transcript << QStringLiteral("%1 lines, %2 characters, sha256 %3")
                              .arg(wire.count(QLatin1Char('\n')) + 1)
                              .arg(wire.size())
                              .arg(QString::fromLatin1(digest));
            transcript << wire.section(QLatin1Char('\n'), 0, 3); // how it starts
        }
    }

    // This member must stay declared before system, because members are built in declaration order
    // and system's initializer reads port.
    std::shared_ptr<test::ScriptedPort> port = std::make_shared<test::ScriptedPort>();
    SimBuilding building;
    SystemModel system;
    QTemporaryDir dir;
    QStringList transcript;
};

} // namespace

TEST_F(WireSession, BytesAndPacingAreThoseOfTheTranscript)
{
    ASSERT_TRUE(dir.isValid());
    system.SelectPort(0);
    ASSERT_TRUE(system.OpenPort());
    auto text = [](auto v) { return QStringLiteral("%1").arg(v); };

    step("scan", [&](QStringList &r) {
        r << text(system.ScanBus());
        std::vector<std::uint16_t> serials;
        int count = 0;
        system.SerialTable(serials, count);
        for (auto s : serials)
            r << text(s);
    });
    // The four AssignAddresses entries pair up with this table by position: kPower gets 5,
    // kSilentPower 8, kRoom 6 and kBootRoom 7.
    system.ReplaceDeviceTable({kPower, kSilentPower, kRoom, kBootRoom});
    int bad = -1;
    ASSERT_TRUE(system.AssignAddresses({"5", "8", "6", "7"}, {"Kotelna", "Sklep", "Byt 1", "Byt 2"}, bad));
    // A module's channels start at its address number times 32, so power is 160 and power + 12 is
    // channel 172.
    const std::uint16_t power = 5 * 32, room = 6 * 32;

    step("write outputs", [&](QStringList &r) {
        // Values that need stuffing and negative ones among them.
        system.SetChannelValue(power + 5, 5);
        system.SetChannelValue(power + 12, 0x7E);
        system.SetChannelValue(power + 14, -2.7);
        system.SetChannelValue(power + 15, 2);
        system.SetChannelValue(power + 19, 3);
        system.SetChannelValue(room + 6, 19.9);
        system.SetChannelValue(room + 7, -5);
        r << text(system.WriteDevices());
    });
    step("read modules", [&](QStringList &r) {
        r << text(system.ReadDevices());
        const ReadSummary s = system.LastReadSummary();
        r << QStringLiteral("answered %1 failed %2").arg(s.answered).arg(s.failed);
        bool found = false;
        for (std::uint16_t a : {power + 1, power + 12, power + 14, room + 2, room + 6, room + 7})
            r << QStringLiteral("%1 = %2").arg(a).arg(system.ChannelValue(a, 0, found));
    });
    step("status", [&](QStringList &r) {
        // Indices 0 to 3 follow the device table's order, so index 1 is the silent module and
        // index 3 the one in its boot loader.
        for (int i = 0; i < 4; ++i)
            r << text(system.CheckStatus(i));
    });
    step("versions", [&](QStringList &r) {
        for (int i = 0; i < 4; ++i) {
            QString bootLoader = "-", application = "-";
            const bool ok = system.ReadSoftwareVersion(i, bootLoader, application);
            r << QStringLiteral("%1 %2 %3").arg(ok).arg(bootLoader, application);
        }
    });
    step("safety values", [&](QStringList &r) {
        const std::int16_t words[6] = {5, -100, 300, 2, 7, 3};
        // Only entry 0 receives the six words; entry 1 is sent and fetched with whatever it
        // already held. SafetyValues then reads entry 0 after both fetches.
        system.SetSafetyValues(0, words);
        r << text(system.SendSafetyValues(0)) << text(system.SendSafetyValues(1));
        r << text(system.FetchSafetyValues(0)) << text(system.FetchSafetyValues(1));
        std::int16_t back[6] = {};
        system.SafetyValues(0, back);
        for (auto w : back)
            r << text(w);
    });
    // Index 3 is kBootRoom, the module that starts in its boot loader.
    step("start application",
         [&](QStringList &r) { r << text(system.RunApplication(3)) << text(system.RunApplicationAll()); });
    step("service mode",
         [&](QStringList &r) { r << text(system.EnterServiceMode(0)) << text(system.EnterServiceModeAll()); });

    const QString powerImage = dir.filePath("servo.bin"), roomImage = dir.filePath("display.bin");
    // The power image is 10000 bytes from seed 0 and the room image 1001 bytes from seed 5. Both
    // paths go to every ProgramDevice call, and the device index decides which one is used.
    ASSERT_TRUE(test::WriteBytes(powerImage, Pattern(10000, 0)));
    ASSERT_TRUE(test::WriteBytes(roomImage, Pattern(1001, 5)));
    step("program power module", [&](QStringList &r) { r << text(system.ProgramDevice(0, powerImage, roomImage)); });
    step("program room unit", [&](QStringList &r) { r << text(system.ProgramDevice(2, powerImage, roomImage)); });
    step("program from a missing file",
         [&](QStringList &r) { r << text(system.ProgramDevice(3, powerImage, dir.filePath("none.bin"))); });
    system.ClosePort();
    // What the modules kept of it, so that the transcript's frames are known to be taken.
    const auto kept = building.Module(kPower);
    // This assertion guards the dereference on the next line.
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Image().size(), 6080U);
    EXPECT_EQ(building.Module(kRoom)->Image().size(), 28544U);

    const QString golden = QStringLiteral(ZELVANOR_SYSTEM_TEST_DIR "/WireSession.golden");
    // Lines are joined with '\n' and end with a final newline, which the transcript file must also
    // have.
    const QByteArray actual = (transcript.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    // With the variable set to 1, the file is overwritten and the test is skipped instead of
    // compared, so it cannot fail in that run.
    if (qEnvironmentVariableIntValue("ZELVANOR_UPDATE_GOLDEN") == 1) {
        ASSERT_TRUE(test::WriteBytes(golden, actual));
        GTEST_SKIP() << "wrote " << golden.toStdString();
    }
    const QByteArray expected = test::ReadBytes(golden);
    // On a mismatch, the whole transcript is saved in the temp directory and the first differing
    // line is reported, counting from 1. value() gives an empty text past the end of the shorter
    // side, so when one transcript is longer, the other shows as blank there. Both lines are cut
    // to 300 characters.
    if (actual != expected) {
        const QString path = QDir::temp().filePath(QStringLiteral("WireSession.actual"));
        ASSERT_TRUE(test::WriteBytes(path, actual));
        const QList<QByteArray> a = actual.split('\n'), e = expected.split('\n');
        qsizetype line = 0;
        while (line < a.size() && line < e.size() && a[line] == e[line])
            ++line;
        FAIL() << "the session's transcript differs from " << golden.toStdString() << " at line " << line + 1
               << "\n  expected: " << e.value(line).left(300).toStdString()
               << "\n  actual:   " << a.value(line).left(300).toStdString() << "\nwhole transcript in "
               << path.toStdString();
    }
}
