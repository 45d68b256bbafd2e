#include "canvas/redraw.h"

#include "canvas/element_ink.h"
#include "canvas/numeric_text.h"
#include "canvas/painters.h"

#include <array>
#include <optional>

namespace koyomira {

namespace {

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

void ApplyCanvasSize(CanvasSurface &canvas, CalendarState &state, const RedrawInputs &inputs)
{
    sizeCanvas(canvas, inputs);
    if (state.RefreshLayerControls)
        state.RefreshLayerControls();
}

void LoadBackground(CanvasSurface &canvas, const CalendarState &state)
{
    try {
        canvas.setBackground(state.BackgroundPath, state.Options.photo);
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
        DrawBacking(canvas, state, layer);

    // Each element: a shadow one pixel (one pixel of its scale) to the
    // right, then its colours, each pass three times over the same pixels.
    // The colours are chosen before any text is drawn, over the photo and
    // the backings alone.
    std::array<TextPalette, kLayerCount> palettes;
    for (int layer = 0; layer < kLayerCount; ++layer)
        palettes[static_cast<size_t>(layer)] = PaletteFor(canvas, layer, state);
    for (int layer = 0; layer < kLayerCount; ++layer) {
        for (int offset : {ShadowOffset(layer, state.Options), 0}) {
            for (int pass = 0; pass < 3; ++pass)
                DrawLayerText(canvas, offset, layer, state, palettes[static_cast<size_t>(layer)]);
        }
    }
}

} // namespace koyomira
