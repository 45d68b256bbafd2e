#include "canvas/japanese_holidays.h"

namespace koyomira {

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

enum class DayRule : std::uint8_t {
    Fixed, // the given day of the month
    NthMonday, // the given Monday of the month (2: the second Monday)
    VernalEquinox, // 春分日
    AutumnalEquinox, // 秋分日
};

// One national holiday, or one form of it, and the dates it is in force:
// a day it gives counts only when it lies within [from, until].
struct HolidayRule {
    std::chrono::month month;
    DayRule rule;
    unsigned day; // Fixed: the day; NthMonday: which Monday
    year_month_day from;
    year_month_day until;
};

// The holiday act (国民の祝日に関する法律, Act No. 178 of 1948) came into force
// on 1948-07-20; the equinox approximation below holds up to 2099.
constexpr year_month_day kActInForce = 1948y / July / 20;
constexpr year_month_day kLastDay = 2099y / December / 31;

// Every national holiday since 1948, with the laws that made, moved or ended
// each form of it. Amendments are given by act number and the date they came
// into force.
constexpr HolidayRule kRules[] = {
    // 元日, in the act of 1948.
    {January, DayRule::Fixed, 1, kActInForce, kLastDay},
    // 成人の日: January 15 in the act of 1948; the second Monday of January
    // from 2000-01-01 (Act No. 141 of 1998).
    {January, DayRule::Fixed, 15, kActInForce, 1999y / December / 31},
    {January, DayRule::NthMonday, 2, 2000y / January / 1, kLastDay},
    // 建国記念の日: added by Act No. 86 of 1966 (in force 1966-06-25), the day
    // set as February 11 by cabinet order of 1966-12-09; first kept in 1967.
    {February, DayRule::Fixed, 11, 1966y / June / 25, kLastDay},
    // 天皇誕生日 of the present emperor: February 23 from 2019-05-01 (Act No.
    // 63 of 2017, the special law on the abdication, supplementary provisions),
    // so 2019 has none and 2020 has the first.
    {February, DayRule::Fixed, 23, 2019y / May / 1, kLastDay},
    // 春分の日, in the act of 1948 (1948's fell before the act).
    {March, DayRule::VernalEquinox, 0, kActInForce, kLastDay},
    // April 29: 天皇誕生日 in the act of 1948; みどりの日 from 1989-02-17 (Act
    // No. 5 of 1989); 昭和の日 from 2007-01-01 (Act No. 43 of 2005).
    {April, DayRule::Fixed, 29, kActInForce, kLastDay},
    // 憲法記念日 and こどもの日, in the act of 1948.
    {May, DayRule::Fixed, 3, kActInForce, kLastDay},
    {May, DayRule::Fixed, 5, kActInForce, kLastDay},
    // みどりの日 moved to May 4 from 2007-01-01 (Act No. 43 of 2005).
    {May, DayRule::Fixed, 4, 2007y / January / 1, kLastDay},
    // 海の日: July 20 from 1996-01-01 (Act No. 22 of 1995); the third Monday
    // of July from 2003-01-01 (Act No. 59 of 2001); July 23 in 2020 and July
    // 22 in 2021 for the Tokyo Games (Act No. 33 of 2015 art. 32 as amended
    // by Act No. 55 of 2018, promulgated 2018-06-20, and Act No. 68 of 2020,
    // promulgated 2020-12-04).
    {July, DayRule::Fixed, 20, 1996y / January / 1, 2002y / December / 31},
    {July, DayRule::NthMonday, 3, 2003y / January / 1, 2019y / December / 31},
    {July, DayRule::Fixed, 23, 2020y / January / 1, 2020y / December / 31},
    {July, DayRule::Fixed, 22, 2021y / January / 1, 2021y / December / 31},
    {July, DayRule::NthMonday, 3, 2022y / January / 1, kLastDay},
    // 山の日: August 11 from 2016-01-01 (Act No. 43 of 2014); August 10 in
    // 2020 and August 8 in 2021 for the Tokyo Games (the same laws as 海の日).
    {August, DayRule::Fixed, 11, 2016y / January / 1, 2019y / December / 31},
    {August, DayRule::Fixed, 10, 2020y / January / 1, 2020y / December / 31},
    {August, DayRule::Fixed, 8, 2021y / January / 1, 2021y / December / 31},
    {August, DayRule::Fixed, 11, 2022y / January / 1, kLastDay},
    // 敬老の日: September 15, added by Act No. 86 of 1966 (in force
    // 1966-06-25); the third Monday of September from 2003-01-01 (Act No. 59
    // of 2001).
    {September, DayRule::Fixed, 15, 1966y / June / 25, 2002y / December / 31},
    {September, DayRule::NthMonday, 3, 2003y / January / 1, kLastDay},
    // 秋分の日, in the act of 1948.
    {September, DayRule::AutumnalEquinox, 0, kActInForce, kLastDay},
    // 体育の日: October 10, added by Act No. 86 of 1966 (in force 1966-06-25);
    // the second Monday of October from 2000-01-01 (Act No. 141 of 1998);
    // renamed スポーツの日 from 2020-01-01 (Act No. 57 of 2018); July 24 in 2020
    // and July 23 in 2021 for the Tokyo Games (the same laws as 海の日).
    {October, DayRule::Fixed, 10, 1966y / June / 25, 1999y / December / 31},
    {October, DayRule::NthMonday, 2, 2000y / January / 1, 2019y / December / 31},
    {July, DayRule::Fixed, 24, 2020y / January / 1, 2020y / December / 31},
    {July, DayRule::Fixed, 23, 2021y / January / 1, 2021y / December / 31},
    {October, DayRule::NthMonday, 2, 2022y / January / 1, kLastDay},
    // 文化の日 and 勤労感謝の日, in the act of 1948.
    {November, DayRule::Fixed, 3, kActInForce, kLastDay},
    {November, DayRule::Fixed, 23, kActInForce, kLastDay},
    // 天皇誕生日 of the Heisei emperor: December 23 from 1989-02-17 (Act No. 5
    // of 1989) until the change of 2019-05-01 (Act No. 63 of 2017).
    {December, DayRule::Fixed, 23, 1989y / February / 17, 2019y / April / 30},

    // One-off days, each a holiday by a law of its own.
    // 皇太子明仁親王の結婚の儀 (Act No. 16 of 1959).
    {April, DayRule::Fixed, 10, 1959y / April / 10, 1959y / April / 10},
    // 昭和天皇の大喪の礼 (Act No. 4 of 1989).
    {February, DayRule::Fixed, 24, 1989y / February / 24, 1989y / February / 24},
    // 即位礼正殿の儀 of the Heisei emperor (Act No. 24 of 1990).
    {November, DayRule::Fixed, 12, 1990y / November / 12, 1990y / November / 12},
    // 皇太子徳仁親王の結婚の儀 (Act No. 32 of 1993).
    {June, DayRule::Fixed, 9, 1993y / June / 9, 1993y / June / 9},
    // 天皇の即位の日 and 即位礼正殿の儀 of the present emperor (Act No. 99 of
    // 2018). That law has them count as national holidays for the substitute
    // and citizens' rules, which makes April 30 and May 2 citizens' holidays.
    {May, DayRule::Fixed, 1, 2019y / May / 1, 2019y / May / 1},
    {October, DayRule::Fixed, 22, 2019y / October / 22, 2019y / October / 22},
};

// 振替休日 from 1973-04-12 (Act No. 10 of 1973, in force on promulgation): a
// national holiday on a Sunday makes the Monday after it a holiday. From
// 2007-01-01 (Act No. 43 of 2005) it makes the first following day that is not
// a national holiday one.
constexpr year_month_day kSubstitutesFrom = 1973y / April / 12;
constexpr year_month_day kSubstitutesSkipHolidaysFrom = 2007y / January / 1;

// 国民の休日 from 1985-12-27 (Act No. 103 of 1985): a day whose day before and
// day after are both national holidays is a holiday, unless it is a Sunday or
// a substitute holiday. From 2007-01-01 (Act No. 43 of 2005) the only
// condition left is that it not be a national holiday itself, so a Sunday can
// be one then. A day that is both a substitute and a citizens' holiday is
// reported as the substitute, which is also what the older wording says.
constexpr year_month_day kCitizensFrom = 1985y / December / 27;
constexpr year_month_day kCitizensOnSundaysFrom = 2007y / January / 1;

constexpr int FloorDiv(int a, int b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The day of the equinox in Japan Standard Time by the usual approximation,
// good for 1900-2099:
//   day = floor(c + 0.242194 (year - 1980) - floor((year - 1980) / 4))
// with c one constant up to 1979 and another from 1980. Worked in millionths
// so that every machine gets the same day.
unsigned EquinoxDay(int year, std::int64_t cUntil1979, std::int64_t cFrom1980)
{
    const int n = year - 1980;
    const std::int64_t c = year < 1980 ? cUntil1979 : cFrom1980;
    const std::int64_t micro = c + 242'194 * std::int64_t(n) - 1'000'000 * std::int64_t(FloorDiv(n, 4));
    return unsigned(micro / 1'000'000);
}

unsigned RuleDay(const HolidayRule &rule, year_month ym)
{
    switch (rule.rule) {
    case DayRule::Fixed:
        return rule.day;
    case DayRule::NthMonday: {
        const weekday first{sys_days{ym / 1}};
        return 1 + unsigned((Monday - first).count()) + 7 * (rule.day - 1);
    }
    case DayRule::VernalEquinox:
        return EquinoxDay(int(ym.year()), 20'835'700, 20'843'100);
    case DayRule::AutumnalEquinox:
        return EquinoxDay(int(ym.year()), 23'258'800, 23'248'800);
    }
    return 0;
}

bool InRange(year_month ym)
{
    return ym.ok() && ym.year() >= kActInForce.year() && ym.year() <= kLastDay.year();
}

// The national holidays of a month, bit d for day d.
std::uint32_t NationalDays(year_month ym)
{
    if (!InRange(ym))
        return 0;
    std::uint32_t found = 0;
    for (const HolidayRule &rule : kRules) {
        if (rule.month != ym.month())
            continue;
        const unsigned d = RuleDay(rule, ym);
        const year_month_day date = ym / day(d);
        if (date.ok() && date >= rule.from && date <= rule.until)
            found |= std::uint32_t(1) << d;
    }
    return found;
}

// The days of a month by kind, bit d for day d. A day can be in more than one
// (a substitute that is also between two holidays); national comes first, then
// substitute, then citizens.
struct MonthHolidays {
    std::uint32_t national = 0;
    std::uint32_t substitute = 0;
    std::uint32_t citizens = 0;
};

MonthHolidays HolidaysOfMonth(year_month ym)
{
    if (!InRange(ym))
        return {};
    // Substitutes carry over from the month before and the citizens' rule
    // looks at the days either side, so the work is done on a window of bits:
    // the month before, this month and the first day of the next, bit i for
    // the i-th day of the window.
    const year_month before = ym - months{1};
    const unsigned beforeLength = unsigned((before / last).day());
    const unsigned length = unsigned((ym / last).day());
    const unsigned end = beforeLength + length; // the next month's first day
    const std::uint64_t national = std::uint64_t(NationalDays(before) >> 1)
        | std::uint64_t(NationalDays(ym) >> 1) << beforeLength
        | std::uint64_t((NationalDays(ym + months{1}) >> 1) & 1) << end;
    const auto isNational = [&](unsigned i) { return (national >> i & 1) != 0; };
    const sys_days start{before / 1};

    std::uint64_t substitute = 0;
    for (unsigned i = 0; i < end; ++i) {
        const sys_days date = start + days{i};
        if (!isNational(i) || weekday{date} != Sunday || date < sys_days{kSubstitutesFrom})
            continue;
        unsigned next = i + 1;
        if (date >= sys_days{kSubstitutesSkipHolidaysFrom}) {
            while (isNational(next))
                ++next;
        } else if (isNational(next)) {
            continue;
        }
        substitute |= std::uint64_t(1) << next;
    }

    std::uint64_t citizens = 0;
    for (unsigned i = beforeLength; i < end; ++i) {
        const sys_days date = start + days{i};
        if (date < sys_days{kCitizensFrom} || isNational(i))
            continue;
        if (!isNational(i - 1) || !isNational(i + 1))
            continue;
        if (weekday{date} == Sunday && date < sys_days{kCitizensOnSundaysFrom})
            continue;
        citizens |= std::uint64_t(1) << i;
    }

    const std::uint64_t monthBits = (std::uint64_t(1) << length) - 1;
    const auto ofMonth
        = [&](std::uint64_t window) { return std::uint32_t((window >> beforeLength) & monthBits) << 1; };
    return {ofMonth(national), ofMonth(substitute), ofMonth(citizens)};
}

} // namespace

HolidayKind JapaneseHolidayKind(std::chrono::year_month_day date)
{
    if (!date.ok())
        return HolidayKind::None;
    const MonthHolidays holidays = HolidaysOfMonth(date.year() / date.month());
    const std::uint32_t bit = std::uint32_t(1) << unsigned(date.day());
    if (holidays.national & bit)
        return HolidayKind::National;
    if (holidays.substitute & bit)
        return HolidayKind::Substitute;
    if (holidays.citizens & bit)
        return HolidayKind::Citizens;
    return HolidayKind::None;
}

bool IsJapaneseHoliday(std::chrono::year_month_day date)
{
    return JapaneseHolidayKind(date) != HolidayKind::None;
}

std::uint32_t JapaneseHolidaysOfMonth(std::chrono::year_month ym)
{
    const MonthHolidays holidays = HolidaysOfMonth(ym);
    return holidays.national | holidays.substitute | holidays.citizens;
}

} // namespace koyomira
