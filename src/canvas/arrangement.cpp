#include "canvas/arrangement.h"

#include "canvas/element_ink.h"

#include <QRectF>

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

bool HoldLayersInPicture(LayerTable &layers, CanvasSurface &canvas, const CalendarOptions &options)
{
    bool moved = false;
    for (int layer = 0; layer < kLayerCount; ++layer)
        moved = ClampLayerToCanvas(layers[layer], RangeForLayer(canvas, layer, options)) || moved;
    return moved;
}

} // namespace koyomira
