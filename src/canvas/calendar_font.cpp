#include "canvas/calendar_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>

#include <cmath>
#include <optional>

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

static QFont makeFont(const QString &family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias
                                               | QFont::PreferMatch));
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

QFont CalendarFont::forPoints(int points)
{
    static QHash<int, QFont> cache;
    const int pixelSize = pixelSizeForPoints(points);
    if (const auto found = cache.constFind(pixelSize); found != cache.constEnd())
        return *found;

    std::optional<QFont> firstInstalled;
    std::optional<QFont> chosen;
    for (const QString &family : candidateFamilies()) {
        if (!QFontDatabase::hasFamily(family))
            continue;
        QFont font = makeFont(family, pixelSize);
        if (isDualWidth(font)) {
            chosen = std::move(font);
            break;
        }
        if (!firstInstalled)
            firstInstalled = std::move(font); // installed, not dual-width: better than nothing
    }
    if (!chosen)
        chosen = firstInstalled;
    if (!chosen) {
        chosen = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        chosen->setPixelSize(pixelSize);
        chosen->setStyleStrategy(QFont::NoAntialias);
    }
    cache.insert(pixelSize, *chosen);
    return *chosen;
}

} // namespace koyomira
