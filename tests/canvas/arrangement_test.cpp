// An arrangement kept through changes of the canvas's size and of the
// scale: held on the picture, grown as a whole, and back as placed.
#include "canvas/arrangement.h"
#include "canvas/element_ink.h"
#include "raster/image_canvas.h"

#include <gtest/gtest.h>

using namespace koyomira;

namespace {

// A phone arrangement at x4 on 1440 x 3200: the month and year labels above
// the grid, low on the screen.
LayerTable phoneArrangement()
{
    return {{558, 2000, 0, 1}, {560, 1930, 0, 0}, {700, 1940, 0, 0}};
}

QRectF inkAt(CanvasSurface &canvas, const LayerTable &layers, int layer, const CalendarOptions &options)
{
    return QRectF(LayerInkReach(canvas, layer, options)).translated(layers[layer].X, layers[layer].Y);
}

} // namespace

TEST(KeptArrangement, aSmallerCanvasHoldsEveryElementAndTheSizePlacedForRestoresIt)
{
    ImageCanvas canvas;
    const CalendarOptions x4{.scale = 4};
    KeptArrangement kept;
    LayerTable placed = phoneArrangement();
    placed[DatesLayer].X = 1100; // low right
    kept.place(placed, x4);

    canvas.setSize(1080, 2400);
    const LayerTable small = kept.fit(canvas, x4);
    for (int layer = 0; layer < kLayerCount; ++layer) {
        const LayerRange range = RangeForLayer(canvas, layer, x4);
        EXPECT_LE(small[layer].X, range.maxX) << layer;
        EXPECT_LE(small[layer].Y, range.maxY) << layer;
    }
    EXPECT_EQ(small[DatesLayer].X, RangeForLayer(canvas, DatesLayer, x4).maxX); // clamped, not moved further
    EXPECT_EQ(small[MonthLayer], placed[MonthLayer]); // what fits stays put

    // Through a canvas of almost nothing, as while a size is typed.
    canvas.setSize(1, 1);
    kept.fit(canvas, x4);
    canvas.setSize(1440, 3200);
    EXPECT_EQ(kept.fit(canvas, x4), placed);
}

TEST(KeptArrangement, anotherScaleGrowsTheArrangementAsAWholeAndBackRestoresIt)
{
    ImageCanvas canvas;
    canvas.setSize(1440, 3200);
    const CalendarOptions x4{.scale = 4};
    const CalendarOptions x12{.scale = 12};
    KeptArrangement kept;
    const LayerTable placed = phoneArrangement();
    kept.place(placed, x4);

    const LayerTable grown = kept.fit(canvas, x12);
    QRectF before;
    QRectF after;
    for (int layer = 0; layer < kLayerCount; ++layer) {
        before |= inkAt(canvas, placed, layer, x4);
        after |= inkAt(canvas, grown, layer, x12);
    }
    EXPECT_NEAR(after.center().x(), before.center().x(), 2) << "grown about its centre";
    EXPECT_NEAR(after.center().y(), before.center().y(), 2);
    EXPECT_NEAR(after.width(), 3 * before.width(), 6);
    // The elements keep their places relative to each other, three times apart.
    for (int layer : {MonthLayer, YearLayer}) {
        const QPointF gap
            = inkAt(canvas, placed, layer, x4).center() - inkAt(canvas, placed, DatesLayer, x4).center();
        const QPointF grownGap
            = inkAt(canvas, grown, layer, x12).center() - inkAt(canvas, grown, DatesLayer, x12).center();
        EXPECT_NEAR(grownGap.x(), 3 * gap.x(), 2) << layer;
        EXPECT_NEAR(grownGap.y(), 3 * gap.y(), 2) << layer;
    }
    EXPECT_EQ(kept.fit(canvas, x4), placed);

    // Too near the edge to grow about its centre: moved as one onto the
    // picture, so the labels stay above the grid.
    LayerTable low = placed;
    for (LayerRec &rec : low)
        rec.Y += 1000;
    kept.place(low, x4);
    const LayerTable lifted = kept.fit(canvas, x12);
    EXPECT_LE(inkAt(canvas, lifted, DatesLayer, x12).bottom(), 3200);
    EXPECT_LT(
        inkAt(canvas, lifted, MonthLayer, x12).bottom(), inkAt(canvas, lifted, DatesLayer, x12).top() + 1);
}
