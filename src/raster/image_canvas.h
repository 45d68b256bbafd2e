#pragma once

#include "canvas/canvas_surface.h"
#include "raster/placed_photo.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRegion>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace koyomira {

// The real canvas: an off-screen Format_RGB32 image. The window shows it and
// the export saves it.
//
// Three things keep a full redraw cheap. Clearing only marks the image for a
// reset, which happens once, at the first drawing after the last background
// change, instead of once per clear, resize and background load. The
// decoded background is reused while its file's path, size and modification
// time are unchanged and what was decoded covers the canvas, so a picture
// edited on disk still shows at the next redraw; a picture that failed to
// load is remembered the same way, with its reason, and not decoded again
// for a canvas no larger than the one it failed for. And each distinct piece
// of text, at each size, is rasterised once into the list of pixels it sets
// and how much of each its glyphs cover; printing it again only blends those
// pixels. At scale 1 the classic faces are drawn without anti-aliasing, every
// pixel set whole; at scale 2 and up the glyphs' outlines are anti-aliased
// in grey levels, by Qt's own filling so that no desktop font setting
// reaches them.
class ImageCanvas final : public CanvasSurface {
public:
    ImageCanvas();
    ~ImageCanvas() override;

    // The canvas's pixel storage (image_canvas.cpp).
    struct Spare;
    struct Lease;
    Q_DISABLE_COPY_MOVE(ImageCanvas)

    // The colour shown where there is no background picture.
    void setWindowColor(const QColor &colour);
    QColor windowColor() const { return windowColor_; }

    // The persistent image as it stands now.
    const QImage &image();

    // What a reset makes the image: the background (by its cache key) where
    // it reaches, the window colour elsewhere, at the size.
    struct ResetState {
        qint64 background = 0;
        QRgb window = 0;
        QSize size;
        friend bool operator==(const ResetState &, const ResetState &) = default;
    };
    // The rows drawn on since the last reset (none while bottom < top),
    // outside which image() is what a reset to state makes, so that two
    // pictures of the same state can differ only within the rows either was
    // drawn on. nullopt where that is not known: the window colour changed
    // since the last reset.
    struct DrawnRows {
        ResetState state;
        int top = 0;
        int bottom = -1;
    };
    std::optional<DrawnRows> drawnRows();

    // The part of image() that may have changed since the last call (the
    // whole image after a new size or background), for a view to show
    // again just that; empty when nothing was drawn or reset since.
    QRect takeChangedArea();

    QString backgroundPath() const { return backgroundPath_; }

    // The upright size of the photo shown filled or fitted; empty while the
    // photo is at its own size or there is none.
    QSize placedPhotoSize() const { return placedShown_ ? placed_.fullSize() : QSize(); }

    // Why the last setBackground failed (in English, as CanvasError says
    // it); empty once a background loaded or was removed.
    QString backgroundError() const { return backgroundError_; }

    // With headroom, a background is decoded somewhat beyond the canvas, so
    // stepping the size up a pixel at a time reuses it instead of decoding
    // again. For a window; a one-off render needs none. A canvas so large
    // that the headroom would take more than kMaxHeadroomBytes decodes
    // exactly what it shows.
    void setDecodeHeadroom(bool on) { headroom_ = on; }
    static constexpr qint64 kMaxHeadroomBytes = qint64(64) << 20;

    void clear() override;
    using CanvasSurface::setBackground;
    void setBackground(const QString &path, const PhotoPlacement &placement) override;
    void setSize(int width, int height) override;
    int width() const override { return width_; }
    int height() const override { return height_; }
    void setFontSize(int points, int scale) override;
    void setForeColor(Rgb colour) override;
    void moveTo(int x, int y) override;
    void print(const QString &text, bool stayOnLine) override;
    void setRasterMode(RasterMode mode) override;
    void fillRect(int x1, int y1, int x2, int y2, Rgb colour) override;
    TextInk measure(const QString &text) override;
    void blendRect(int x1, int y1, int x2, int y2, Rgb colour, int opacity, int radius) override;
    std::optional<int> medianLuminance(int x1, int y1, int x2, int y2) override;
    void exportBitmap(const QString &path) override;

private:
    struct DecodedPicture {
        QString path;
        qint64 fileSize = -1;
        QDateTime modified;
        QSize fullSize;
        QImage pixels; // the top-left region that was decoded
    };

    // A picture file that could not be read for a request of that size.
    struct FailedPicture {
        QString path;
        qint64 fileSize = -1;
        QDateTime modified;
        QSize requested;
        QString reason;
    };

    // The pixels a text sets, relative to its top-left corner, with how much
    // of each the glyphs cover (0..255) when the face is anti-aliased; no
    // coverage means every pixel is set whole.
    struct TextStamp {
        // Runs of pixels along a row: where the run starts, how long it is,
        // and where its coverage starts.
        struct Run {
            int y = 0;
            int x = 0;
            int length = 0;
            std::size_t first = 0;
        };
        std::vector<Run> runs;
        std::vector<std::uint8_t> coverage; // a value for each pixel of the runs, in their order
        QRect bounds; // of the pixels
        int advance = 0;
        void add(int x, int y, std::uint8_t cover);
    };
    const TextStamp &stampFor(const QString &text);

    void resetImage();
    // Gives the image the canvas's size on pixel storage of its own, as a
    // reset does (keepPicture: with the placed photo's picture a holder
    // still reads copied in); false at no size.
    bool takeStorage(bool keepPicture);
    // A new image of the canvas's size on pixel storage of its own: the
    // spare one when it is large enough, else new. *plainOutside tells
    // whether the spare shows the present reset state everywhere but in
    // *dirty, as it did when it was handed out.
    QImage newImage(bool *plainOutside, QRect *dirty);
    void resetPlaced();
    // What tells one reset state's background from another's (ResetState).
    qint64 resetKey(const PlacedPhoto::Look &look);
    // Moves the image's pixels of the rectangle moved - by to moved.
    void moveRows(const QRect &moved, QPoint by);
    QRegion movePainted(QPoint by, const QRect &before, const QRect &after);
    void setPlacedBackground(const QString &path, const PhotoPlacement &placement);
    void materialize();
    bool covers(const DecodedPicture &picture) const;

    int width_ = 0;
    int height_ = 0;
    QImage image_;
    bool resetPending_ = true;
    // Whether the image shows the present background everywhere but in
    // dirty_, what was drawn since it last did: a reset then only restores
    // that part.
    bool plainOutsideDirty_ = false;
    QRect dirty_;
    QRect changed_; // since takeChangedArea
    // The pixel storage of the last image the canvas gave up while a
    // picture handed out still used it, back once that picture went (on
    // whichever thread let it go), for the next image: a new size within it
    // or a reset then touches no new memory, and a picture of the same
    // reset state is put back only where it was drawn on.
    std::shared_ptr<Spare> spare_;
    Lease *lease_ = nullptr; // image_'s storage, while image_ is on it

    QImage background_;
    QString backgroundPath_;
    DecodedPicture cache_;
    FailedPicture failed_;
    QString backgroundError_;
    bool headroom_ = false;
    // The photo resized to fill or fit the canvas, when it is shown so, and
    // what the image shows of it outside dirty_.
    PlacedPhoto placed_;
    QRegion drawn_; // the rectangles drawn on, within dirty_, for the placed photo's resets
    bool placedShown_ = false;
    PlacedPhoto::Look painted_;
    PlacedPhoto::Look keyedLook_;
    qint64 keyedSerial_ = 0;
    QColor windowColor_{Qt::white};

    int fontPixels_ = 0;
    bool antialiased_ = false;
    QFont font_;
    std::optional<QFontMetrics> metrics_;
    QHash<std::pair<int, QString>, TextStamp> stamps_;
    QRgb fore_ = 0xff000000;
    RasterMode mode_ = RasterMode::Copy;
    QPoint position_;
};

} // namespace koyomira
