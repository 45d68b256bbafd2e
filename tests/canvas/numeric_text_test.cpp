#include "canvas/numeric_text.h"

#include <QString>

#include <gtest/gtest.h>

using namespace koyomira;
using namespace std::chrono;

TEST(NumericValue, readsTheNumberAtTheStart)
{
    struct Case {
        const char16_t *text;
        qint64 value;
    };
    const Case cases[] = {
        {u"", 0}, {u"120", 120}, {u"  42", 42}, {u"\t7", 7}, {u"120×160", 120}, {u"abc", 0}, {u"a120", 0},
        {u"-5", -5}, {u"+9", 9}, {u"- 5", 0}, {u"12.9", 12}, {u"007", 7}, {u"99999", 99999},
        {u"99999999999999999999999", kNumericLimit}, {u"-99999999999999999999999", -kNumericLimit},
        {u"１２", 0}, // full-width digits are not a number
    };
    for (const Case &c : cases)
        EXPECT_EQ(NumericValue(QStringView(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}

TEST(DateFromYearText, readsYearMonthFirst)
{
    struct Case {
        const char16_t *text;
        int month;
        int year; // 0: no date
    };
    const Case cases[] = {
        {u"2002", 5, 2002},
        {u"2002", 12, 2002},
        {u"1", 1, 1},
        {u"50", 1, 50},
        {u"999", 1, 999},
        {u"9999", 12, 9999},
        {u" 2002 ", 5, 2002},
        {u"02002", 5, 2002},
        {u"", 5, 0},
        {u"0", 5, 0},
        {u"0000", 5, 0},
        {u"10000", 5, 0},
        {u"2002a", 5, 0},
        {u"abc", 5, 0},
        {u"-2002", 5, 0},
        {u"20 02", 5, 0},
        {u"99999999999999", 5, 0},
        {u"2002", 0, 0},
        {u"2002", 13, 0},
    };
    for (const Case &c : cases) {
        const auto date = DateFromYearText(QStringView(c.text), c.month);
        const std::string label = QString::fromUtf16(c.text).toStdString() + "/" + std::to_string(c.month);
        if (c.year == 0) {
            EXPECT_FALSE(date.has_value()) << label;
        } else {
            ASSERT_TRUE(date.has_value()) << label;
            EXPECT_EQ(*date, (year_month_day{year(c.year), month(unsigned(c.month)), day(1)})) << label;
        }
    }
}
