#pragma once

#include <chrono>
#include <cstdint>

namespace koyomira {

// Japan's public holidays: the national holidays of the holiday act of 1948
// (国民の祝日) with every amendment and the one-off days set by their own laws,
// the substitute holidays (振替休日) and the citizens' holidays (国民の休日).
// The act came into force on 1948-07-20 and the equinox days come from an
// approximation good to 2099, so days before 1948-07-20 or after 2099 are
// never holidays here.
enum class HolidayKind {
    None,
    National, // 国民の祝日, or a one-off day that counts as one
    Substitute, // 振替休日: in place of a national holiday that fell on a Sunday
    Citizens, // 国民の休日: a day between two national holidays
};

// What kind of holiday the date is; None for an invalid date.
HolidayKind JapaneseHolidayKind(std::chrono::year_month_day date);

// Whether the date is a holiday of any kind.
bool IsJapaneseHoliday(std::chrono::year_month_day date);

// The holidays of any kind in one month: bit d is set when day d (1..31) is
// one. Works out the whole month at once without allocating; 0 for a month
// that is not valid.
std::uint32_t JapaneseHolidaysOfMonth(std::chrono::year_month ym);

} // namespace koyomira
