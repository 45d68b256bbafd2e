#include "canvas/photo_placement.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace koyomira;

namespace {

struct Case {
    QSize photo;
    QSize canvas;
};

const Case kCases[] = {
    {{6000, 4000}, {1080, 2400}}, // a landscape photo on a phone
    {{3024, 4032}, {1080, 2400}}, // a portrait one
    {{400, 300}, {1440, 3200}}, // small, enlarged
    {{1080, 2400}, {1080, 2400}}, // the canvas's own shape and size
    {{30000, 7}, {100, 120}}, // a sliver
};

std::string name(const Case &c)
{
    return std::to_string(c.photo.width()) + "x" + std::to_string(c.photo.height()) + " on "
        + std::to_string(c.canvas.width()) + "x" + std::to_string(c.canvas.height());
}

// The photo's point (as a fraction of its size) at a canvas pixel's centre.
QPointF photoPointAt(const QRect &shown, QPointF canvasPoint)
{
    return {
        (canvasPoint.x() - shown.left()) / shown.width(), (canvasPoint.y() - shown.top()) / shown.height()};
}

TEST(PlacePhoto, originalIsTheOwnSizeAtTheTopLeft)
{
    for (const Case &c : kCases)
        EXPECT_EQ(PlacePhoto(c.photo, c.canvas, {.zoom = 300, .panX = 9000}), QRect(QPoint(0, 0), c.photo));
}

TEST(PlacePhoto, fillCoversTheCanvasCentredWithItsAspect)
{
    for (const Case &c : kCases) {
        for (const int zoom : {100, 137, 400}) {
            SCOPED_TRACE(name(c) + " at " + std::to_string(zoom) + "%");
            const QRect shown = PlacePhoto(c.photo, c.canvas, {.fit = PhotoFit::Fill, .zoom = zoom});
            EXPECT_TRUE(shown.contains(QRect(QPoint(0, 0), c.canvas)));
            // One side is the canvas's, zoomed; the other follows the aspect.
            const bool byWidth = std::abs(shown.width() - c.canvas.width() * zoom / 100.0) < 1;
            const bool byHeight = std::abs(shown.height() - c.canvas.height() * zoom / 100.0) < 1;
            EXPECT_TRUE(byWidth || byHeight);
            if (c.photo.width() < 10000) {
                EXPECT_NEAR(double(shown.width()) / shown.height(),
                    double(c.photo.width()) / c.photo.height(),
                    1.0 / std::min(shown.width(), shown.height()));
            }
            EXPECT_LE(std::abs(shown.left() + shown.right() + 1 - c.canvas.width()), 1);
            EXPECT_LE(std::abs(shown.top() + shown.bottom() + 1 - c.canvas.height()), 1);
        }
    }
}

TEST(PlacePhoto, fitShowsTheWholePhotoCentred)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(name(c));
        const QRect shown = PlacePhoto(c.photo, c.canvas, {.fit = PhotoFit::Fit});
        EXPECT_TRUE(QRect(QPoint(0, 0), c.canvas).contains(shown));
        EXPECT_TRUE(shown.width() == c.canvas.width() || shown.height() == c.canvas.height());
        EXPECT_LE(std::abs(shown.left() + shown.right() + 1 - c.canvas.width()), 1);
        EXPECT_LE(std::abs(shown.top() + shown.bottom() + 1 - c.canvas.height()), 1);
        // Zoomed in, it may reach past the canvas, still centred.
        const QRect zoomed = PlacePhoto(c.photo, c.canvas, {.fit = PhotoFit::Fit, .zoom = 250});
        EXPECT_LE(std::abs(zoomed.center().x() - shown.center().x()), 1);
        EXPECT_LE(std::abs(zoomed.center().y() - shown.center().y()), 1);
    }
}

// A move shifts the photo by exactly as many pixels, as far as it covers
// the canvas, and not along a side it does not overreach.
TEST(PlacePhoto, movingShiftsThePhotoUpToItsEdges)
{
    const QSize photo(6000, 4000);
    const QSize canvas(1080, 2400);
    PhotoPlacement placement{.fit = PhotoFit::Fill};
    const QRect start = PlacePhoto(photo, canvas, placement);
    placement = PhotoMovedBy(photo, canvas, placement, {-250, 40});
    EXPECT_EQ(PlacePhoto(photo, canvas, placement), start.translated(-250, 0));
    placement = PhotoMovedBy(photo, canvas, placement, {100000, 0});
    EXPECT_EQ(PlacePhoto(photo, canvas, placement).left(), 0) << "held at its left edge";
    placement = PhotoMovedBy(photo, canvas, placement, {-100000, 0});
    EXPECT_EQ(PlacePhoto(photo, canvas, placement).right(), canvas.width() - 1) << "and at its right";
    placement = PhotoMovedBy(photo, canvas, placement, {7, 0});
    EXPECT_EQ(PlacePhoto(photo, canvas, placement).right(), canvas.width() - 1 + 7) << "and back at once";

    // Fitted and zoomed in: it moves across, where it overreaches, not down.
    PhotoPlacement fit{.fit = PhotoFit::Fit, .zoom = 200};
    const QRect fitStart = PlacePhoto(photo, canvas, fit);
    fit = PhotoMovedBy(photo, canvas, fit, {30, 30});
    EXPECT_EQ(PlacePhoto(photo, canvas, fit), fitStart.translated(30, 0));
}

// The pan names the photo's point at the canvas's centre, whatever the
// canvas's size.
TEST(PlacePhoto, anotherCanvasSizeShowsTheSamePointAtItsCentre)
{
    const QSize photo(6000, 4000);
    PhotoPlacement placement{.fit = PhotoFit::Fill, .zoom = 180};
    placement = PhotoMovedBy(photo, {1080, 2400}, placement, {300, -200});
    const QPointF before = photoPointAt(PlacePhoto(photo, {1080, 2400}, placement), {540, 1200});
    for (const QSize canvas : {QSize(1440, 3200), QSize(720, 1600), QSize(1170, 2532)}) {
        const QPointF after = photoPointAt(
            PlacePhoto(photo, canvas, placement), {canvas.width() / 2.0, canvas.height() / 2.0});
        EXPECT_NEAR(after.x(), before.x(), 0.001);
        EXPECT_NEAR(after.y(), before.y(), 0.001);
    }
}

TEST(PlacePhoto, zoomingKeepsThePointUnderThePointer)
{
    const QSize photo(4032, 3024);
    const QSize canvas(1080, 2400);
    for (const QPoint at : {QPoint(540, 1200), QPoint(100, 2000), QPoint(1000, 30)}) {
        PhotoPlacement placement{.fit = PhotoFit::Fill, .zoom = 120};
        const QPointF centre(at.x() + 0.5, at.y() + 0.5);
        const QPointF before = photoPointAt(PlacePhoto(photo, canvas, placement), centre);
        placement = PhotoZoomedAbout(photo, canvas, placement, at, 310);
        EXPECT_EQ(placement.zoom, 310);
        const QRect shown = PlacePhoto(photo, canvas, placement);
        const QPointF after = photoPointAt(shown, centre);
        EXPECT_NEAR(after.x() * shown.width(), before.x() * shown.width(), 1.0);
        EXPECT_NEAR(after.y() * shown.height(), before.y() * shown.height(), 1.0);
    }
    // Zooming out near an edge keeps the canvas covered.
    const PhotoPlacement out
        = PhotoZoomedAbout(photo, canvas, {.fit = PhotoFit::Fill, .zoom = 400, .panX = 400000}, {5, 5}, 100);
    EXPECT_TRUE(PlacePhoto(photo, canvas, out).contains(QRect(QPoint(0, 0), canvas)));
    EXPECT_EQ(PhotoZoomedAbout(photo, canvas, {.fit = PhotoFit::Fill}, {5, 5}, 999).zoom, kMaxPhotoZoom);
}

} // namespace
