#include "settings/photo_options.h"

#include "canvas/numeric_text.h"

#include <algorithm>
#include <optional>

namespace koyomira {

namespace {

constexpr QLatin1StringView kPhotoKey("photo");
constexpr QLatin1StringView kZoomKey("zoom");
constexpr QLatin1StringView kPanKey("pan");
constexpr QLatin1StringView kMarginKey("margin");
constexpr QLatin1StringView kFill("fill");
constexpr QLatin1StringView kFit("fit");
constexpr QLatin1StringView kBlur("blur");

// A signed decimal within the range: an optional "-" and digits.
std::optional<int> signedDecimal(QStringView text, int min, int max)
{
    if (text.startsWith(u'-')) {
        const std::optional<int> magnitude = PlainDecimal(text.sliced(1), 0, -min);
        return magnitude ? std::optional<int>(-*magnitude) : std::nullopt;
    }
    return PlainDecimal(text, 0, max);
}

std::optional<QRgb> hexColour(QStringView text)
{
    if (text.size() != 6)
        return std::nullopt;
    QRgb value = 0;
    for (const QChar c : text) {
        const int digit = QStringView(&c, 1).toInt(nullptr, 16);
        if (!(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F'))
            return std::nullopt;
        value = value << 4 | QRgb(digit);
    }
    return 0xff000000u | value;
}

} // namespace

bool IsPhotoOptionKey(QStringView key)
{
    return key == kPhotoKey || key == kZoomKey || key == kPanKey || key == kMarginKey;
}

void ReadPhotoOption(QStringView key, QStringView value, PhotoPlacement &placement)
{
    if (key == kPhotoKey) {
        if (value == kFill)
            placement.fit = PhotoFit::Fill;
        else if (value == kFit)
            placement.fit = PhotoFit::Fit;
    } else if (key == kZoomKey) {
        placement.zoom = PlainDecimal(value, kMinPhotoZoom, kMaxPhotoZoom).value_or(placement.zoom);
    } else if (key == kPanKey) {
        const qsizetype comma = value.indexOf(u',');
        if (comma < 0)
            return;
        const auto x = signedDecimal(value.first(comma), -kPanUnits, kPanUnits);
        const auto y = signedDecimal(value.sliced(comma + 1), -kPanUnits, kPanUnits);
        if (x && y) {
            placement.panX = *x;
            placement.panY = *y;
        }
    } else if (key == kMarginKey) {
        if (value == kBlur) {
            placement.blurredMargins = true;
        } else if (const std::optional<QRgb> colour = hexColour(value)) {
            placement.blurredMargins = false;
            placement.marginColour = *colour;
        }
    }
}

QStringList PhotoOptionEntries(const PhotoPlacement &placement)
{
    const PhotoPlacement defaults;
    QStringList entries;
    if (placement.fit != defaults.fit)
        entries << kPhotoKey + u'=' + (placement.fit == PhotoFit::Fill ? kFill : kFit);
    if (ValidPhotoZoom(placement.zoom) != defaults.zoom)
        entries << kZoomKey + u'=' + QString::number(ValidPhotoZoom(placement.zoom));
    if (placement.panX != defaults.panX || placement.panY != defaults.panY) {
        auto pan = [](int v) { return QString::number(std::clamp(v, -kPanUnits, kPanUnits)); };
        entries << kPanKey + u'=' + pan(placement.panX) + u',' + pan(placement.panY);
    }
    if (placement.blurredMargins) {
        entries << kMarginKey + u'=' + kBlur;
    } else if ((placement.marginColour | 0xff000000u) != defaults.marginColour) {
        entries << kMarginKey + u'='
                + QStringLiteral("%1").arg(placement.marginColour & 0xffffffu, 6, 16, QLatin1Char('0'));
    }
    return entries;
}

} // namespace koyomira
