#pragma once

#include "canvas/canvas_surface.h"
#include "canvas/layer_table.h"

#include <QString>

#include <chrono>

namespace koyomira {

// Draws one element's text with its origin at (X + offset, Y), at the
// state's scale. Offset 0 is the main pass in the element's colours; any
// other offset draws everything in shadow grey. A hidden layer draws
// nothing. With the holidays option, the days of the month that are
// national holidays take the Sunday colour in the main pass.
void DrawLayerText(CanvasSurface &canvas, int offset, int layer, const CalendarState &state);

// Draws the light box under one element: merge-pen-not grey over the
// element's extent at the scale, both corners included. Nothing for a
// hidden layer or one without backing.
void DrawBacking(CanvasSurface &canvas, const LayerTable &layers, int layer, Scale scale = {});

// Calendar facts used by the dates grid.
int DaysInMonth(std::chrono::year_month_day date);
int FirstWeekday(std::chrono::year_month_day date); // Sunday = 1 .. Saturday = 7

// The labels, as drawn: " 05 " and "-2002-".
QString MonthLabelText(std::chrono::year_month_day date);
QString YearLabelText(std::chrono::year_month_day date);

} // namespace koyomira
