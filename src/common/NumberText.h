// Decimal text of numbers in the configuration and data files: reals in the
// shortest general form, read back with either decimal separator. Pure functions: any thread.
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace zelvanor {

// Shortest text that keeps 15 significant digits: no trailing zeros and no trailing separator
// ("24.5", "-3.5", "999", "0"). Fixed notation unless the magnitude is below 0.00001 or the
// integer part needs more than 15 digits; then scientific: "1E20", "1.5E-7", "-2.5E-10".
// 0.00001 itself is fixed ("0.00001"). Never "-0". NaN and infinities give "NAN", "INF", "-INF".
QString FormatReal(double v, QChar decimalSeparator);

// Fixed or scientific notation ("e" or "E"), optional sign, "," or "." as the separator
// whatever the locale, surrounding white space ignored. False for anything else (empty text,
// letters, "1,2,3", a value outside the range of double); out is untouched then.
bool ParseReal(QStringView text, double &out);

// Optional sign and decimal digits, surrounding white space ignored; false otherwise
// (also on overflow), out untouched then.
bool ParseInt(QStringView text, std::int64_t &out);

// The "number or the field's default" reads of the file formats.
double RealOr(QStringView text, double def);
std::int64_t IntOr(QStringView text, std::int64_t def);

// Decimal separator of the system locale, the one files are written with.
QChar DefaultDecimalSeparator();

} // namespace zelvanor
