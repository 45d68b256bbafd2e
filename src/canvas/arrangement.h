#pragma once

// Keeping an arrangement on the picture when the picture's size or the
// calendar's scale changes, the same way in the window and in a batch
// render.
//
// The rule: the arrangement as the user last placed it is kept, with what
// it was placed for; every picture is drawn from that, fitted afresh. For
// another canvas size each element keeps its position, held inside the
// positions the canvas offers (clamped), so that at the size it was placed
// for the arrangement is exactly as placed, and a size typed digit by digit
// or stepped through small values loses nothing. For another scale (or
// month label size) the arrangement grows or shrinks with the calendar as
// a whole: the elements keep their places relative to each other, scaled
// about the centre of what they cover, moved as one to stay on the canvas
// where they fit, then each held inside as above.

#include "canvas/canvas_surface.h"
#include "canvas/layer_table.h"

namespace koyomira {

class KeptArrangement {
public:
    // The layers as placed, and the options they were placed with (of
    // which the scale, the month label's size and the week start matter).
    void place(const LayerTable &layers, const CalendarOptions &placedWith);
    const LayerTable &placed() const { return placed_; }

    // The layers for the canvas as it is sized now and the options (their
    // scale, month label size and week start). `canvas` measures the ink.
    LayerTable fit(CanvasSurface &canvas, const CalendarOptions &options) const;

private:
    LayerTable placed_;
    CalendarOptions placedWith_;
};

// おまかせ配置: an arrangement for the picture's size. The scale is the
// largest at which the dates grid's ink spans at most 80 % of the width;
// the month and year labels stand side by side above the grid, the three
// centred across; the whole sits in the middle of the picture's lower half,
// clear of the lock screen's shortcuts (lock_screen.h), or as low as it
// fits. Hidden elements keep their places; shown ones keep their backing.
struct Arranged {
    LayerTable layers;
    Scale scale;
};
Arranged ArrangeForPicture(CanvasSurface &canvas, const LayerTable &layers, const CalendarOptions &options);

// Holds every element inside the positions the canvas offers it
// (RangeForLayer of element_ink.h, ClampLayerToCanvas). Returns whether
// any moved.
bool HoldLayersInPicture(LayerTable &layers, CanvasSurface &canvas, const CalendarOptions &options);

} // namespace koyomira
