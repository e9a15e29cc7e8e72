/*
 * Converts reals and integers to and from the decimal text of the files. FormatReal rounds to 15
 * significant digits through std::to_chars in scientific form, strips trailing zeros, then lays
 * the digits out in fixed or E notation. Parsing runs ToAscii, then DropPlusSign, then, for reals,
 * NormaliseReal, which checks the grammar strictly before std::from_chars. This way from_chars
 * never sees a ',' or a leading '+', and any character it leaves over fails the parse. RealOr and
 * IntOr wrap the parsers with a default.
 */
#include "common/NumberText.h"

#include <QLocale>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace zelvanor {

namespace {

constexpr int kSignificantDigits = 15;
constexpr int kLowestFixedExponent = -5; // 0.00001
// Exponent 14 means 15 integer digits, all significant; 1e15 already goes scientific.
constexpr int kHighestFixedExponent = kSignificantDigits - 1;

// Copies text into an ASCII buffer for std::from_chars; false for any character outside
// ASCII, which no number contains.
bool ToAscii(QStringView text, std::string &ascii)
{
    ascii.clear();
    ascii.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    return true;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// std::from_chars takes no '+'; false for "+-".
bool DropPlusSign(std::string &s)
{
    // "+5" becomes "5", "5" stays, and "+-5" fails because a '-' is left at the front.
    if (!s.starts_with('+'))
        return true;
    s.erase(0, 1);
    return !s.starts_with('-');
}

// Checks the real grammar after the sign and rewrites the separator to '.'.
bool NormaliseReal(std::string &s)
{
    std::size_t i = s.starts_with('-') ? 1 : 0;
    std::size_t mantissaDigits = 0;
    bool separatorSeen = false;
    // The mantissa ends at the first character that is neither a digit nor the first separator;
    // "1,2,3" stops at the second ',' and then fails the 'e' check.
    for (; i < s.size(); ++i) {
        if (IsDigit(s[i])) {
            ++mantissaDigits;
        } else if ((s[i] == '.' || s[i] == ',') && !separatorSeen) {
            separatorSeen = true;
            s[i] = '.';
        } else {
            break;
        }
    }
    // ".5" and "5." pass with one digit, while "." or "-" alone fail.
    if (mantissaDigits == 0)
        return false;
    if (i == s.size())
        return true;
    if (s[i] != 'e' && s[i] != 'E')
        return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const std::size_t exponentStart = i;
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    // The exponent needs a digit and must end the text: "1e", "1e+" and "1e5x" fail.
    return i > exponentStart && i == s.size();
}

} // namespace

QString FormatReal(double v, QChar decimalSeparator)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // -0.0 compares equal to 0 and so also gives "0".
    if (v == 0)
        return QStringLiteral("0");

    // "d.dddddddddddddde+XX": 15 significant digits, correctly rounded.
    std::array<char, 40> buf{};
    // Precision 14 after the point gives 15 significant digits: 24.5 becomes
    // "2.45000000000000e+01".
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::scientific,
                                   kSignificantDigits - 1);
    const std::string sci(buf.data(), res.ptr);
    const std::size_t ePos = sci.find('e');
    // The point is dropped from the mantissa and trailing zeros are trimmed below: "245", exponent
    // 1.
    std::string digits = sci.substr(0, 1) + sci.substr(2, ePos - 2);
    const int exponent = std::atoi(sci.c_str() + ePos + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    QString text;
    if (v < 0)
        text += QLatin1Char('-');
    const auto digitsText = QString::fromLatin1(digits);
    // Tracing three values: 24.5 has exponent 1, so "24" plus the separator and "5". 1e20 gives
    // digits "1", exponent 20, so "1E20". 0.000015 has exponent -5, so "0", the separator, four
    // zeros, then "15".
    if (exponent < kLowestFixedExponent || exponent > kHighestFixedExponent) {
        text += digitsText.left(1);
        if (digitsText.size() > 1)
            text += decimalSeparator + digitsText.mid(1);
        text += QLatin1Char('E') + QString::number(exponent);
    } else if (exponent >= 0) {
        const qsizetype integerDigits = exponent + 1;
        text += digitsText.left(integerDigits);
        // 1500 has digits "15" and exponent 3, so two zeros are padded to give "1500"; 999 fills
        // its three integer digits exactly and takes no separator.
        if (digitsText.size() < integerDigits)
            text += QString(integerDigits - digitsText.size(), QLatin1Char('0'));
        else if (digitsText.size() > integerDigits)
            text += decimalSeparator + digitsText.mid(integerDigits);
    } else {
        text += QLatin1Char('0') + QString(decimalSeparator) + QString(-exponent - 1, QLatin1Char('0')) + digitsText;
    }
    return text;
}

bool ParseReal(QStringView text, double &out)
{
    std::string s;
    if (!ToAscii(text.trimmed(), s) || !DropPlusSign(s))
        return false;
    if (!NormaliseReal(s))
        return false;
    double value = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), value);
    // A value outside double's range gives result_out_of_range, so out keeps its value.
    if (res.ec != std::errc{} || res.ptr != s.data() + s.size())
        return false;
    out = value;
    return true;
}

bool ParseInt(QStringView text, std::int64_t &out)
{
    std::string s;
    if (!ToAscii(text.trimmed(), s) || !DropPlusSign(s))
        return false;
    const std::size_t first = s.starts_with('-') ? 1 : 0;
    // An empty text or a lone "-" has no digits.
    if (first == s.size())
        return false;
    for (std::size_t i = first; i < s.size(); ++i) {
        if (!IsDigit(s[i]))
            return false;
    }
    std::int64_t value = 0;
    // Overflow of int64 ends here as result_out_of_range.
    const auto res = std::from_chars(s.data(), s.data() + s.size(), value);
    if (res.ec != std::errc{} || res.ptr != s.data() + s.size())
        return false;
    out = value;
    return true;
}

double RealOr(QStringView text, double def)
{
    double v = def;
    return ParseReal(text, v) ? v : def;
}

std::int64_t IntOr(QStringView text, std::int64_t def)
{
    std::int64_t v = def;
    return ParseInt(text, v) ? v : def;
}

QChar DefaultDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    // A locale whose decimal point is not a single character falls back to '.'.
    return point.size() == 1 ? point.at(0) : QLatin1Char('.');
}

} // namespace zelvanor
