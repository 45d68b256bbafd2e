// Values from outside the program as messages show them.

#include "render/message_text.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace koyomira;

namespace {

QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

TEST(Quoted, escapesWhatCouldChangeTheTerminalOrTheLine)
{
    const struct {
        QString value;
        QString shown;
    } cases[] = {
        {s(u"2027"), s(u"'2027'")},
        {QString(), s(u"''")},
        {s(u"/home/ユーザー/壁紙 1.jpg"), s(u"'/home/ユーザー/壁紙 1.jpg'")},
        {s(u"\U0001F338.png"), s(u"'\U0001F338.png'")}, // a pair is one character
        {s(u"20\nkoyomira-render: forged"), s(u"'20\\nkoyomira-render: forged'")},
        {s(u"a\r\tb"), s(u"'a\\r\\tb'")},
        {s(u"\x1b[31mred\x1b[0m"), s(u"'\\x1B[31mred\\x1B[0m'")},
        {s(u"\u009b2J"), s(u"'\\u009B2J'")}, // the one-character CSI
        {s(u"\x07\x7f"), s(u"'\\x07\\x7F'")},
        {s(u"abc\u202Egpj.exe"), s(u"'abc\\u202Egpj.exe'")}, // right-to-left override
        {s(u"\u2066x\u2069\u200F"), s(u"'\\u2066x\\u2069\\u200F'")},
        {s(u"a\u2028b\u2029c"), s(u"'a\\u2028b\\u2029c'")},
        {s(u"zero\uFEFF\u200Bwidth"), s(u"'zero\\uFEFF\\u200Bwidth'")},
        {s(u"\U000E0041tag"), s(u"'\\U000E0041tag'")},
        {s(u"C:\\壁紙\\a.bmp"), s(u"'C:\\\\壁紙\\\\a.bmp'")},
        {s(u"it's"), s(u"'it\\'s'")},
        {QString(QChar(0xD800)) + u'x', s(u"'\\uD800x'")}, // unpaired surrogates
        {u'x' + QString(QChar(0xDC00)), s(u"'x\\uDC00'")},
        {u'x' + QString(QChar(0xD83C)), s(u"'x\\uD83C'")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Quoted(c.value), c.shown) << c.value.toStdString();
}

TEST(Quoted, cutsLongValuesAtWholeCharactersWithAnEllipsis)
{
    const QString eighty(kQuotedValueMaxChars, u'x');
    EXPECT_EQ(Quoted(eighty), u'\'' + eighty + u'\'');
    EXPECT_EQ(Quoted(QString(eighty + u'y')), u'\'' + eighty + s(u"…'"));
    EXPECT_EQ(Quoted(QString(65536, u'9')), u'\'' + QString(kQuotedValueMaxChars, u'9') + s(u"…'"));

    // An escape is not split, and counts as the characters it shows.
    const QString seventyEight(kQuotedValueMaxChars - 2, u'x');
    EXPECT_EQ(Quoted(QString(seventyEight + u'\n')), u'\'' + seventyEight + s(u"\\n'"));
    EXPECT_EQ(Quoted(QString(seventyEight + u'\n' + u'z')), u'\'' + seventyEight + s(u"\\n…'"));
    EXPECT_EQ(Quoted(QString(seventyEight + s(u"\x1b"))), u'\'' + seventyEight + s(u"…'"));
    // Nor is a surrogate pair.
    QString pairs;
    for (int i = 0; i < 100; ++i)
        pairs += s(u"\U0001F338");
    EXPECT_EQ(Quoted(pairs), u'\'' + pairs.left(2 * kQuotedValueMaxChars) + s(u"…'"));
}

} // namespace
