// The model's device table and channel addresses, without the bus.
#include "system/SystemModel.h"

#include <gtest/gtest.h>

using namespace zelvanor;

namespace {

// 100 is a serial number of neither kind.
constexpr std::uint16_t kPower1 = 0x0123, kPower2 = 0x0200, kRoom = 0x4001, kOther = 100;

// Two power modules at address numbers 5 and 6, one room unit at 7, one device of
// neither kind.
class ModelFixture : public ::testing::Test {
protected:
    SystemModel system{};
    void SetUp() override
    {
        // The serial numbers are given out of order and the model sorts them into kPower1,
        // kPower2, kRoom, kOther. The address texts then go to that order: 5 gives base 160, 6
        // gives 192, 7 gives 224, and 9 goes to the device without a record.
        system.ReplaceDeviceTable({kRoom, kOther, kPower2, kPower1});
        int bad = -1;
        ASSERT_TRUE(system.AssignAddresses({"5", "6", "7", "9"}, {"Kotelna", "Strojovna", "Byt 1", "x"}, bad));
    }
    // Reads position 0 and drops the found flag.
    double value(std::uint16_t address, int position = 0)
    {
        bool found = false;
        return system.ChannelValue(address, position, found);
    }
};

} // namespace

TEST_F(ModelFixture, TableIsOrderedByKindAndCounted)
{
    EXPECT_EQ(system.DeviceCount(), 4);
    EXPECT_EQ(system.PowerModuleCount(), 2);
    EXPECT_EQ(system.RoomUnitCount(), 1);
    EXPECT_EQ(system.SerialNumber(0), kPower1);
    EXPECT_EQ(system.SerialNumber(1), kPower2);
    EXPECT_EQ(system.SerialNumber(2), kRoom);
    EXPECT_EQ(system.SerialNumber(3), kOther);
    // An index past the table gives serial number 0.
    EXPECT_EQ(system.SerialNumber(4), 0);
    // The device of neither kind has no record.
    EXPECT_EQ(system.DeviceAddress(3), 0);
    EXPECT_EQ(system.DeviceName(3), "0");
    // Address number 5 gives the channel base 5 × 32 = 160.
    EXPECT_EQ(system.DeviceAddress(0), 160);
    EXPECT_EQ(system.DeviceName(2), "Byt 1");
}

TEST_F(ModelFixture, ChannelOperationResults)
{
    struct Case {
        std::uint16_t address;
        bool found;
        double value;
        QString name;
    };
    // Unknown addresses give 999, found false and an empty name. 31 lies below every module base,
    // and 257 belongs to address number 8, which nobody holds. Past the one set value, 64101 gives
    // 0, not 999.
    const Case cases[] = {
        {0, false, 999, ""},
        {31, false, 999, ""},
        {160 + 1, true, 0, "Vcc"},  // power module 5, channel 1
        {160 + 15, true, 1, ""},    // I/O pin mode: no name, 1 in a fresh record
        {160 + 16, true, 0, "Do1"}, // channel 16 carries the name of Do1
        {224 + 8, true, 0, "Switched Set Value"},
        {256 + 1, false, 999, ""}, // address number 8: nobody
        {64100, true, 0, "Default W Value"},
        {64101, false, 0, ""}, // beyond the one set value
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        bool found = false;
        EXPECT_EQ(system.ChannelValue(c.address, 0, found), c.value);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(system.ChannelName(c.address, found), c.name);
        EXPECT_EQ(found, c.found);
    }
    bool found = true;
    // Position 3500 lies past the history, so the result is 999 and not found.
    EXPECT_EQ(system.ChannelValue(161, 3500, found), 999);
    EXPECT_FALSE(found);
    // A set value has no failure count, so it gives 999 and not found, while a module channel
    // starts at 0.
    EXPECT_EQ(system.FailureCount(64100, found), 999U);
    EXPECT_FALSE(found);
    EXPECT_EQ(system.FailureCount(161, found), 0U);
    EXPECT_TRUE(found);
    std::vector<double> history(3500, -1);
    // Copying fails at 256 because no device sits there; the set value's history copies.
    EXPECT_FALSE(system.CopyChannelHistory(256, history.data(), found));
    EXPECT_TRUE(system.CopyChannelHistory(64100, history.data(), found));
}

TEST_F(ModelFixture, SetChannelValueResults)
{
    // Only outputs take a value: 161 is an input, and 268 lies at an unassigned number.
    EXPECT_TRUE(system.SetChannelValue(160 + 12, 500)); // servo position
    EXPECT_FALSE(system.SetChannelValue(160 + 1, 5));   // an input
    EXPECT_FALSE(system.SetChannelValue(256 + 12, 5));  // nobody there
    // The write goes to the output to be sent, not to the measured value read back at position 0.
    EXPECT_EQ(value(160 + 12), 0);                      // the measured value is untouched
    // A set value takes the value at once but answers false.
    EXPECT_FALSE(system.SetChannelValue(64100, 23));
    QString name;
    double day = 0, night = 0;
    system.ReadSetValue(0, name, day, night);
    // Despite the false answer, the day value of set value 0 is now 23.
    EXPECT_EQ(day, 23);
}

TEST_F(ModelFixture, SharedAddressReachesTheLowerDeviceIndex)
{
    int bad = -1;
    // Both power modules now share number 5.
    ASSERT_TRUE(system.AssignAddresses({"5", "5", "7", "9"}, {"a", "b", "c", "d"}, bad));
    // Channel 162 reaches index 0 only.
    ASSERT_TRUE(system.SetChannelValue(160 + 2, 1));
    std::int16_t answer[12] = {240, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    {
        // PowerModuleAt hands out the record itself, so the direct Decode runs under ModelLock,
        // which is released at the end of the block.
        auto lock = system.ModelLock();
        system.PowerModuleAt(0)->Decode(answer);
    }
    // Word 0 = 240 reads as 24.0 on channel 161, while index 1 still reads 0.
    EXPECT_EQ(value(160 + 1), 24.0);
    PowerModuleRecord second;
    ASSERT_TRUE(system.CopyPowerModuleOut(second, 1));
    EXPECT_EQ(second.Value(1, 0), 0);
}

TEST_F(ModelFixture, AddressAssignmentRefusesTheFirstBadText)
{
    // 2001, 0 and -3 fall outside 1 to 2000, and abc and the empty text are no numbers. Each time
    // the second text is reported and the table stays as it was.
    for (const char *bad : {"2001", "0", "-3", "abc", ""}) {
        SCOPED_TRACE(bad);
        int badIndex = -1;
        EXPECT_FALSE(system.AssignAddresses({"8", bad, "9", "10"}, {"n", "n", "n", "n"}, badIndex));
        EXPECT_EQ(badIndex, 1);
        EXPECT_EQ(system.DeviceAddress(0), 160); // nothing changed
    }
    int badIndex = -1;
    EXPECT_TRUE(system.AssignAddresses({"2000", "1", "2", "3"}, {"a", "b", "c", "d"}, badIndex));
    // 2000 × 32 = 64000, the highest base.
    EXPECT_EQ(system.DeviceAddress(0), 64000);
    std::vector<int> numbers;
    QStringList names;
    system.AddressTable(numbers, names);
    // The device of neither kind reports number 0.
    EXPECT_EQ(numbers, (std::vector<int>{2000, 1, 2, 0}));
}

TEST_F(ModelFixture, PasteCopiesWithinAKindOnly)
{
    system.SetChannelValue(160 + 12, 321);
    // The copy source is power module 0, and a paste needs a target of the same kind inside the
    // table.
    system.SetCopySource(0);
    EXPECT_FALSE(system.PasteDevice(2)); // power module onto a room unit
    EXPECT_FALSE(system.PasteDevice(9)); // no such index
    EXPECT_TRUE(system.PasteDevice(1));
    // Index 1 takes the name of index 0.
    EXPECT_EQ(system.DeviceName(1), "Kotelna");
    EXPECT_EQ(system.DeviceAddress(1), 160);
    // Pasted the address too, so the lower index still answers on 160.
    EXPECT_EQ(system.SerialNumber(1), kPower2);
}

TEST_F(ModelFixture, DeleteFoundDevicesKeepsTheOrder)
{
    // Deleting index 0 moves every device down by one: kPower2 becomes index 0 and keeps base 192.
    EXPECT_TRUE(system.DeleteDevice(0));
    EXPECT_EQ(system.DeviceCount(), 3);
    EXPECT_EQ(system.PowerModuleCount(), 1);
    EXPECT_EQ(system.DeviceName(0), "Strojovna");
    // With number 5 gone, channel 161 reads 999 while 193 is still found.
    EXPECT_EQ(value(160 + 1), 999); // address 5 is gone
    bool found = false;
    system.ChannelValue(192 + 1, 0, found);
    EXPECT_TRUE(found);
    // The device of neither kind, now at index 2, cannot be deleted. The room unit at index 1 can,
    // which leaves kOther at index 1.
    EXPECT_FALSE(system.DeleteDevice(2)); // the device of neither kind
    EXPECT_TRUE(system.DeleteDevice(1));  // the room unit
    EXPECT_EQ(system.RoomUnitCount(), 0);
    EXPECT_EQ(system.SerialNumber(1), kOther);
}

TEST_F(ModelFixture, ModesReachRoomUnitsAndSetValues)
{
    // Night is mode 2 and day is mode 1; the mode reaches both the room unit and the set value
    // records.
    system.SetNightMode();
    EXPECT_EQ(system.DayNightMode(), 2);
    {
        auto lock = system.ModelLock();
        EXPECT_EQ(system.RoomUnitAt(0)->mode, 2);
        EXPECT_EQ(system.SetValueAt(0)->mode, 2);
    }
    EXPECT_TRUE(system.SetChannelMode(224 + 3, 1));
    EXPECT_TRUE(system.SetChannelMode(160 + 3, 1)); // a power module has no mode, yet true
    EXPECT_FALSE(system.SetChannelMode(256 + 3, 1));
    EXPECT_TRUE(system.SetChannelMode(64100, 7));
    EXPECT_FALSE(system.SetChannelMode(64101, 1));
    // The lock stays held to the end of the test while the records are read directly.
    auto lock = system.ModelLock();
    EXPECT_EQ(system.RoomUnitAt(0)->mode, 1);
    EXPECT_EQ(system.SetValueAt(0)->mode, 7);
}

TEST_F(ModelFixture, ControlChannelPolarity)
{
    struct Case {
        const char *what;
        std::uint16_t channel;
        double value; // written to the room unit's day set value (channel 4)
        bool invert;
        std::int32_t mode;
    };
    const Case cases[] = {
        {"zero, not inverted: day", 224 + 4, 0, false, 1},
        {"one, not inverted: night", 224 + 4, 1, false, 2},
        {"one, inverted: day", 224 + 4, 1, true, 1},
        {"unknown channel reads 999: night", 256 + 4, 0, false, 2},
        {"no channel follows the global mode", 0, 1, false, 2},
    };
    // Night is set first so that the case without a control channel shows the global mode. Channel
    // 228 is the room unit's day set value: 0 selects day (1), 1 selects night (2), and invert
    // swaps them. An unknown channel reads 999 and gives night.
    system.SetNightMode();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        system.SetChannelValue(224 + 4, c.value);
        system.WriteSetValueControl(0, c.channel, c.invert);
        system.UpdateSetValueModes();
        auto lock = system.ModelLock();
        EXPECT_EQ(system.SetValueAt(0)->mode, c.mode);
    }
}

TEST_F(ModelFixture, ClearAllHistoryReachesModulesWithoutAddressToo)
{
    // The table is replaced, so the module has no address; ClearAllHistory still reaches it.
    system.ReplaceDeviceTable({kPower1});
    system.SetChannelValue(64100, 5);
    // Word 0 = 245 gives channel 1 a value to clear.
    std::int16_t answer[12] = {245};
    {
        auto lock = system.ModelLock();
        system.PowerModuleAt(0)->Decode(answer);
        system.SetValueAt(0);
    }
    system.ClearAllHistory();
    auto lock = system.ModelLock();
    EXPECT_EQ(system.PowerModuleAt(0)->Value(1, 0), 0);
    // Channel 15 returns to 1, the value of a fresh record.
    EXPECT_EQ(system.PowerModuleAt(0)->Value(15, 0), 1);
}

TEST_F(ModelFixture, SampleCountByAddressAndClear)
{
    std::vector<SystemModel::SetValueEntry> entries(1);
    // Four samples go to the set value and two MoveOn calls to each module record, so counts of 4
    // and 2 are expected.
    for (int k = 0; k < 4; ++k)
        entries[0].value.Sample();
    system.ReplaceSetValues(entries);
    {
        auto lock = system.ModelLock();
        for (int k = 0; k < 2; ++k) {
            system.PowerModuleAt(0)->MoveOn();
            system.PowerModuleAt(1)->MoveOn();
            system.RoomUnitAt(0)->MoveOn();
        }
    }
    struct Case {
        std::uint16_t address;
        int count;
    };
    // Address 0 and address 289, at number 9 of neither kind, count 0, and 64101 lies past the one
    // set value.
    const Case cases[] = {
        {0, 0},     {160 + 1, 2}, {192 + 22, 2}, {224 + 2, 2}, {288 + 1, 0}, // 9: neither kind
        {64100, 4}, {64101, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(system.ChannelSampleCount(c.address), c.count) << c.address;

    // Any channel of a module, here 180, clears that module's whole history: channel 161 drops to
    // 0 while 193 keeps 2.
    ASSERT_TRUE(system.ClearHistory(160 + 20));
    EXPECT_EQ(system.ChannelSampleCount(160 + 1), 0);
    EXPECT_EQ(system.ChannelSampleCount(192 + 1), 2);
    // ClearAllHistory resets the room unit and the set value too.
    system.ClearAllHistory();
    for (std::uint16_t address : {192 + 1, 224 + 2, 64100})
        EXPECT_EQ(system.ChannelSampleCount(static_cast<std::uint16_t>(address)), 0) << address;
}

TEST(SystemDefaults, NewModel)
{
    SystemModel system;
    EXPECT_EQ(system.DeviceCount(), 0);
    // A new model has one set value and no device. The copy source 0xFFFF names no device, and
    // mode 1 is day.
    EXPECT_EQ(system.SetValueCount(), 1);
    EXPECT_EQ(system.CopySource(), 0xFFFF);
    EXPECT_EQ(system.DayNightMode(), 1);
    EXPECT_EQ(system.PortName(), "COM9");
    EXPECT_FALSE(system.IsPortOpen());
    EXPECT_EQ(system.BaudRate(), 0);
    EXPECT_FALSE(system.CycleBusy());
    system.ClearAllHistory(); // an empty table clears the set values only
    // With no table and no open port, both bus steps answer false.
    EXPECT_FALSE(system.WriteDevices());
    EXPECT_FALSE(system.ReadDevices());
}

TEST(SystemSetValues, TableOperations)
{
    SystemModel system;
    system.AddSetValue();
    system.AddSetValue();
    // Two added to the default one give three entries, indexes 0 to 2, so index 3 is refused by
    // both write and delete.
    ASSERT_TRUE(system.WriteSetValue(1, "second", 21, 18));
    EXPECT_FALSE(system.WriteSetValue(3, "x", 0, 0));
    EXPECT_FALSE(system.DeleteSetValue(3));
    ASSERT_TRUE(system.DeleteSetValue(0));
    bool found = false;
    // Deleting entry 0 moves "second" to entry 0, which is the entry channel 64100 names.
    EXPECT_EQ(system.ChannelName(64100, found), "second");
    system.ResetSetValues();
    // Reset leaves only the one default entry.
    EXPECT_EQ(system.SetValueCount(), 1);
    EXPECT_EQ(system.ChannelName(64100, found), "Default W Value");
}

TEST(SystemSafety, OnlyFoundPowerModulesTakeSafetyValues)
{
    SystemModel system;
    system.ReplaceDeviceTable({0x0123});
    const std::int16_t words[6] = {5, -100, 300, 2, 7, 3};
    EXPECT_TRUE(system.SetSafetyValues(0, words));
    // Only 0x0123 is in the table, so index 4 has no power module record.
    EXPECT_TRUE(system.SetSafetyValues(4, words)); // ignored, still true
    std::int16_t back[6] = {};
    ASSERT_TRUE(system.SafetyValues(0, back));
    // The fifth word, written as 7, comes back as 1.
    EXPECT_EQ(std::vector<std::int16_t>(back, back + 6), (std::vector<std::int16_t>{5, -100, 300, 2, 1, 3}));
    // Index 1 holds no power module, so nothing is read.
    EXPECT_FALSE(system.SafetyValues(1, back));
}
