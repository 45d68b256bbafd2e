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

std::optional<int> PlainDecimal(QStringView text, int min, int max)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : trimmed) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > max)
            return std::nullopt;
    }
    if (value < min)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::chrono::year_month_day> DateFromYearText(QStringView yearText, int month)
{
    const std::optional<int> year = PlainDecimal(yearText, 1, 9999);
    if (!year || month < 1 || month > 12)
        return std::nullopt;
    return std::chrono::year_month_day{
        std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(month)), std::chrono::day(1)};
}

} // namespace koyomira
