#pragma once

// Where the photo goes on the canvas. At its own size at the top-left, as
// ever; or resized, its aspect kept, to cover the whole canvas (fill) or to
// show whole within it (fit), centred, then zoomed and moved. Everything is
// integer arithmetic, so the window and koyomira-render place the photo
// alike to the pixel.
//
// The photo is moved by naming the point of it that lies at the canvas's
// centre, as a fraction of its size, so that another canvas size shows the
// same part of the photo. It never moves so far that the canvas shows past
// its edge: along a side where it is larger than the canvas it is held to
// cover it, and along a side where it is smaller it stays centred.

#include <QRect>
#include <QRgb>
#include <QSize>

namespace koyomira {

enum class PhotoFit : int {
    Original = 0, // 原寸: its own size, at the top-left
    Fill = 1, // 画面いっぱい: covering the canvas
    Fit = 2, // 全体: the whole photo within the canvas
};

inline constexpr int kMinPhotoZoom = 100; // percent of the fill or fit size
inline constexpr int kMaxPhotoZoom = 400;
// The unit of the pan: a millionth of the photo's width or height.
inline constexpr int kPanUnits = 1'000'000;

struct PhotoPlacement {
    PhotoFit fit = PhotoFit::Original;
    int zoom = kMinPhotoZoom;
    // The point of the photo at the canvas's centre, from the photo's
    // centre, in kPanUnits of its width and height: (500000, 0) is the
    // middle of its right edge. Only fill and fit move the photo.
    int panX = 0;
    int panY = 0;
    // What shows beside a photo smaller than the canvas: the colour, or a
    // blurred copy of the photo enlarged to cover the canvas.
    bool blurredMargins = false;
    QRgb marginColour = 0xffffffff;
    friend constexpr bool operator==(const PhotoPlacement &, const PhotoPlacement &) = default;
};

// The zoom taken as the nearest of kMinPhotoZoom .. kMaxPhotoZoom.
int ValidPhotoZoom(int zoom);

// Where a photo of that (upright) size is shown on the canvas: the
// rectangle it is resized to, in canvas pixels, which may reach beyond the
// canvas. Original gives the photo's own size at (0, 0).
QRect PlacePhoto(QSize photo, QSize canvas, const PhotoPlacement &placement);

// The placement with the photo moved by `by` canvas pixels, as far as it
// can move on this canvas, and the pan it then has.
PhotoPlacement PhotoMovedBy(QSize photo, QSize canvas, const PhotoPlacement &placement, QPoint by);

// The placement zoomed to `zoom` percent about the canvas pixel `at`: the
// point of the photo under it stays there, as far as the photo can.
PhotoPlacement PhotoZoomedAbout(
    QSize photo, QSize canvas, const PhotoPlacement &placement, QPoint at, int zoom);

} // namespace koyomira
