#include "canvas/calendar_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>

#include <cmath>

#ifdef KOYOMIRA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace koyomira {

QStringList CalendarFont::candidateFamilies()
{
    return {
        QStringLiteral("ＭＳ ゴシック"),
        QStringLiteral("MS Gothic"),
        QStringLiteral("IPAGothic"),
        QStringLiteral("IPAゴシック"),
        QStringLiteral("IPAexGothic"),
        QStringLiteral("TakaoGothic"),
        QStringLiteral("VL Gothic"),
        QStringLiteral("Noto Sans Mono CJK JP"),
        QStringLiteral("Source Han Code JP"),
        QStringLiteral("Osaka−等幅"),
        QStringLiteral("Osaka-Mono"),
        QStringLiteral("BIZ UDGothic"),
    };
}

int CalendarFont::pixelSizeForPoints(int points)
{
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

// Everything that decides the glyphs' pixels is set here rather than taken
// from the desktop: a pixel size (so neither the logical DPI nor the device
// pixel ratio scales it), no anti-aliasing, and light hinting. Without a
// hinting preference Qt takes the hint style from fontconfig (full for a
// user who asks for it) or, with high-DPI scaling active (QT_SCALE_FACTOR,
// QT_FONT_DPI), drops hinting altogether. Light hinting is what Debian's
// default fontconfig gives, so the pictures stay as they were.
static QFont makeFont(const QString &family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(
        QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias | QFont::PreferMatch));
    font.setHintingPreference(QFont::PreferVerticalHinting);
    font.setKerning(false);
    return font;
}

// One fontconfig setting reaches Qt's glyphs whatever the font asks for:
// "autohint", which swaps the face's own hints for FreeType's auto-hinter.
// A rule added after the user's own files, for the calendar's faces only,
// turns it off again in this process. Nothing on systems without
// fontconfig, whose font engines read no such settings.
static void pinRenderingOf(const QStringList &families)
{
#ifdef KOYOMIRA_HAVE_FONTCONFIG
    QString rules
        = QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>");
    for (const QString &family : families)
        rules += u"<match target=\"font\"><test name=\"family\"><string>" + family.toHtmlEscaped()
            + u"</string></test><edit name=\"autohint\" mode=\"assign\"><bool>false</bool></edit></match>";
    rules += u"</fontconfig>";
    const QByteArray xml = rules.toUtf8();
    if (FcConfig *config = FcConfigGetCurrent())
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(xml.constData()), FcFalse);
#else
    Q_UNUSED(families);
#endif
}

bool CalendarFont::isDualWidth(const QFont &font)
{
    const QFontMetrics metrics(font);
    const int half = metrics.horizontalAdvance(QChar(u'0'));
    return half > 0 && metrics.horizontalAdvance(QChar(u'日')) == 2 * half
        && metrics.horizontalAdvance(QChar(u'・')) == 2 * half;
}

QString CalendarFont::family()
{
    // Chosen once, at the grid's size: the dates grid is the only text with
    // full-width characters, and one face keeps the whole picture alike.
    static const QString chosen = [] {
        const QStringList candidates = candidateFamilies();
        pinRenderingOf(candidates); // before any of them is loaded
        const int gridPixels = pixelSizeForPoints(kGridPoints);
        QString firstInstalled;
        for (const QString &candidate : candidates) {
            if (!QFontDatabase::hasFamily(candidate))
                continue;
            if (isDualWidth(makeFont(candidate, gridPixels)))
                return candidate;
            if (firstInstalled.isEmpty())
                firstInstalled = candidate; // installed but not dual-width: better than nothing
        }
        if (!firstInstalled.isEmpty())
            return firstInstalled;
        const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        pinRenderingOf({fixed});
        return fixed;
    }();
    return chosen;
}

QFont CalendarFont::forPoints(int points)
{
    static QHash<int, QFont> cache;
    const int pixelSize = pixelSizeForPoints(points);
    auto found = cache.constFind(pixelSize);
    if (found == cache.constEnd())
        found = cache.insert(pixelSize, makeFont(family(), pixelSize));
    return *found;
}

} // namespace koyomira
