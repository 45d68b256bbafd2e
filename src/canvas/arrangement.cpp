#include "canvas/arrangement.h"

#include "canvas/element_ink.h"
#include "canvas/lock_screen.h"

#include <QRectF>

#include <array>

#include <algorithm>
#include <cmath>

namespace koyomira {

namespace {

int rounded(double value)
{
    return static_cast<int>(std::lround(std::clamp(value, -1e9, 1e9)));
}

// The arrangement scaled with the calendar about the centre of what the
// shown elements cover, then moved as one to lie on the canvas where it
// fits. Hidden elements keep their positions.
LayerTable rescaled(
    CanvasSurface &canvas, const LayerTable &placed, const CalendarOptions &before, const CalendarOptions &to)
{
    const double factor = double(to.scale.value()) / before.scale.value();
    std::array<QRectF, kLayerCount> oldInk;
    std::array<QRect, kLayerCount> newReach;
    QRectF covered;
    for (int layer = 0; layer < kLayerCount; ++layer) {
        if (placed[layer].Hide == 1)
            continue;
        const auto i = static_cast<size_t>(layer);
        oldInk[i] = QRectF(LayerInkReach(canvas, layer, before)).translated(placed[layer].X, placed[layer].Y);
        newReach[i] = LayerInkReach(canvas, layer, to);
        covered |= oldInk[i];
    }
    LayerTable layers = placed;
    if (covered.isEmpty())
        return layers;
    const QPointF centre = covered.center();
    QRect moved;
    for (int layer = 0; layer < kLayerCount; ++layer) {
        if (placed[layer].Hide == 1)
            continue;
        const auto i = static_cast<size_t>(layer);
        const QPointF at = centre + (oldInk[i].center() - centre) * factor;
        const QRectF reach(newReach[i]);
        layers[layer].X = rounded(at.x() - reach.center().x());
        layers[layer].Y = rounded(at.y() - reach.center().y());
        moved |= newReach[i].translated(layers[layer].X, layers[layer].Y);
    }
    // Onto the canvas as a whole, where it fits.
    auto shift = [](int low, int high, int size) {
        if (high - low + 1 > size)
            return 0;
        return low < 0 ? -low : high > size - 1 ? size - 1 - high : 0;
    };
    const int dx = shift(moved.left(), moved.right(), canvas.width());
    const int dy = shift(moved.top(), moved.bottom(), canvas.height());
    for (int layer = 0; layer < kLayerCount; ++layer) {
        if (placed[layer].Hide == 1)
            continue;
        layers[layer].X += dx;
        layers[layer].Y += dy;
    }
    return layers;
}

} // namespace

void KeptArrangement::place(const LayerTable &layers, const CalendarOptions &placedWith)
{
    placed_ = layers;
    placedWith_ = placedWith;
}

LayerTable KeptArrangement::fit(CanvasSurface &canvas, const CalendarOptions &options) const
{
    if (options.scale == placedWith_.scale && options.monthSize == placedWith_.monthSize) {
        LayerTable layers = placed_;
        HoldLayersInPicture(layers, canvas, options);
        return layers;
    }
    // Positions made here, not placed: each goes wholly inside its range.
    LayerTable layers = rescaled(canvas, placed_, placedWith_, options);
    for (int layer = 0; layer < kLayerCount; ++layer) {
        const LayerRange range = RangeForLayer(canvas, layer, options);
        LayerRec &rec = layers[layer];
        rec.X = std::clamp(rec.X, range.minX, range.maxX);
        rec.Y = std::clamp(rec.Y, range.minY, range.maxY);
    }
    return layers;
}

Arranged ArrangeForPicture(CanvasSurface &canvas, const LayerTable &layers, const CalendarOptions &options)
{
    const int width = canvas.width();
    const int height = canvas.height();
    CalendarOptions arranged = options;
    for (int n = Scale::kMax; n >= Scale::kMin; --n) {
        arranged.scale = Scale::of(n).value();
        if (LayerInkReach(canvas, DatesLayer, arranged).width() * 5 <= width * 4)
            break;
    }
    const int s = arranged.scale.value();
    Arranged result{layers, arranged.scale};
    auto shown = [&](int layer) { return layers[layer].Hide != 1; };
    std::array<QRect, kLayerCount> reach;
    for (int layer = 0; layer < kLayerCount; ++layer)
        reach[static_cast<size_t>(layer)] = LayerInkReach(canvas, layer, arranged);
    const QRect &grid = reach[DatesLayer];

    // The labels' line: month, a gap, year, their ink's feet on one line.
    const int labelGap = 6 * s;
    int lineWidth = 0;
    int lineHeight = 0;
    for (int layer : {MonthLayer, YearLayer}) {
        if (!shown(layer))
            continue;
        lineWidth += (lineWidth > 0 ? labelGap : 0) + reach[static_cast<size_t>(layer)].width();
        lineHeight = std::max(lineHeight, reach[static_cast<size_t>(layer)].height());
    }
    const int lineGap = lineHeight > 0 && shown(DatesLayer) ? 3 * s : 0;
    const int blockHeight = lineHeight + lineGap + (shown(DatesLayer) ? grid.height() : 0);

    // The middle of the lower half, above the shortcuts at the foot.
    int foot = height;
    for (const LockScreenZone &zone : LockScreenGuideFor(QSize(width, height)).zones)
        if (zone.kind == LockScreenZone::Shortcut || zone.kind == LockScreenZone::GestureBar)
            foot = std::min(foot, zone.area.top());
    const int ceiling = height / 2;
    int top = ceiling + (foot - ceiling - blockHeight) / 2;
    top = std::max(0, std::min(top, height - blockHeight));

    int x = (width - lineWidth) / 2;
    for (int layer : {MonthLayer, YearLayer}) {
        if (!shown(layer))
            continue;
        const QRect &ink = reach[static_cast<size_t>(layer)];
        result.layers[layer].X = x - ink.left();
        result.layers[layer].Y = top + lineHeight - ink.height() - ink.top();
        x += ink.width() + labelGap;
    }
    if (shown(DatesLayer)) {
        result.layers[DatesLayer].X = (width - grid.width()) / 2 - grid.left();
        result.layers[DatesLayer].Y = top + lineHeight + lineGap - grid.top();
    }
    for (int layer = 0; layer < kLayerCount; ++layer) {
        if (!shown(layer))
            continue;
        const LayerRange range = RangeForLayer(canvas, layer, arranged);
        LayerRec &rec = result.layers[layer];
        rec.X = std::clamp(rec.X, range.minX, range.maxX);
        rec.Y = std::clamp(rec.Y, range.minY, range.maxY);
    }
    return result;
}

bool HoldLayersInPicture(LayerTable &layers, CanvasSurface &canvas, const CalendarOptions &options)
{
    bool moved = false;
    for (int layer = 0; layer < kLayerCount; ++layer)
        moved = ClampLayerToCanvas(layers[layer], RangeForLayer(canvas, layer, options)) || moved;
    return moved;
}

} // namespace koyomira
