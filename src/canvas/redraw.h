#pragma once

// Drawing the whole picture: the one operation every change to what the
// picture shows ends in. Nothing is drawn incrementally; the canvas is
// cleared and rebuilt from the state and the window's inputs.

#include "canvas/canvas_surface.h"
#include "canvas/layer_table.h"

#include <QString>

namespace koyomira {

// What the window's controls hold; read afresh for every redraw. The
// selected layer is the window's own business: it holds that layer inside
// the canvas through CalendarState::RefreshLayerControls.
struct RedrawInputs {
    QString yearText;
    int monthIndex = 0; // 0 = January
    QString heightText;
    QString widthText;
};

// Clears the canvas and draws the whole picture from the state and inputs.
// Throws CanvasError for a size the canvas cannot take or a year and month
// that make no date; the canvas is then left cleared.
void Redraw(CanvasSurface &canvas, CalendarState &state, const RedrawInputs &inputs);

// Sizes the canvas from the size texts, then refreshes the layer controls.
void ApplyCanvasSize(CanvasSurface &canvas, CalendarState &state, const RedrawInputs &inputs);

// Sets the background from BackgroundPath, placed as the options say; a
// picture that cannot be loaded is ignored and the previous background
// stays.
void LoadBackground(CanvasSurface &canvas, const CalendarState &state);

} // namespace koyomira
