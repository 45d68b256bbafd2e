// Any text's numeric value: within the limits, checked against a plain
// reading of the same rule, and unchanged by what follows the number.
#include "canvas/numeric_text.h"
#include "settings/cp932.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace koyomira;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Blanks, a sign, then digits; saturating at the limit.
qint64 plainValue(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    qint64 value = 0; // at most the limit, so ten times it still fits
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(value * 10 + (text[i].unicode() - u'0'), kNumericLimit);
    return negative ? -value : value;
}

void checkText(const QString &text)
{
    const qint64 value = NumericValue(text);
    check(value >= -kNumericLimit && value <= kNumericLimit);
    check(value == plainValue(text));
    check(NumericValue(QString(text + u'×')) == value);
    // Once anything but blanks is there, a number after a blank is no part
    // of the value.
    const bool onlyBlanks
        = std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
    if (!onlyBlanks)
        check(NumericValue(QString(text + u" 160")) == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkText(DecodeCp932(bytes));
    checkText(QString::fromLatin1(bytes));
    checkText(QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)));
    return 0;
}
