/*
 * Maps a channel address to a row index of a measured-data log. Rows run as 22 per power module,
 * then 9 per room unit, then 2 per set value. Set value addresses resolve by arithmetic alone. A
 * module channel address is split into the module's base address (low five bits cleared) and a
 * channel number, and its module is found by position in the system table. Every failure returns
 * ok false, row -1 and a message.
 */
#include "system/LogChannelRow.h"

#include "system/SystemModel.h"

namespace zelvanor {

namespace {

LogChannelRowResult Failure(QString why)
{
    return {false, -1, std::move(why)};
}

} // namespace

LogChannelRowResult LogChannelRow(std::uint16_t address, int s, int r, int w, const SystemModel *table)
{
    if (address >= kFirstSetValueAddress) {
        const int number = address - kFirstSetValueAddress;
        if (number >= w)
            return Failure(QStringLiteral("channel %1: the log has %2 set value(s), no set value %3")
                               .arg(address)
                               .arg(w)
                               .arg(number));
        // Example: s = 2, r = 3 and set value 1 give 44 + 27 + 2 = 73.
        return {true, 22 * s + 9 * r + 2 * number, {}};
    }
    if (address < 32)
        return Failure(QStringLiteral("channel %1 names no channel (module channels start at 32)").arg(address));
    if (!table)
        return Failure(
            QStringLiteral("channel %1 is a module channel: the system table is needed to find it").arg(address));
    if (table->PowerModuleCount() != s || table->RoomUnitCount() != r)
        return Failure(QStringLiteral("the system table has %1 power module(s) and %2 room unit(s), the log %3 and %4: "
                                      "its modules are not the log's")
                           .arg(table->PowerModuleCount())
                           .arg(table->RoomUnitCount())
                           .arg(s)
                           .arg(r));
    // Address 69 gives base 64 (address number 2) and channel 5.
    const std::uint16_t base = address & ~std::uint16_t{31};
    const int channel = address & 31;
    for (int i = 0; i < s + r; ++i) {
        if (table->DeviceAddress(i) != base)
            continue;
        // If power module i = 1 has that base, channel 5 lands on row 22 + 4 = 26. Channels 16..22
        // shift down by one, so channel 22 takes row 20 and row 21 of each module gets no channel.
        if (i < s) {
            // Channels 1..14 and 16..22 are logged; 15, the pin mode, is not.
            if (channel >= 1 && channel <= 14)
                return {true, 22 * i + channel - 1, {}};
            if (channel >= 16 && channel <= 22)
                return {true, 22 * i + channel - 2, {}};
            return Failure(
                QStringLiteral("channel %1: channel %2 of a power module is not logged").arg(address).arg(channel));
        }
        // Room units follow all power modules: room unit i - s puts channels 1..8 on its first
        // eight rows.
        if (channel >= 1 && channel <= 8)
            return {true, 22 * s + 9 * (i - s) + channel - 1, {}};
        return Failure(QStringLiteral("channel %1: channel %2 of a room unit is not logged").arg(address).arg(channel));
    }
    return Failure(
        QStringLiteral("channel %1: no module of the system table has address number %2").arg(address).arg(base / 32));
}

} // namespace zelvanor
