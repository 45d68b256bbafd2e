#include "canvas/photo_placement.h"

#include <QtGlobal>

#include <algorithm>

namespace koyomira {

namespace {

// The largest side a photo is shown at: an extreme panorama filling a tall
// canvas stops there instead of overflowing the coordinates.
constexpr qint64 kMaxShownSide = qint64(1) << 28;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// a / b to the nearest integer, halves up; b > 0.
qint64 roundDiv(qint64 a, qint64 b)
{
    return floorDiv(2 * a + b, 2 * b);
}

qint64 shownSide(qint64 v)
{
    return std::clamp<qint64>(v, 1, kMaxShownSide);
}

QSize shownSize(QSize photo, QSize canvas, PhotoFit fit, int zoom)
{
    const qint64 pw = photo.width();
    const qint64 ph = photo.height();
    const qint64 cw = canvas.width();
    const qint64 ch = canvas.height();
    // Whether the photo is wider than the canvas for its height.
    const bool wider = pw * ch >= ph * cw;
    // Filling, the photo's shorter side (for the canvas's shape) meets the
    // canvas; fitting, its longer.
    const bool byHeight = (fit == PhotoFit::Fill) == wider;
    if (byHeight) {
        const qint64 h = shownSide(roundDiv(ch * zoom, 100));
        return {int(shownSide(roundDiv(pw * h, ph))), int(h)};
    }
    const qint64 w = shownSide(roundDiv(cw * zoom, 100));
    return {int(w), int(shownSide(roundDiv(ph * w, pw)))};
}

qint64 centred(qint64 canvas, qint64 shown)
{
    return floorDiv(canvas - shown, 2);
}

// Where the photo's near edge lies along one side, held to cover the canvas
// where it is larger, centred where it is not.
qint64 clampedEdge(qint64 edge, qint64 canvas, qint64 shown)
{
    return shown > canvas ? std::clamp(edge, canvas - shown, qint64(0)) : centred(canvas, shown);
}

qint64 edgeOf(int pan, qint64 canvas, qint64 shown)
{
    return clampedEdge(centred(canvas, shown) - roundDiv(qint64(pan) * shown, kPanUnits), canvas, shown);
}

int panOf(qint64 edge, qint64 canvas, qint64 shown)
{
    if (shown <= canvas)
        return 0;
    return int(std::clamp<qint64>(
        roundDiv((centred(canvas, shown) - edge) * kPanUnits, shown), -kPanUnits, kPanUnits));
}

bool placed(QSize photo, QSize canvas, const PhotoPlacement &placement)
{
    return placement.fit != PhotoFit::Original && !photo.isEmpty() && !canvas.isEmpty();
}

} // namespace

int ValidPhotoZoom(int zoom)
{
    return std::clamp(zoom, kMinPhotoZoom, kMaxPhotoZoom);
}

QRect PlacePhoto(QSize photo, QSize canvas, const PhotoPlacement &placement)
{
    if (!placed(photo, canvas, placement))
        return QRect(QPoint(0, 0), photo);
    const QSize shown = shownSize(photo, canvas, placement.fit, ValidPhotoZoom(placement.zoom));
    return {int(edgeOf(placement.panX, canvas.width(), shown.width())),
        int(edgeOf(placement.panY, canvas.height(), shown.height())), shown.width(), shown.height()};
}

PhotoPlacement PhotoMovedBy(QSize photo, QSize canvas, const PhotoPlacement &placement, QPoint by)
{
    if (!placed(photo, canvas, placement))
        return placement;
    const QRect shown = PlacePhoto(photo, canvas, placement);
    PhotoPlacement moved = placement;
    moved.panX = panOf(clampedEdge(qint64(shown.left()) + by.x(), canvas.width(), shown.width()),
        canvas.width(), shown.width());
    moved.panY = panOf(clampedEdge(qint64(shown.top()) + by.y(), canvas.height(), shown.height()),
        canvas.height(), shown.height());
    return moved;
}

PhotoPlacement PhotoZoomedAbout(
    QSize photo, QSize canvas, const PhotoPlacement &placement, QPoint at, int zoom)
{
    PhotoPlacement zoomed = placement;
    zoomed.zoom = ValidPhotoZoom(zoom);
    if (!placed(photo, canvas, placement))
        return zoomed;
    const QRect before = PlacePhoto(photo, canvas, placement);
    const QSize after = shownSize(photo, canvas, placement.fit, zoomed.zoom);
    // The point under the pixel's centre keeps its place: the edge moves to
    // c - (c - edge) * after / before, with c = at + 1/2.
    auto edge = [](qint64 pixel, qint64 edgeBefore, qint64 sizeBefore, qint64 sizeAfter) {
        const qint64 c2 = 2 * pixel + 1;
        return roundDiv(c2 * sizeBefore - (c2 - 2 * edgeBefore) * sizeAfter, 2 * sizeBefore);
    };
    const qint64 left = clampedEdge(
        edge(at.x(), before.left(), before.width(), after.width()), canvas.width(), after.width());
    const qint64 top = clampedEdge(
        edge(at.y(), before.top(), before.height(), after.height()), canvas.height(), after.height());
    zoomed.panX = panOf(left, canvas.width(), after.width());
    zoomed.panY = panOf(top, canvas.height(), after.height());
    return zoomed;
}

} // namespace koyomira
