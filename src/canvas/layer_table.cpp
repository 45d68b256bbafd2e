#include "canvas/layer_table.h"

#include <algorithm>
#include <stdexcept>

namespace koyomira {

namespace {

void checkLayer(int layer)
{
    if (layer < 0 || layer >= kLayerCount)
        throw std::out_of_range("layer index outside 0..2");
}

} // namespace

namespace {

Extent extentAt(int layer, int n)
{
    static constexpr std::array<Extent, kLayerCount> extents{{{81, 42}, {21, 8}, {45, 11}}};
    checkLayer(layer);
    const Extent extent = extents[static_cast<size_t>(layer)];
    return {extent.width * n, extent.height * n};
}

} // namespace

Extent LayerExtent(int layer, Scale scale)
{
    return extentAt(layer, scale.value());
}

int ElementScale(int layer, const CalendarOptions &options)
{
    return options.scale.value() * (layer == MonthLayer ? options.monthSize : 1);
}

Extent ElementExtent(int layer, const CalendarOptions &options)
{
    return extentAt(layer, ElementScale(layer, options));
}

LayerRec &LayerTable::operator[](int layer)
{
    checkLayer(layer);
    return layers_[static_cast<size_t>(layer)];
}

const LayerRec &LayerTable::operator[](int layer) const
{
    checkLayer(layer);
    return layers_[static_cast<size_t>(layer)];
}

LayerRange RangeForLayer(int layer, int canvasWidth, int canvasHeight, Scale scale)
{
    const Extent extent = LayerExtent(layer, scale);
    return {0, 0, std::max(0, canvasWidth - extent.width), std::max(0, canvasHeight - extent.height)};
}

int ShownPosition(std::int32_t position, int maximum, int minimum)
{
    // One past the maximum at least, so that a position beyond a range of
    // more than 999 shows as above it and is pulled in.
    return std::clamp<std::int32_t>(position, minimum, std::max({kScrollCeiling, maximum + 1, minimum}));
}

bool ClampLayerToCanvas(LayerRec &rec, const LayerRange &range)
{
    bool changed = false;
    if (ShownPosition(rec.X, range.maxX, range.minX) > range.maxX) {
        rec.X = range.maxX;
        changed = true;
    }
    if (ShownPosition(rec.Y, range.maxY, range.minY) > range.maxY) {
        rec.Y = range.maxY;
        changed = true;
    }
    return changed;
}

bool ClampLayerToCanvas(LayerRec &rec, int layer, int canvasWidth, int canvasHeight, Scale scale)
{
    return ClampLayerToCanvas(rec, RangeForLayer(layer, canvasWidth, canvasHeight, scale));
}

} // namespace koyomira
