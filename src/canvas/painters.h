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

// The same in the given colours: the shadow pass in the palette's shadow.
void DrawLayerText(
    CanvasSurface &canvas, int offset, int layer, const CalendarState &state, const TextPalette &palette);

// The colours an element's text takes: those of the options, or with
// TextColours::Automatic today's or the light ones, whichever contrasts
// more with the median of what the canvas holds under the element's ink.
TextPalette PaletteFor(CanvasSurface &canvas, int layer, const CalendarState &state);
// The colours of the options, today's for TextColours::Automatic.
TextPalette FixedPalette(const CalendarOptions &options);

// Draws the light box under one element: merge-pen-not grey over the
// element's extent at the scale, both corners included. Nothing for a
// hidden layer or one without backing.
void DrawBacking(CanvasSurface &canvas, const LayerTable &layers, int layer, Scale scale = {});

// The backing of one element as the options have it: at the classic size
// today's box as above; scaled up, the box reaches the element's whole ink
// as well; a panel covers the whole ink and a margin, rounded or not.
void DrawBacking(CanvasSurface &canvas, const CalendarState &state, int layer);

// Calendar facts used by the dates grid.
int DaysInMonth(std::chrono::year_month_day date);
int FirstWeekday(std::chrono::year_month_day date); // Sunday = 1 .. Saturday = 7
// The column of the 1st, 1..7, in weeks from Sunday or from Monday.
int FirstColumn(std::chrono::year_month_day date, bool mondayFirst);
// How many week lines the month takes, 4 to 6.
int WeekLines(std::chrono::year_month_day date, bool mondayFirst);

// The labels, as drawn: " 05 " and "-2002-".
QString MonthLabelText(std::chrono::year_month_day date);
QString YearLabelText(std::chrono::year_month_day date);

} // namespace koyomira
