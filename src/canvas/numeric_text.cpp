#include "canvas/numeric_text.h"

namespace koyomira {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

qint64 NumericValue(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value >= kNumericLimit) {
            value = kNumericLimit;
            break;
        }
    }
    return negative ? -value : value;
}

std::optional<std::chrono::year_month_day> DateFromYearText(QStringView yearText, int month)
{
    const QStringView trimmed = yearText.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 9 || month < 1 || month > 12)
        return std::nullopt;
    int year = 0;
    for (QChar c : trimmed) {
        if (!isDigit(c))
            return std::nullopt;
        year = year * 10 + (c.unicode() - u'0');
    }
    if (year < 1 || year > 9999)
        return std::nullopt;
    const std::chrono::year_month_day date{
        std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)), std::chrono::day(1)};
    return date;
}

} // namespace koyomira
