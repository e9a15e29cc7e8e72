/*
 * Tests the conversion between doubles and text with either decimal separator. FormatReal writes
 * at most 15 significant digits, in fixed form or with an E exponent. ParseReal and ParseInt read
 * text back, leaving their output untouched on failure, and RealOr and IntOr fall back to a
 * default. Table tests pin each direction, and a round-trip test checks that what FormatReal
 * writes ParseReal reads back.
 */
#include "common/NumberText.h"

#include <gtest/gtest.h>

#include <limits>

namespace zelvanor {
namespace {

// One value with its expected text for each of the two separators.
struct FormatCase {
    double value;
    const char *point; // with '.' as the separator
    const char *comma; // with ','
};

// Worked case: 0.1 + 0.2 is 0.30000000000000004, which rounds to 0.3 at 15 significant digits.
// -0.0 loses its sign. Exponents use a capital E with no plus sign and no leading zeros.
const FormatCase kFormatCases[] = {
    {24.5, "24.5", "24,5"},
    {-3.5, "-3.5", "-3,5"},
    {999, "999", "999"},
    {0, "0", "0"},
    {-0.0, "0", "0"},
    {0.1 + 0.2, "0.3", "0,3"},
    {1.0 / 3.0, "0.333333333333333", "0,333333333333333"},
    {2.0 / 3.0, "0.666666666666667", "0,666666666666667"},
    {100000, "100000", "100000"},
    {1e20, "1E20", "1E20"},
    {1.5e-7, "1.5E-7", "1,5E-7"},
    {-2.5e-10, "-2.5E-10", "-2,5E-10"},
    {123456789012345678.0, "1.23456789012346E17", "1,23456789012346E17"},
    // The integer part may use all 15 digits; a 16th switches to scientific.
    {999999999999999.0, "999999999999999", "999999999999999"},
    {1e15, "1E15", "1E15"},
    {9999999999999999.0, "1E16", "1E16"},
    // Rounding to 15 digits carries into a 16th integer digit.
    {999999999999999.9, "1E15", "1E15"},
    // 0.00001 is not below 0.00001: still fixed; anything smaller is scientific.
    {0.00001, "0.00001", "0,00001"},
    {0.0000123, "0.0000123", "0,0000123"},
    {0.000009999, "9.999E-6", "9,999E-6"},
    {-0.00001, "-0.00001", "-0,00001"},
    {1e-300, "1E-300", "1E-300"},
    {0.1, "0.1", "0,1"},
    {123.456, "123.456", "123,456"},
    {-1234567.125, "-1234567.125", "-1234567,125"},
};

TEST(FormatReal, TableOfCases)
{
    for (const auto &c : kFormatCases) {
        // The same value is formatted with each separator; only the separator differs between the
        // two expected strings.
        EXPECT_EQ(FormatReal(c.value, QLatin1Char('.')), QLatin1String(c.point)) << c.point;
        EXPECT_EQ(FormatReal(c.value, QLatin1Char(',')), QLatin1String(c.comma)) << c.comma;
    }
}

TEST(FormatReal, NonFiniteValuesGiveText)
{
    EXPECT_EQ(FormatReal(std::numeric_limits<double>::quiet_NaN(), QLatin1Char('.')), QLatin1String("NAN"));
    EXPECT_EQ(FormatReal(std::numeric_limits<double>::infinity(), QLatin1Char('.')), QLatin1String("INF"));
    EXPECT_EQ(FormatReal(-std::numeric_limits<double>::infinity(), QLatin1Char('.')), QLatin1String("-INF"));
}

TEST(FormatReal, ReadsBackWithFifteenDigits)
{
    const double values[] = {24.5, -3.5, 1e20, 1.5e-7, 0.1 + 0.2, 123456789012345678.0, 3.14159265358979, -7e-6};
    for (double v : values) {
        for (QChar sep : {QLatin1Char('.'), QLatin1Char(',')}) {
            double back = 0;
            ASSERT_TRUE(ParseReal(FormatReal(v, sep), back)) << FormatReal(v, sep).toStdString();
            // The tolerance is relative, |v| times 1e-14, because 15 digits cannot hold every bit
            // of a double; each value must come back within it with both separators.
            EXPECT_NEAR(back, v, std::abs(v) * 1e-14) << FormatReal(v, sep).toStdString();
        }
    }
}

struct ParseCase {
    const char *text;
    bool ok;
    double value;
};

// Either separator is accepted, but only one and only once. Surrounding whitespace is trimmed,
// while inner spaces, hex, inf, nan, a bare sign or exponent, and values overflowing a double such
// as 1e999 are refused.
const ParseCase kParseCases[] = {
    {"24.5", true, 24.5},
    {"24,5", true, 24.5},
    {"-3,5", true, -3.5},
    {"+7", true, 7},
    {"  12.25\t", true, 12.25},
    {"1E20", true, 1e20},
    {"1,5E-7", true, 1.5e-7},
    {"2.5e+3", true, 2500},
    {"-2,5e-10", true, -2.5e-10},
    {".5", true, 0.5},
    {"5.", true, 5},
    {"0", true, 0},
    {"", false, 0},
    {"   ", false, 0},
    {"abc", false, 0},
    {"1,2,3", false, 0},
    {"1.2.3", false, 0},
    {"1,2.3", false, 0},
    {"12a", false, 0},
    {"1 2", false, 0},
    {"e5", false, 0},
    {"1e", false, 0},
    {"1e+", false, 0},
    {"-", false, 0},
    {"+-1", false, 0},
    {",", false, 0},
    {"inf", false, 0},
    {"nan", false, 0},
    {"0x10", false, 0},
    {"1e999", false, 0},
};

TEST(ParseReal, TableOfCases)
{
    for (const auto &c : kParseCases) {
        // -42 is a sentinel: a failed parse must leave out untouched, and a successful one must
        // overwrite it.
        double out = -42;
        EXPECT_EQ(ParseReal(QString::fromUtf8(c.text), out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : -42) << '"' << c.text << '"';
    }
}

TEST(ParseInt, AcceptsWholeNumbersOnly)
{
    struct Case {
        const char *text;
        bool ok;
        std::int64_t value;
    };
    // Only whole numbers in the int64 range: INT64_MAX parses and one more overflows and is
    // refused. Either separator, an inner space or a doubled sign is refused.
    const Case cases[] = {
        {"0", true, 0},
        {"65535", true, 65535},
        {"-12", true, -12},
        {"+5", true, 5},
        {" 42 ", true, 42},
        {"", false, 0},
        {"-", false, 0},
        {"1.5", false, 0},
        {"1,0", false, 0},
        {"12x", false, 0},
        {"x12", false, 0},
        {"+-3", false, 0},
        {"--3", false, 0},
        {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", false, 0},
        {"1 000", false, 0},
        {"\xC2\xB2", false, 0},
    };
    for (const auto &c : cases) {
        std::int64_t out = -42;
        EXPECT_EQ(ParseInt(QString::fromUtf8(c.text), out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : -42) << '"' << c.text << '"';
    }
}

TEST(NumberOrDefault, FallsBackOnlyWhenNotANumber)
{
    // RealOr reads the comma separator the same way ParseReal does.
    EXPECT_EQ(RealOr(u"2,5", 1), 2.5);
    EXPECT_EQ(RealOr(u"two", 100000), 100000);
    EXPECT_EQ(IntOr(u"7", 1), 7);
    // 7.5 is not a whole number, so the parse fails and IntOr returns the default 1.
    EXPECT_EQ(IntOr(u"7.5", 1), 1);
    EXPECT_EQ(IntOr(u"", 3), 3);
}

} // namespace
} // namespace zelvanor
