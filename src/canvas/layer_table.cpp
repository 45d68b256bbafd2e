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

Extent LayerExtent(int layer)
{
    static constexpr std::array<Extent, kLayerCount> extents{{{81, 42}, {21, 8}, {45, 11}}};
    checkLayer(layer);
    return extents[static_cast<size_t>(layer)];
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

LayerRange RangeForLayer(int layer, int canvasWidth, int canvasHeight)
{
    const Extent extent = LayerExtent(layer);
    return {std::max(0, canvasWidth - extent.width), std::max(0, canvasHeight - extent.height)};
}

bool ClampLayerToCanvas(LayerRec &rec, int layer, int canvasWidth, int canvasHeight)
{
    const LayerRange range = RangeForLayer(layer, canvasWidth, canvasHeight);
    bool changed = false;
    if (std::clamp<std::int32_t>(rec.X, 0, kScrollCeiling) > range.maxX) {
        rec.X = range.maxX;
        changed = true;
    }
    if (std::clamp<std::int32_t>(rec.Y, 0, kScrollCeiling) > range.maxY) {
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

    for (int layer = 0; layer < kLayerCount; ++layer)
        DrawBacking(canvas, state.Layers, layer);

    // Each element: a grey shadow one pixel to the right, then its colours,
    // each pass three times over the same pixels.
    for (int layer = 0; layer < kLayerCount; ++layer) {
        for (int offset : {1, 0}) {
            for (int pass = 0; pass < 3; ++pass)
                DrawLayerText(canvas, offset, layer, state);
        }
    }
}

} // namespace koyomira
