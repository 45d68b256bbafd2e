#pragma once

// Where each element's ink falls: the pixels its text sets in both passes,
// measured through the canvas's own faces. The backings, the automatic
// colours and, scaled up, the positions offered all follow the ink.

#include "canvas/canvas_surface.h"
#include "canvas/layer_table.h"

#include <QRect>

namespace koyomira {

// How far right an element's shadow lies: a pixel of its scale.
int ShadowOffset(int layer, const CalendarOptions &options);

// The box of the pixels an element's text sets, shadow included, at its
// place for the state's month (whether or not it is hidden), in canvas
// coordinates; nothing is drawn.
QRect ElementInk(CanvasSurface &canvas, int layer, const CalendarState &state);

// The box an element's ink can take for any month and year, relative to
// its position: the grid with six weeks, the month label of every month,
// the year label of every digit.
QRect LayerInkReach(CanvasSurface &canvas, int layer, const CalendarOptions &options);

// The positions offered for an element on the canvas. At the classic size
// (×1, and the month label at its own size 1) those of the element's area,
// from 0 to canvas size − extent. Larger, every position at which the whole
// ink (LayerInkReach) stays on the canvas, and none further; where the
// canvas is too small for the ink, only the position that puts the ink's
// left or top edge on the canvas's.
LayerRange RangeForLayer(CanvasSurface &canvas, int layer, const CalendarOptions &options);

} // namespace koyomira
