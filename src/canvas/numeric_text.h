#pragma once

#include <QStringView>

#include <chrono>
#include <optional>

namespace koyomira {

// The numeric value of a text: the decimal number at its start, leading
// blanks skipped, with an optional sign; 0 when the text does not start with
// a number. It stops at the first character that cannot continue the number
// ("120×160" is 120). Saturates at ±kNumericLimit so that callers can step
// it by one without overflow.
inline constexpr qint64 kNumericLimit = 999'999'999'999'999;
qint64 NumericValue(QStringView text);

// A text that is nothing but a decimal number (surrounding blanks allowed,
// no sign) from min to max; nullopt for anything else. For values that must
// be given exactly, such as a year or a month on a command line.
std::optional<int> PlainDecimal(QStringView text, int min, int max);

// The date read from "year/month/1". The year text must be a plain decimal
// number from 1 to 9999 (surrounding blanks allowed); a short number is that
// year of the proleptic Gregorian calendar, not a two-digit abbreviation.
// Anything else, or a month outside 1..12, is no date.
std::optional<std::chrono::year_month_day> DateFromYearText(QStringView yearText, int month);

} // namespace koyomira
