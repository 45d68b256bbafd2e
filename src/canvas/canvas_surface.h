#pragma once

#include "canvas/photo_placement.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace koyomira {

// An 8-bit-per-channel colour.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kShadowGrey{200, 200, 200};

// What a text sets when printed at the present font: the box of its pixels
// relative to the text position (empty for blanks), and how far the text
// position moves when it stays on the line.
struct TextInk {
    QRect bounds;
    int advance = 0;
};

// Raster modes for filled rectangles, with their classic draw-mode codes.
enum class RasterMode : int {
    Copy = 13, // pixel = pen
    MergePenNot = 14, // pixel = pen | ~pixel, per channel
};

// Raised by the canvas (and by the redraw that drives it) when an operation
// cannot be carried out. The caller decides whether to tell the user.
class CanvasError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The drawing surface the calendar is painted on. Everything the calendar
// logic does to pixels goes through these operations, so a recording fake
// can stand in for the real image in tests.
class CanvasSurface {
public:
    virtual ~CanvasSurface() = default;

    // Resets the persistent image to the background (or the window colour)
    // and the text position to (0, 0).
    virtual void clear() = 0;

    // Loads a picture as the background and shows it, placed on the canvas
    // as the placement says; an empty path removes the background. Throws
    // CanvasError when the file cannot be loaded, leaving everything as it
    // was.
    virtual void setBackground(const QString &path, const PhotoPlacement &placement) = 0;
    // At its own size at the top-left.
    void setBackground(const QString &path) { setBackground(path, PhotoPlacement()); }

    // Changes the pixel size. Throws CanvasError for a size the canvas
    // cannot take (negative, or beyond kMaxSide).
    virtual void setSize(int width, int height) = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;

    // Text printed afterwards: the face at `points` (6, 8 or 10 are used),
    // at `scale` times the pixel size those points have at 96 dpi.
    virtual void setFontSize(int points, int scale) = 0;
    virtual void setForeColor(Rgb colour) = 0;
    virtual void moveTo(int x, int y) = 0;

    // Draws text with its top-left corner at the text position. Staying on
    // the line moves the position right by the text's width; otherwise it
    // moves to x = 0 on the next line.
    virtual void print(const QString &text, bool stayOnLine) = 0;

    virtual void setRasterMode(RasterMode mode) = 0;

    // Fills the rectangle with both corners included, under the raster mode.
    virtual void fillRect(int x1, int y1, int x2, int y2, Rgb colour) = 0;

    // What print(text, ...) would set at the present font; draws nothing.
    virtual TextInk measure(const QString &text) = 0;

    // Lays a colour over the rectangle (both corners included) at an
    // opacity of 0..255, with corners rounded to the radius (0: square);
    // the raster mode does not apply.
    virtual void blendRect(int x1, int y1, int x2, int y2, Rgb colour, int opacity, int radius) = 0;

    // The median relative luminance, in units of 1/10000 (0 black, 10000
    // white), of the image's pixels within the rectangle, both corners
    // included (of a regular sample of them where there are many); nullopt
    // where it holds none of the image.
    virtual std::optional<int> medianLuminance(int x1, int y1, int x2, int y2) = 0;

    // Writes the persistent image as a Windows BMP. Throws CanvasError.
    virtual void exportBitmap(const QString &path) = 0;

    // Largest width or height a canvas takes: a phone screen fits many times
    // over, and a mistyped or hostile size cannot exhaust memory.
    static constexpr int kMaxSide = 8192;

protected:
    CanvasSurface() = default;
    CanvasSurface(const CanvasSurface &) = default;
    CanvasSurface &operator=(const CanvasSurface &) = default;
};

} // namespace koyomira
