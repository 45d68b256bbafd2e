#include "canvas/japanese_holidays.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace koyomira;
using namespace std::chrono;

namespace {

const char *kindName(HolidayKind kind)
{
    switch (kind) {
    case HolidayKind::None:
        return "none";
    case HolidayKind::National:
        return "national";
    case HolidayKind::Substitute:
        return "substitute";
    case HolidayKind::Citizens:
        return "citizens";
    }
    return "?";
}

std::string text(year_month_day date)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
        unsigned(date.day()));
    return buffer;
}

using HolidayTable = std::map<sys_days, HolidayKind>;

// tests/data/japan-holidays-1948-2099.txt, written by tools/make-holiday-fixture
// from Debian's python3-holidays: "YYYY-MM-DD kind name" a line.
HolidayTable loadFixture()
{
    const std::string path = std::string(KOYOMIRA_TEST_DATA) + "/japan-holidays-1948-2099.txt";
    std::ifstream in(path);
    EXPECT_TRUE(in.is_open()) << path;
    HolidayTable table;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        int y = 0;
        unsigned m = 0, d = 0;
        char kind[16] = {};
        if (std::sscanf(line.c_str(), "%d-%u-%u %15s", &y, &m, &d, kind) != 4) {
            ADD_FAILURE() << "unreadable fixture line: " << line;
            continue;
        }
        const std::string k = kind;
        const HolidayKind value = k == "national" ? HolidayKind::National
            : k == "substitute"                   ? HolidayKind::Substitute
            : k == "citizens"                     ? HolidayKind::Citizens
                                                  : HolidayKind::None;
        EXPECT_NE(value, HolidayKind::None) << line;
        table[sys_days{year{y} / month{m} / day{d}}] = value;
    }
    EXPECT_GT(table.size(), 2000u) << path;
    return table;
}

HolidayKind kindIn(const HolidayTable &table, sys_days date)
{
    const auto found = table.find(date);
    return found == table.end() ? HolidayKind::None : found->second;
}

// Where python3-holidays 0.10.1 (Debian 12) is wrong or out of date: the kind
// it gives and the kind the law gives.
struct Correction {
    year_month_day date;
    HolidayKind source;
    HolidayKind actual;
};

std::vector<Correction> corrections()
{
    constexpr auto None = HolidayKind::None;
    constexpr auto National = HolidayKind::National;
    constexpr auto Substitute = HolidayKind::Substitute;
    std::vector<Correction> list = {
        // The library starts in 1949. The holiday act came into force on
        // 1948-07-20; the holidays of 1948 after that day:
        {1948y / September / 23, None, National}, // 秋分の日
        {1948y / November / 3, None, National}, // 文化の日
        {1948y / November / 23, None, National}, // 勤労感謝の日
        // It misses the one-off holidays set by laws of their own:
        {1959y / April / 10, None, National}, // wedding of the crown prince, Act No. 16 of 1959
        {1989y / February / 24, None, National}, // funeral of the Shōwa emperor, Act No. 4 of 1989
        {1990y / November / 12, None, National}, // enthronement ceremony, Act No. 24 of 1990
        {1993y / June / 9, None, National}, // wedding of the crown prince, Act No. 32 of 1993
        // Its substitute table misses 1974: May 5 was a Sunday.
        {1974y / May / 6, None, Substitute},
        // It predates the move of the Tokyo Games to 2021: Act No. 68 of
        // 2020 (promulgated 2020-12-04) set 2021's 海の日 on July 22, スポーツの日
        // on July 23 and 山の日 on August 8, a Sunday, so August 9 is a
        // substitute holiday; the usual days are not holidays that year.
        {2021y / July / 19, National, None},
        {2021y / August / 11, National, None},
        {2021y / October / 11, National, None},
        {2021y / July / 22, None, National},
        {2021y / July / 23, None, National},
        {2021y / August / 8, None, National},
        {2021y / August / 9, None, Substitute},
        // Its substitute table knows February 23 (天皇誕生日 from 2020) only
        // for 2020; it is a Sunday in these years too.
        {2025y / February / 24, None, Substitute},
        {2031y / February / 24, None, Substitute},
        {2042y / February / 24, None, Substitute},
        {2048y / February / 24, None, Substitute},
    };
    // 建国記念の日 was added by Act No. 86 of 1966 and first kept on
    // 1967-02-11; the library has it from 1949.
    for (int y = 1949; y <= 1966; ++y)
        list.push_back({year{y} / February / 11, National, None});
    return list;
}

// The library's substitute holidays are a hand-written table that ends in
// 2050. For the years after it, the substitutes follow from its own national
// holidays by the rule in force since 2007: a national holiday on a Sunday
// makes the first following day that is not a national holiday a holiday.
constexpr int kSourceSubstitutesEnd = 2050;

void addLaterSubstitutes(HolidayTable &table)
{
    std::vector<sys_days> substitutes;
    for (const auto &[date, kind] : table) {
        if (year_month_day{date}.year() <= year{kSourceSubstitutesEnd})
            continue;
        EXPECT_NE(kind, HolidayKind::Substitute)
            << text(date) << ": the source now has substitutes after " << kSourceSubstitutesEnd;
        if (kind != HolidayKind::National || weekday{date} != Sunday)
            continue;
        sys_days next = date + days{1};
        while (kindIn(table, next) == HolidayKind::National)
            next += days{1};
        substitutes.push_back(next);
    }
    for (sys_days date : substitutes)
        table.emplace(date, HolidayKind::Substitute);
}

// The expected holidays 1948-2099: the fixture with its corrections.
const HolidayTable &expectedHolidays()
{
    static const HolidayTable table = [] {
        HolidayTable t = loadFixture();
        for (const Correction &c : corrections()) {
            const sys_days date{c.date};
            // A correction the source no longer needs is reported, so the list
            // stays the list of what is wrong there.
            EXPECT_EQ(kindIn(t, date), c.source) << text(c.date) << ": the fixture no longer says "
                                                 << kindName(c.source) << "; drop the correction";
            if (c.actual == HolidayKind::None)
                t.erase(date);
            else
                t[date] = c.actual;
        }
        addLaterSubstitutes(t);
        return t;
    }();
    return table;
}

} // namespace

TEST(JapaneseHolidays, agreeWithTheIndependentTableEveryDay1948To2099)
{
    const HolidayTable &expected = expectedHolidays();
    std::ostringstream wrong;
    int wrongDays = 0;
    int holidays = 0;
    for (int y = 1948; y <= 2099; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            const year_month ym = year{y} / month{m};
            const std::uint32_t monthBits = JapaneseHolidaysOfMonth(ym);
            std::uint32_t expectedBits = 0;
            const unsigned length = unsigned((ym / last).day());
            for (unsigned d = 1; d <= length; ++d) {
                const year_month_day date = ym / day{d};
                const HolidayKind want = kindIn(expected, sys_days{date});
                const HolidayKind got = JapaneseHolidayKind(date);
                if (want != HolidayKind::None) {
                    expectedBits |= std::uint32_t(1) << d;
                    ++holidays;
                }
                EXPECT_EQ(IsJapaneseHoliday(date), got != HolidayKind::None) << text(date);
                if (got != want && ++wrongDays <= 40)
                    wrong << "\n  " << text(date) << ": " << kindName(got) << ", expected " << kindName(want);
            }
            EXPECT_EQ(monthBits, expectedBits) << y << "-" << m;
        }
    }
    EXPECT_EQ(wrongDays, 0) << wrong.str();
    EXPECT_EQ(std::size_t(holidays), expected.size()); // nothing expected outside the years
}

TEST(JapaneseHolidays, casesThatShapeTheCalendar)
{
    constexpr auto None = HolidayKind::None;
    constexpr auto National = HolidayKind::National;
    constexpr auto Substitute = HolidayKind::Substitute;
    constexpr auto Citizens = HolidayKind::Citizens;
    struct Case {
        year_month_day date;
        HolidayKind kind;
    };
    const Case cases[] = {
        // Golden Week 2026: May 3 is a Sunday, the holiday goes past the 4th
        // and 5th to the 6th.
        {2026y / May / 2, None},
        {2026y / May / 3, National},
        {2026y / May / 4, National},
        {2026y / May / 5, National},
        {2026y / May / 6, Substitute},
        {2026y / May / 7, None},
        // 2008 was the first year a substitute skipped a holiday: May 4, a
        // Sunday, moves past the 5th.
        {2008y / May / 6, Substitute},
        // The ten days off of 2019 (Saturday April 27 to Monday May 6).
        {2019y / April / 28, None}, // a plain Sunday
        {2019y / April / 29, National},
        {2019y / April / 30, Citizens},
        {2019y / May / 1, National},
        {2019y / May / 2, Citizens},
        {2019y / May / 3, National},
        {2019y / May / 4, National},
        {2019y / May / 5, National},
        {2019y / May / 6, Substitute},
        {2019y / May / 7, None},
        {2019y / October / 22, National},
        // The emperor's birthday: none at all in 2019.
        {2018y / December / 23, National},
        {2019y / February / 23, None},
        {2019y / December / 23, None},
        {2020y / February / 23, National},
        {2020y / February / 24, Substitute},
        // Silver weeks: the day between 敬老の日 and 秋分の日.
        {2009y / September / 21, National},
        {2009y / September / 22, Citizens},
        {2009y / September / 23, National},
        {2015y / September / 22, Citizens},
        {2026y / September / 22, Citizens},
        {2020y / September / 22, National}, // the equinox itself, no day between
        // May 4 under the 1985 wording: a citizens' holiday unless it is a
        // Sunday or already the substitute for a Sunday May 3.
        {1985y / May / 4, None}, // before the amendment
        {1986y / May / 4, None}, // a Sunday
        {1987y / May / 4, Substitute},
        {1988y / May / 4, Citizens},
        {1992y / May / 4, Substitute},
        {1997y / May / 4, None}, // a Sunday
        {2006y / May / 4, Citizens},
        {2007y / May / 4, National}, // みどりの日
        // Substitute holidays began on 1973-04-12.
        {1973y / February / 12, None}, // after Sunday 建国記念の日, too early
        {1973y / April / 30, Substitute},
        {1973y / September / 24, Substitute},
        // The Tokyo Games: 2020 and 2021 moved three holidays.
        {2020y / July / 20, None},
        {2020y / July / 23, National},
        {2020y / July / 24, National},
        {2020y / August / 10, National},
        {2020y / August / 11, None},
        {2020y / October / 12, None},
        {2021y / July / 19, None},
        {2021y / July / 22, National},
        {2021y / July / 23, National},
        {2021y / August / 8, National},
        {2021y / August / 9, Substitute},
        {2021y / August / 11, None},
        {2021y / October / 11, None},
        {2022y / July / 18, National},
        {2022y / October / 10, National},
        // The act began on 1948-07-20; nothing before it or after 2099.
        {1947y / January / 1, None},
        {1948y / May / 3, None},
        {1948y / September / 23, National},
        {2099y / November / 23, National},
        {2100y / January / 1, None},
        {2100y / March / 20, None},
        {1900y / January / 1, None},
        // Not a date.
        {2026y / February / 30, None},
        {2026y / month{13} / 1, None},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kindName(JapaneseHolidayKind(c.date)), std::string(kindName(c.kind))) << text(c.date);
}

TEST(JapaneseHolidays, monthBitsMarkTheDaysOfTheMonth)
{
    const auto bits = [](std::initializer_list<unsigned> days) {
        std::uint32_t b = 0;
        for (unsigned d : days)
            b |= std::uint32_t(1) << d;
        return b;
    };
    EXPECT_EQ(JapaneseHolidaysOfMonth(2026y / May), bits({3, 4, 5, 6}));
    EXPECT_EQ(JapaneseHolidaysOfMonth(2019y / April), bits({29, 30}));
    EXPECT_EQ(JapaneseHolidaysOfMonth(2019y / May), bits({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(JapaneseHolidaysOfMonth(2020y / October), 0u);
    EXPECT_EQ(JapaneseHolidaysOfMonth(2026y / June), 0u);
    for (int y : {1900, 1947, 2100, 2150})
        for (unsigned m = 1; m <= 12; ++m)
            EXPECT_EQ(JapaneseHolidaysOfMonth(year{y} / month{m}), 0u) << y << "-" << m;
    EXPECT_EQ(JapaneseHolidaysOfMonth(2026y / month{0}), 0u);
    EXPECT_EQ(JapaneseHolidaysOfMonth(2026y / month{13}), 0u);
}
