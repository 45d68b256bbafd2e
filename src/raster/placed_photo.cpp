#include "raster/placed_photo.h"

#include "canvas/canvas_surface.h"
#include "pictures/core/row_bands.h"
#include "pictures/read/picture_reader.h"
#include "pictures/resize/picture_resampler.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace koyomira {

namespace {

// The photo is asked for in steps of this fraction of its sides.
constexpr int kRegionSteps = 48;
// Full-resolution pixels beyond the filter's reach that are asked for too,
// so that a reduced reading still holds every pixel the filter takes.
constexpr int kReadMargin = 8;
// Transparent photos show over white, in the window as in koyomira-render.
const QColor kMatte(Qt::white);

// The blurred copy behind a fitted photo: the photo filled into the canvas
// shrunk to about this many pixels across its shorter side, blurred there
// by three box passes of this radius, and enlarged back.
constexpr int kBlurSide = 64;
constexpr int kBlurRadius = 2;
constexpr int kBlurPasses = 3;

qint64 ceilDiv(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

// The region of the photo to ask for: what is needed, widened to the steps.
QRect steppedRegion(const QRect &needed, QSize full)
{
    const int stepX = int(std::max<qint64>(1, ceilDiv(full.width(), kRegionSteps)));
    const int stepY = int(std::max<qint64>(1, ceilDiv(full.height(), kRegionSteps)));
    const QRect wide = needed.adjusted(-kReadMargin, -kReadMargin, kReadMargin, kReadMargin);
    const int left = std::max(0, wide.left()) / stepX * stepX;
    const int top = std::max(0, wide.top()) / stepY * stepY;
    const int right = int(std::min<qint64>(full.width(), ceilDiv(qint64(wide.right()) + 1, stepX) * stepX));
    const int bottom
        = int(std::min<qint64>(full.height(), ceilDiv(qint64(wide.bottom()) + 1, stepY) * stepY));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// How large the region must come to hold the photo's detail as shown: at
// the scale shown, taken up to the next eighth (JPEG's DCT scales), so that
// the request, and what is read, stays the same over a range of sizes.
QSize neededSize(const QRect &region, QSize full, QSize shown)
{
    const qint64 eighths = std::clamp<qint64>(std::max(ceilDiv(8 * qint64(shown.width()), full.width()),
                                                  ceilDiv(8 * qint64(shown.height()), full.height())),
        1, 8);
    if (eighths == 8)
        return region.size();
    return {int(std::max<qint64>(1, ceilDiv(region.width() * eighths, 8))),
        int(std::max<qint64>(1, ceilDiv(region.height() * eighths, 8)))};
}

// Three box passes each way, the edges held: close to a Gaussian.
void blurInPlace(QImage &image)
{
    const int w = image.width();
    const int h = image.height();
    const int span = 2 * kBlurRadius + 1;
    std::vector<int> line(size_t(std::max(w, h)) * 3);
    auto pass = [&](int count, int length, auto pixelAt) {
        for (int i = 0; i < count; ++i) {
            for (int p = 0; p < kBlurPasses; ++p) {
                for (int j = 0; j < length; ++j) {
                    const QRgb c = *pixelAt(i, j);
                    line[size_t(j) * 3] = qRed(c);
                    line[size_t(j) * 3 + 1] = qGreen(c);
                    line[size_t(j) * 3 + 2] = qBlue(c);
                }
                for (int j = 0; j < length; ++j) {
                    int sum[3] = {0, 0, 0};
                    for (int k = -kBlurRadius; k <= kBlurRadius; ++k) {
                        const size_t at = size_t(std::clamp(j + k, 0, length - 1)) * 3;
                        for (int c = 0; c < 3; ++c)
                            sum[c] += line[at + size_t(c)];
                    }
                    *pixelAt(i, j) = qRgb(
                        (sum[0] + span / 2) / span, (sum[1] + span / 2) / span, (sum[2] + span / 2) / span);
                }
            }
        }
    };
    pass(h, w, [&](int y, int x) { return reinterpret_cast<QRgb *>(image.scanLine(y)) + x; });
    pass(w, h, [&](int x, int y) { return reinterpret_cast<QRgb *>(image.scanLine(y)) + x; });
}

} // namespace

bool PlacedPhoto::Look::movedFrom(const Look &before, QPoint *by) const
{
    Look moved = before;
    moved.shown.moveTopLeft(shown.topLeft());
    if (!(moved == *this) || before.pixels == 0)
        return false;
    *by = shown.topLeft() - before.shown.topLeft();
    return true;
}

void PlacedPhoto::clear()
{
    *this = PlacedPhoto();
}

PlacedPhoto::Look PlacedPhoto::look() const
{
    return {main_.pixels.isNull() ? 0 : main_.pixels.cacheKey(), blur_.isNull() ? 0 : blur_.cacheKey(),
        shown_, canvas_, blurredMargins_, blurredMargins_ ? 0 : marginColour_};
}

bool PlacedPhoto::mustRead(const Part &part, const QRect &needed, QSize shown) const
{
    const QRect asked = steppedRegion(needed, full_);
    const QSize atLeast = neededSize(asked, full_, shown);
    return part.pixels.isNull() || part.asked != asked || part.atLeast != atLeast;
}

void PlacedPhoto::readPart(Part &part, const QRect &needed, QSize shown, PictureRowsListener *rows)
{
    const QRect asked = steppedRegion(needed, full_);
    const QSize atLeast = neededSize(asked, full_, shown);
    if (!part.pixels.isNull() && part.asked == asked && part.atLeast == atLeast)
        return;
    // A file that failed for this very request fails again.
    if (failed_.file == file_ && failed_.asked == asked && failed_.atLeast == atLeast)
        throw CanvasError(failed_.reason.toStdString());
    try {
        // The old pixels go first: holding both would add a photo's worth
        // to the window's memory for a moment.
        part = Part();
        PictureInfo info;
        QImage pixels = ReadPicture(file_.path, {asked, atLeast}, kMatte, &info, rows);
        part = {asked, atLeast, std::move(pixels), info.scaledSize, info.scaledRegion};
    } catch (const PictureError &error) {
        failed_ = {file_, asked, atLeast, QString::fromUtf8(error.what())};
        throw CanvasError(error.what());
    }
}

namespace {

// Paints the photo into the canvas's image as its rows are read: each
// chunk of the canvas's rows as soon as the rows of the photo it takes are
// in, on threads of its own while the reader decodes, the rest once the
// reading is done.
class PaintAsRead final : public PictureRowsListener {
public:
    PaintAsRead(QImage &target, const QRect &shown, const QRect &visible)
        : target_(target)
        , shown_(shown)
        , visible_(visible)
    {
    }

    ~PaintAsRead() override { stop(false); }
    Q_DISABLE_COPY_MOVE(PaintAsRead)

    void started(const QImage &pixels, const PictureInfo &info) override
    {
        // Held, so that the pixels outlast a reading that fails while some
        // of them are being painted.
        pixels_ = pixels;
        resizing_.emplace(ResampleSource{&pixels_, info.scaledRegion.topLeft(), info.scaledSize},
            shown_.size(), visible_, target_, visible_.topLeft() + shown_.topLeft());
        // The rows come at the pace of the reading, which a couple of
        // threads keep up with (a row is decoded in about as long as it is
        // painted); more would only take cores from the reader's. The rest
        // join in once the reading is done.
        help(kPaintersWhileRead);
    }

    void rowsDone(int from, int to) override { resizing_->arrived(from, to); }

    // Once the reading is done: paints what is left with the photo just
    // read (which the reader may not have told of: it is then painted
    // whole here, with the pixels handed back). False when the reading
    // failed, or nothing was painted.
    bool finish(const ResampleSource &read)
    {
        if (!resizing_) {
            ResamplePicture(read, shown_.size(), visible_, target_, visible_.topLeft() + shown_.topLeft());
            return true;
        }
        resizing_->finished(true);
        help(resizing_->threads() - 1);
        const bool made = resizing_->work(0);
        stop(true);
        return made;
    }

    // Ends the painting: what waits for rows is dropped unless they all came.
    void stop(bool complete)
    {
        if (resizing_)
            resizing_->finished(complete);
        for (std::thread &helper : helpers_)
            helper.join();
        helpers_.clear();
    }

private:
    static constexpr int kPaintersWhileRead = 2;

    // Starts helpers up to `count` of them, each a worker of its own (this
    // thread is worker 0).
    void help(int count)
    {
        count = std::min(count, resizing_->threads() - 1);
        while (int(helpers_.size()) < count) {
            const int worker = int(helpers_.size()) + 1;
            try {
                helpers_.emplace_back([this, worker] { resizing_->work(worker); });
            } catch (const std::system_error &) {
                return; // a thread that cannot start leaves its share to the others
            }
        }
    }

    QImage &target_;
    QRect shown_;
    QRect visible_;
    QImage pixels_;
    std::optional<PictureResizing> resizing_;
    std::vector<std::thread> helpers_;
};

} // namespace

bool PlacedPhoto::load(const QString &path, const PhotoPlacement &placement, QSize canvas,
    const std::function<QImage *()> &paintInto)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw CanvasError("no such picture file");
    const FileKey file{info.absoluteFilePath(), info.size(), info.lastModified()};
    if (file != file_) {
        if (failed_.file == file && !failed_.asked.isValid())
            throw CanvasError(failed_.reason.toStdString());
        QSize full;
        try {
            full = ProbePicture(path).size;
        } catch (const PictureError &error) {
            failed_ = {file, QRect(), QSize(), QString::fromUtf8(error.what())};
            throw CanvasError(error.what());
        }
        const Failure failed = failed_;
        clear();
        failed_ = failed;
        file_ = file;
        full_ = full;
    }

    const QRect shown = PlacePhoto(full_, canvas, placement);
    const QRect visible = shown.intersected(QRect(QPoint(0, 0), canvas)).translated(-shown.topLeft());
    const QRect footprint = ResampleFootprint(full_, shown.size(), visible);
    bool painted = false;
    QImage *target = nullptr;
    try {
        if (paintInto && mustRead(main_, footprint, shown.size()))
            target = paintInto();
        if (target && target->size() == canvas && target->format() == QImage::Format_RGB32) {
            PaintAsRead painter(*target, shown, visible);
            readPart(main_, footprint, shown.size(), &painter);
            painted = painter.finish({&main_.pixels, main_.scaledRegion.topLeft(), main_.scaledSize});
        } else {
            readPart(main_, footprint, shown.size());
        }
        if (placement.blurredMargins && !shown.contains(QRect(QPoint(0, 0), canvas)))
            makeBlur(canvas);
        else
            blur_ = QImage();
    } catch (const CanvasError &) {
        // What was read of the photo went before the new reading: nothing
        // of it is shown now.
        const Failure failed = failed_;
        clear();
        failed_ = failed;
        throw;
    }
    canvas_ = canvas;
    shown_ = shown;
    marginColour_ = placement.marginColour | 0xff000000u;
    blurredMargins_ = !blur_.isNull();
    if (!painted)
        return false;
    for (const QRect &rect : QRegion(QRect(QPoint(0, 0), canvas)).subtracted(shown))
        paintMargins(*target, rect);
    return true;
}

void PlacedPhoto::makeBlur(QSize canvas)
{
    const int step = std::max(1, std::min(canvas.width(), canvas.height()) / kBlurSide);
    const QSize small(int(ceilDiv(canvas.width(), step)), int(ceilDiv(canvas.height(), step)));
    const QRect shown = PlacePhoto(full_, small, {.fit = PhotoFit::Fill});
    const QRect visible = shown.intersected(QRect(QPoint(0, 0), small)).translated(-shown.topLeft());
    const QSize wasSize = blur_.size();
    const int wasStep = blurStep_;
    const qint64 wasSource = blurSource_.pixels.cacheKey();
    readPart(blurSource_, ResampleFootprint(full_, shown.size(), visible), shown.size());
    if (!blur_.isNull() && wasSize == small && wasStep == step && wasSource == blurSource_.pixels.cacheKey())
        return;
    QImage blur(small, QImage::Format_RGB32);
    if (blur.isNull())
        throw CanvasError("out of memory for the canvas");
    ResamplePicture({&blurSource_.pixels, blurSource_.scaledRegion.topLeft(), blurSource_.scaledSize},
        shown.size(), visible, blur, visible.topLeft() + shown.topLeft());
    blurInPlace(blur);
    blur_ = std::move(blur);
    blurStep_ = step;
}

void PlacedPhoto::paint(QImage &image, const QRegion &region) const
{
    const QRegion inside = region.intersected(QRect(QPoint(0, 0), image.size()));
    paintPhotoParts(image, inside.intersected(shown_));
    for (const QRect &rect : inside.subtracted(shown_))
        paintMargins(image, rect);
}

void PlacedPhoto::paintPhotoParts(QImage &image, const QRegion &region) const
{
    // A region of several small rectangles (a moved photo's new edge and the
    // places drawn on, which a drag paints at every step) is cut into pieces
    // of rows shared out among threads; a large rectangle is shared out by
    // the resizer itself. Each piece is that part of the whole, wherever it
    // is cut.
    qint64 area = 0;
    qint64 largest = 0;
    for (const QRect &rect : region) {
        const qint64 pixels = qint64(rect.width()) * rect.height();
        area += pixels;
        largest = std::max(largest, pixels);
    }
    constexpr qint64 kPixelsForPieces = 32 * 1024;
    constexpr qint64 kPixelsForResizer = 512 * 1024;
    constexpr int kMostPainters = 4;
    constexpr int kPiecesEach = 3;
    constexpr int kLeastPieceRows = 16;
    if (area < kPixelsForPieces || largest >= kPixelsForResizer || main_.pixels.isNull()) {
        for (const QRect &rect : region)
            paintPhoto(image, rect);
        return;
    }
    const ResampleSource source{&main_.pixels, main_.scaledRegion.topLeft(), main_.scaledSize};
    const qint64 perPiece = std::max<qint64>(1, area / (kMostPainters * kPiecesEach));
    // Each piece's resizing is made here, so that its memory comes from this
    // thread's heap (row_bands.h says why); the threads only make them.
    std::vector<std::unique_ptr<PictureResizing>> pieces;
    for (const QRect &rect : region) {
        const int rows = int(std::clamp<qint64>(perPiece / rect.width(), kLeastPieceRows, rect.height()));
        for (int top = rect.top(); top <= rect.bottom(); top += rows) {
            const QRect piece(rect.left(), top, rect.width(), std::min(rows, rect.bottom() + 1 - top));
            pieces.push_back(std::make_unique<PictureResizing>(
                source, shown_.size(), piece.translated(-shown_.topLeft()), image, piece.topLeft()));
            pieces.back()->finished(true);
        }
    }
    std::atomic<size_t> next{0};
    const int painters = int(std::min<size_t>(kMostPainters, pieces.size()));
    InRowBands(0, painters - 1, painters, [&](int, int, int) {
        for (size_t i = next++; i < pieces.size(); i = next++)
            pieces[i]->work(0);
    });
}

void PlacedPhoto::paintPhoto(QImage &image, const QRect &rect) const
{
    ResamplePicture({&main_.pixels, main_.scaledRegion.topLeft(), main_.scaledSize}, shown_.size(),
        rect.translated(-shown_.topLeft()), image, rect.topLeft());
}

void PlacedPhoto::paintMargins(QImage &image, const QRect &rect) const
{
    if (blurredMargins_ && !blur_.isNull()) {
        ResamplePicture(
            {&blur_, QPoint(0, 0), blur_.size()}, blur_.size() * blurStep_, rect, image, rect.topLeft());
        return;
    }
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::fill(line + rect.left(), line + rect.right() + 1, marginColour_);
    }
}

} // namespace koyomira
