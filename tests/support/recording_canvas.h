#pragma once

// A canvas that draws nothing and records every operation, so painters and
// the redraw can be checked call by call.

#include "canvas/canvas_surface.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace koyomira::test {

struct PrintedText {
    QString text;
    int x = 0;
    int y = 0;
    int points = 0;
    Rgb colour;
    bool stayOnLine = false;
    int scale = 1;
};

struct FilledRect {
    int x1, y1, x2, y2;
    Rgb colour;
    RasterMode mode;
};

struct BlendedRect {
    int x1, y1, x2, y2;
    Rgb colour;
    int opacity;
    int radius;
};

class RecordingCanvas final : public CanvasSurface {
public:
    QStringList calls; // operation names in order
    std::vector<PrintedText> printed;
    std::vector<FilledRect> filled;
    std::vector<BlendedRect> blended;
    std::optional<int> luminance; // what medianLuminance answers
    QString backgroundPath;
    PhotoPlacement photoPlacement;
    bool failBackground = false; // setBackground throws, as for a broken file

    void clear() override
    {
        calls << QStringLiteral("clear");
        x_ = y_ = 0;
    }
    using CanvasSurface::setBackground;
    void setBackground(const QString &path, const PhotoPlacement &placement) override
    {
        calls << QStringLiteral("setBackground");
        if (failBackground)
            throw CanvasError("broken picture");
        backgroundPath = path;
        photoPlacement = placement;
    }
    void setSize(int width, int height) override
    {
        calls << QStringLiteral("setSize");
        if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
            throw CanvasError("bad size");
        width_ = width;
        height_ = height;
    }
    int width() const override { return width_; }
    int height() const override { return height_; }
    void setFontSize(int points, int scale) override
    {
        points_ = points;
        scale_ = scale;
    }
    void setForeColor(Rgb colour) override { colour_ = colour; }
    void moveTo(int x, int y) override
    {
        x_ = x;
        y_ = y;
    }
    void print(const QString &text, bool stayOnLine) override
    {
        calls << QStringLiteral("print");
        printed.push_back({text, x_, y_, points_, colour_, stayOnLine, scale_});
        if (stayOnLine) {
            x_ += halfWidths(text) * halfWidth();
        } else {
            x_ = 0;
            y_ += points_ * 4 / 3 * scale_;
        }
    }
    void setRasterMode(RasterMode mode) override
    {
        calls << QStringLiteral("setRasterMode");
        mode_ = mode;
    }
    void fillRect(int x1, int y1, int x2, int y2, Rgb colour) override
    {
        calls << QStringLiteral("fillRect");
        filled.push_back({x1, y1, x2, y2, colour, mode_});
    }
    // Each character a half or full width wide and the pixel size high.
    TextInk measure(const QString &text) override
    {
        const int advance = halfWidths(text) * halfWidth();
        return {QRect(0, 0, advance, points_ * 4 / 3 * scale_), advance};
    }
    void blendRect(int x1, int y1, int x2, int y2, Rgb colour, int opacity, int radius) override
    {
        calls << QStringLiteral("blendRect");
        blended.push_back({x1, y1, x2, y2, colour, opacity, radius});
    }
    std::optional<int> medianLuminance(int, int, int, int) override { return luminance; }
    void exportBitmap(const QString &) override { calls << QStringLiteral("exportBitmap"); }

    RasterMode rasterMode() const { return mode_; }

    // A half-width character is half the pixel size wide; anything beyond
    // ASCII counts as full width, as in the calendar's faces.
    static int halfWidths(const QString &text)
    {
        int n = 0;
        for (QChar c : text)
            n += c.unicode() < 0x80 ? 1 : 2;
        return n;
    }
    int halfWidth() const { return (points_ * 4 / 3) / 2 * scale_; }

private:
    int width_ = 0;
    int height_ = 0;
    int points_ = 0;
    int scale_ = 1;
    Rgb colour_;
    int x_ = 0;
    int y_ = 0;
    RasterMode mode_ = RasterMode::Copy;
};

} // namespace koyomira::test
