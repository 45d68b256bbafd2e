#include "canvas/layer_table.h"

#include "canvas/numeric_text.h"
#include "canvas/painters.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace koyomira {

namespace {

void checkLayer(int layer)
{
    if (layer < 0 || layer >= kLayerCount)
        throw std::out_of_range("layer index outside 0..2");
}

int canvasSide(qint64 value)
{
    if (value < 0)
        throw CanvasError("negative canvas size");
    if (value > CanvasSurface::kMaxSide)
        throw CanvasError("canvas size too large");
    return static_cast<int>(value);
}

void sizeCanvas(CanvasSurface &canvas, const RedrawInputs &inputs)
{
    const int height = canvasSide(NumericValue(inputs.heightText));
    const int width = canvasSide(NumericValue(inputs.widthText));
    canvas.setSize(width, height);
}

} // namespace

int ValidScale(int scale)
{
    return std::clamp(scale, kMinScale, kMaxScale);
}

Extent LayerExtent(int layer, int scale)
{
    static constexpr std::array<Extent, kLayerCount> extents{{{81, 42}, {21, 8}, {45, 11}}};
    checkLayer(layer);
    const Extent extent = extents[static_cast<size_t>(layer)];
    const int n = ValidScale(scale);
    return {extent.width * n, extent.height * n};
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

LayerRange RangeForLayer(int layer, int canvasWidth, int canvasHeight, int scale)
{
    const Extent extent = LayerExtent(layer, scale);
    return {std::max(0, canvasWidth - extent.width), std::max(0, canvasHeight - extent.height)};
}

int ShownPosition(std::int32_t position, int maximum)
{
    // One past the maximum at least, so that a position beyond a range of
    // more than 999 shows as above it and is pulled in.
    return std::clamp<std::int32_t>(position, 0, std::max(kScrollCeiling, maximum + 1));
}

bool ClampLayerToCanvas(LayerRec &rec, int layer, int canvasWidth, int canvasHeight, int scale)
{
    const LayerRange range = RangeForLayer(layer, canvasWidth, canvasHeight, scale);
    bool changed = false;
    if (ShownPosition(rec.X, range.maxX) > range.maxX) {
        rec.X = range.maxX;
        changed = true;
    }
    if (ShownPosition(rec.Y, range.maxY) > range.maxY) {
        rec.Y = range.maxY;
        changed = true;
    }
    return changed;
}

void ApplyCanvasSize(CanvasSurface &canvas, CalendarState &state, const RedrawInputs &inputs)
{
    sizeCanvas(canvas, inputs);
    if (state.RefreshLayerControls)
        state.RefreshLayerControls();
}

void LoadBackground(CanvasSurface &canvas, const CalendarState &state)
{
    try {
        canvas.setBackground(state.BackgroundPath);
    } catch (const CanvasError &) {
        // A picture that cannot be loaded is simply not shown.
    }
}

void Redraw(CanvasSurface &canvas, CalendarState &state, const RedrawInputs &inputs)
{
    canvas.clear();

    // The refresh holds the selected layer inside the canvas, so the canvas
    // takes its new size before it: held against the previous size, an
    // arrangement loaded for a larger picture would lose its place. A size
    // the canvas cannot take still fails after the refresh.
    std::optional<CanvasError> sizeError;
    try {
        sizeCanvas(canvas, inputs);
    } catch (const CanvasError &error) {
        sizeError = error;
    }
    if (state.RefreshLayerControls)
        state.RefreshLayerControls();
    if (sizeError)
        throw *sizeError;
    ApplyCanvasSize(canvas, state, inputs);

    const auto date = DateFromYearText(inputs.yearText, inputs.monthIndex + 1);
    if (!date)
        throw CanvasError("the year and month make no date");
    state.CalendarDate = *date;

    LoadBackground(canvas, state);

    const int scale = ValidScale(state.Options.scale);
    for (int layer = 0; layer < kLayerCount; ++layer)
        DrawBacking(canvas, state.Layers, layer, scale);

    // Each element: a grey shadow one pixel (one pixel of the scale) to the
    // right, then its colours, each pass three times over the same pixels.
    for (int layer = 0; layer < kLayerCount; ++layer) {
        for (int offset : {scale, 0}) {
            for (int pass = 0; pass < 3; ++pass)
                DrawLayerText(canvas, offset, layer, state);
        }
    }
}

} // namespace koyomira
