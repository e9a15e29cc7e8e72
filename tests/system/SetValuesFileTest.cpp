// The set values file on disk: save and load of the whole set-value table.
#include "common/NumberText.h"
#include "common/TextFile.h"
#include "system/SystemModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using namespace zelvanor;

namespace {

// One table row; the defaulted == compares every field, doubles exactly, so loaded numbers must
// equal the saved ones.
struct Entry {
    QString name;
    double day, night;
    std::uint16_t control;
    bool invert;
    bool operator==(const Entry &) const = default;
};

class WValuesFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::vector<Entry> entries() const
    {
        std::vector<Entry> out;
        for (const auto &e : system.CopySetValues())
            out.push_back({e.value.name, e.value.dayValue, e.value.nightValue, e.controlChannel, e.invert});
        return out;
    }
    // Index 0 is written without AddSetValue, so this relies on ResetSetValues leaving one entry;
    // each further row adds one first.
    void set(const std::vector<Entry> &table)
    {
        system.ResetSetValues();
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (i > 0)
                system.AddSetValue();
            const auto &e = table[i];
            system.WriteSetValue(static_cast<int>(i), e.name, e.day, e.night);
            system.WriteSetValueControl(static_cast<int>(i), e.control, e.invert);
        }
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Joins the lines with CR LF and encodes them as enc, like a file written by hand on Windows.
    static void writeLines(const QString &path, const QStringList &lines, TextEncoding enc = TextEncoding::Utf8)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(EncodeText(JoinLinesCrLf(lines), enc));
    }

    QTemporaryDir dir;
    SystemModel system;
};

} // namespace

TEST_F(WValuesFile, SavedTableLoadsBackWithZeroHistoriesInDayMode)
{
    const std::vector<Entry> table = {
        {"Teplota vody – kotel", 55.5, 45.25, 64100, false},
        {"Útlum", -3.5, 1e20, 65535, true},
        {"", 0.00001, -1.5e-7, 0, false},
    };
    set(table);
    // Night mode is set before saving, yet the loaded values come back in mode 1, so the mode is
    // not stored.
    system.SetNightMode();
    ASSERT_TRUE(system.SaveSetValues(path("w.zv3")));

    const TextReadResult file = ReadTextLines(path("w.zv3"));
    ASSERT_TRUE(file.ok);
    // Three header lines, "W Values", the count and an empty line, then six per entry: control,
    // invert as 0 or 1, name, day, night and an empty line, so 3 + 18 = 21.
    ASSERT_EQ(file.lines.size(), 3 + 6 * 3);
    // Formats with the same function and default separator the save uses, so the expected text
    // fits whichever separator is in force.
    const auto real = [](double v) { return FormatReal(v, DefaultDecimalSeparator()); };
    EXPECT_EQ(file.lines.mid(0, 9),
              (QStringList{"W Values", "3", "", "64100", "0", "Teplota vody – kotel", real(55.5), real(45.25), ""}));
    // 1e20 is written as "1E20".
    EXPECT_EQ(file.lines.mid(9, 5), (QStringList{"65535", "1", "Útlum", real(-3.5), "1E20"}));

    system.ResetSetValues();
    ASSERT_TRUE(system.LoadSetValues(path("w.zv3")));
    EXPECT_EQ(entries(), table);
    auto lock = system.ModelLock();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(system.SetValueAt(i)->mode, 1);
        EXPECT_EQ(system.SetValueAt(i)->HistoryValue(0), 0);
    }
}

TEST_F(WValuesFile, HandWrittenWindowsFilesLoad)
{
    struct Case {
        const char *name;
        QStringList lines;
        TextEncoding encoding;
        std::vector<Entry> expected;
    };
    // The first case reads "1,5E2" as 150 and the unreadable control "abc" and night "x" as 0.
    // With a count line of letters only the first entry loads. Eight lines are enough for one set
    // value.
    const std::vector<Case> cases = {
        {"comma decimals, Windows-1250",
         {"W Values", "2", "", "198", "1", "Žádaná teplota", "21,5", "18,25", "", "abc", "", "Druhá", "1,5E2", "x", ""},
         TextEncoding::Windows1250,
         {{"Žádaná teplota", 21.5, 18.25, 198, true}, {"Druhá", 150, 0, 0, false}}},
        {"letters in the count line: one set value",
         {"W Values", "tři", "", "5", "0", "Jedna", "1.5", "2", "", "6", "1", "Dvě", "3", "4", ""},
         TextEncoding::Utf8,
         {{"Jedna", 1.5, 2, 5, false}}},
        {"the last closing empty line is not needed",
         {"W Values", "1", "", "0", "0", "Jen jedna", "7", "6"},
         TextEncoding::Utf8,
         {{"Jen jedna", 7, 6, 0, false}}},
    };
    for (const auto &c : cases) {
        writeLines(path("hand.zv3"), c.lines, c.encoding);
        const FileResult r = system.LoadSetValues(path("hand.zv3"));
        ASSERT_TRUE(r) << c.name << ": " << r.message.toStdString();
        EXPECT_EQ(entries(), c.expected) << c.name;
    }
}

TEST_F(WValuesFile, IncompleteFilesAreRefusedAndTheTableStays)
{
    struct Case {
        const char *name;
        QStringList lines;
        QStringList inMessage;
    };
    // Required lines are 3 + 6n - 1, as the last empty line may be left out: 14 for two set
    // values, 8 for one, and an empty file is measured against one. A count of 0 is refused and
    // the message quotes a negative count.
    const std::vector<Case> cases = {
        {"count 0", {"W Values", "0", ""}, {"line 2", " 0 ", "taken for a damaged file"}},
        {"negative count", {"W Values", "-1", "", "0", "0", "a", "1", "2", ""}, {"-1"}},
        {"two set values, one entry",
         {"W Values", "2", "", "0", "0", "a", "1", "2", ""},
         {"2 set values need 14 lines", "has 9"}},
        {"one set value, night value missing", {"W Values", "1", "", "0", "0", "a", "1"}, {"need 8 lines", "has 7"}},
        {"empty file", {}, {"need 8 lines", "has 0"}},
    };
    const std::vector<Entry> table = {{"a", 1, 2, 3, true}, {"b", 4, 5, 0, false}};
    set(table);
    for (const auto &c : cases) {
        writeLines(path("bad.zv3"), c.lines);
        const FileResult r = system.LoadSetValues(path("bad.zv3"));
        EXPECT_FALSE(r) << c.name;
        EXPECT_TRUE(r.message.contains(path("bad.zv3"))) << c.name;
        for (const QString &part : c.inMessage)
            EXPECT_TRUE(r.message.contains(part)) << c.name << ": " << r.message.toStdString();
        // Each refused load must leave the table written by set() unchanged.
        EXPECT_EQ(entries(), table) << c.name;
    }
    // A file that does not exist and a directory that does not exist both make the call fail.
    EXPECT_FALSE(system.LoadSetValues(path("missing.zv3")));
    EXPECT_FALSE(system.SaveSetValues(dir.filePath("no/such/dir/w.zv3")));
    EXPECT_EQ(entries(), table);
}
