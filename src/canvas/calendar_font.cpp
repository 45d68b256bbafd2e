#include "canvas/calendar_font.h"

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

static QFont makeFont(const QString &family, int pixelSize, bool antialias = false)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::StyleStrategy((antialias ? QFont::PreferAntialias : QFont::NoAntialias)
        | QFont::NoSubpixelAntialias | QFont::PreferMatch));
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
        const int gridPixels = pixelSizeForPoints(kGridPoints);
        QString firstInstalled;
        for (const QString &candidate : candidateFamilies()) {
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

QFont CalendarFont::forPixels(int pixelSize, bool antialias)
{
    static QHash<int, QFont> cache;
    const int key = pixelSize * 2 + int(antialias);
    auto found = cache.constFind(key);
    if (found == cache.constEnd())
        found = cache.insert(key, makeFont(family(), pixelSize, antialias));
    return *found;
}

} // namespace koyomira
