#include "render/message_text.h"

namespace koyomira {

namespace {

bool mustEscape(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString hexEscape(const char *prefix, char32_t c, int digits)
{
    return QLatin1StringView(prefix) + QString::number(uint(c), 16).toUpper().rightJustified(digits, u'0');
}

QString escaped(char32_t c)
{
    switch (c) {
    case U'\n':
        return QStringLiteral("\\n");
    case U'\t':
        return QStringLiteral("\\t");
    case U'\r':
        return QStringLiteral("\\r");
    case U'\\':
        return QStringLiteral("\\\\");
    case U'\'':
        return QStringLiteral("\\'");
    default:
        break;
    }
    if (c < 0x80)
        return hexEscape("\\x", c, 2);
    if (c <= 0xFFFF)
        return hexEscape("\\u", c, 4);
    return hexEscape("\\U", c, 8);
}

} // namespace

QString Quoted(QStringView value)
{
    QString out(1, u'\'');
    qsizetype shown = 0; // characters of the escaped form so far
    for (qsizetype i = 0; i < value.size();) {
        char32_t c = value[i].unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(value[i], value[i + 1]);
            units = 2;
        }
        const bool escape = c == U'\\' || c == U'\'' || mustEscape(c);
        const QString part = escape ? escaped(c) : value.sliced(i, units).toString();
        const qsizetype length = escape ? part.size() : 1;
        if (shown + length > kQuotedValueMaxChars) {
            out += u'…';
            break;
        }
        out += part;
        shown += length;
        i += units;
    }
    out += u'\'';
    return out;
}

} // namespace koyomira
