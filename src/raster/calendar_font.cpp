#include "raster/calendar_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>

#include <cmath>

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
// pixel ratio scales it), anti-aliasing off unless asked for, and light
// hinting. Without a hinting preference Qt takes the hint style from
// fontconfig (full for a user who asks for it) or, with high-DPI scaling
// active (QT_SCALE_FACTOR, QT_FONT_DPI), drops hinting altogether. Light
// hinting is what Debian's default fontconfig gives, so the pictures stay as
// they were. One fontconfig setting still reaches the glyphs: "autohint",
// which Qt reads for every face whatever the font asks.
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
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return chosen;
}

QFont CalendarFont::forPoints(int points)
{
    return forPixels(pixelSizeForPoints(points));
}

QFont CalendarFont::forPixels(int pixelSize)
{
    static QHash<int, QFont> cache;
    auto found = cache.constFind(pixelSize);
    if (found == cache.constEnd())
        found = cache.insert(pixelSize, makeFont(family(), pixelSize));
    return *found;
}

} // namespace koyomira
