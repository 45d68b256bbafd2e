#include "settings/cp932.h"

#include "support/qt_printers.h"
#include "support/test_files.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace koyomira;
using koyomira::test::bytes;
using koyomira::test::hex;

// The rows where code page 932 differs from plain Shift_JIS or where the
// platform table needs help, each decoded and encoded both ways.
TEST(Cp932, mapsBytesAsWindowsDoes)
{
    struct Case {
        QByteArray bytes;
        const char16_t *text;
    };
    const Case cases[] = {
        {"\\", u"\\"}, // a backslash, so Windows paths survive
        {"~", u"~"}, {bytes({0x1A, 0x1C, 0x7F}), u"\x1A\x1C\x7F"},
        {bytes({0x41, 0x1A, 0x42, 0x7F, 0x1C}),
            u"A\x1A"
            u"B\x7F\x1C"},
        {bytes({0x81, 0x7E}), u"×"}, {bytes({0x81, 0x5F}), u"＼"}, {bytes({0x81, 0x60}), u"～"},
        {bytes({0x81, 0x61}), u"∥"}, {bytes({0x81, 0x7C}), u"－"},
        {bytes({0x81, 0x91, 0x81, 0x92, 0x81, 0xCA}), u"￠￡￢"}, {bytes({0x87, 0x40}), u"①"}, // NEC row 13
        {bytes({0xFA, 0x40}), u"ⅰ"}, // IBM extension
        {bytes({0xB1, 0xDF}), u"ｱﾟ"}, // half-width katakana
        {bytes({0x8B, 0x8C, 0x83, 0x50}), u"旧ケ"}, {bytes({0xF0, 0x40}), u"\uE000"}, // user-defined area
        {bytes({0x81, 0xFC, 0xFC, 0x40}), u"◯髜"}, // FC FC, the no-code mark, across two characters
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(DecodeCp932(c.bytes), text) << hex(c.bytes);
        bool exact = false;
        EXPECT_EQ(hex(EncodeCp932(text, &exact)), hex(c.bytes)) << text.toStdString();
        EXPECT_TRUE(exact) << text.toStdString();
    }
}

TEST(Cp932, undecodableBytesBecomeReplacementCharacters)
{
    struct Case {
        QByteArray bytes;
        const char16_t *text;
    };
    const Case cases[] = {
        {bytes({0x80}), u"\uFFFD"},
        {bytes({0x41, 0xA0, 0x42}), u"A\uFFFDB"},
        {bytes({0xFD, 0xFE, 0xFF}), u"\uFFFD\uFFFD\uFFFD"},
        {bytes({0x85, 0x40}), u"\uFFFD"}, // an empty row
        {bytes({0x41, 0x81}), u"A\uFFFD"}, // a lead byte at the end
        {bytes({0x81, 0x0D, 0x41}), u"\uFFFD\rA"}, // lead byte, then no trail byte
        {bytes({0x81, 0x7F, 0x41}),
            u"\uFFFD\x7F"
            u"A"}, // 0x7F is no trail byte
        {bytes({0x81, 0x1A}), u"\uFFFD\x1A"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeCp932(c.bytes), QString::fromUtf16(c.text)) << hex(c.bytes);
}

TEST(Cp932, textWithoutExactFormEncodesAsQuestionMarks)
{
    struct Case {
        const char16_t *text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {u"Café", "Caf?"},
        {u"a\U0001F338b", "a?b"}, // one code point, one "?"
        {u"\u00A5", "?"}, // the yen sign has no exact form
        {u"\u2016", "?"},
        {u"\uFFFD", "?"},
        {u"x\xD800y", "x?y"}, // a lone surrogate
        {u"é\x1A", bytes({0x3F, 0x1A})},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        bool exact = true;
        EXPECT_EQ(hex(EncodeCp932(text, &exact)), hex(c.bytes)) << text.toStdString();
        EXPECT_FALSE(exact);
        EXPECT_FALSE(IsCp932Exact(text));
        EXPECT_EQ(Cp932Form(text), QString::fromLatin1(c.bytes));
    }
}

// Every two-byte code that stands for a character decodes to text that
// encodes exactly, so a record read and written again reads the same.
TEST(Cp932, everyCharacterPairEncodesBackExactly)
{
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const QByteArray pair = bytes({lead, trail});
            const QString text = DecodeCp932(pair);
            ASSERT_FALSE(text.isEmpty()) << hex(pair);
            if (!text.contains(QChar::ReplacementCharacter)) {
                EXPECT_TRUE(IsCp932Exact(text)) << hex(pair);
            }
        }
    }
}

// Every character of the Basic Multilingual Plane, on its own and in a run
// that has to go character by character: "?" unless the platform table has
// a form that reads back as the same character, and that form otherwise.
TEST(Cp932, everyCharacterEncodesAsThePlatformTableHasItOrAsAQuestionMark)
{
    QStringEncoder table("windows-31j", QStringEncoder::Flag::Stateless);
    int exactForms = 0;
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        if (QChar::isSurrogate(c) || c == 0x1A || c == 0x1C || c == 0x7F)
            continue;
        const QString text{QChar(char16_t(c))};
        const QByteArray platform = table.encode(text);
        const bool hasForm = platform != QByteArray("\xFC\xFC") && DecodeCp932(platform) == text;
        const QByteArray expected = hasForm ? platform : QByteArray("?");
        exactForms += hasForm ? 1 : 0;
        bool exact = false;
        ASSERT_EQ(hex(EncodeCp932(text, &exact)), hex(expected)) << "U+" << std::hex << unsigned(c);
        ASSERT_EQ(exact, hasForm) << "U+" << std::hex << unsigned(c);
        // Beside a character without a form, the run goes the slow way.
        ASSERT_EQ(hex(EncodeCp932(QString(text + QStringLiteral("\U0001F600") + text))),
            hex(expected + "?" + expected))
            << "U+" << std::hex << unsigned(c);
    }
    EXPECT_GT(exactForms, 7000);
}
