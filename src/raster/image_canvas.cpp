#include "raster/image_canvas.h"

#include "canvas/luminance.h"
#include "files/file_saving.h"
#include "pictures/core/row_bands.h"
#include "pictures/read/picture_reader.h"
#include "pictures/write/bmp_writer.h"
#include "raster/calendar_font.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <utility>

namespace koyomira {

namespace {

// A whole canvas's reset (a new size, a new picture, fresh storage), about
// 10 MB for a phone's picture, takes a third of the time on four threads as
// on one, the first touches of fresh storage included; a small area is put
// back at once.
void inBands(const QRect &area, const std::function<void(int top, int bottom)> &rows)
{
    constexpr qint64 kPixelsForThreads = qint64(1) << 20;
    const bool large = qint64(area.width()) * area.height() >= kPixelsForThreads;
    InRowBands(
        area.top(), area.bottom(), large ? 4 : 1, [&rows](int, int top, int bottom) { rows(top, bottom); });
}

// Lays the pen over a run of pixels with the glyph's coverage of each. Full
// coverage gives the pen exactly, no coverage the pixel; one loop without
// branches, which the compiler can widen.
void blendRun(QRgb *pixels, const std::uint8_t *coverage, qint64 count, QRgb pen)
{
    const unsigned penRed = qRed(pen);
    const unsigned penGreen = qGreen(pen);
    const unsigned penBlue = qBlue(pen);
    for (qint64 i = 0; i < count; ++i) {
        const unsigned c = coverage[i];
        const unsigned rest = 255 - c;
        const QRgb under = pixels[i];
        unsigned red = penRed * c + ((under >> 16) & 0xff) * rest + 128;
        unsigned green = penGreen * c + ((under >> 8) & 0xff) * rest + 128;
        unsigned blue = penBlue * c + (under & 0xff) * rest + 128;
        red = (red + (red >> 8)) >> 8;
        green = (green + (green >> 8)) >> 8;
        blue = (blue + (blue >> 8)) >> 8;
        pixels[i] = 0xff000000u | red << 16 | green << 8 | blue;
    }
}

} // namespace

// The storage of one image, with where it goes back to and, once the
// canvas has given the image up, what its pixels show.
struct ImageCanvas::Lease {
    std::shared_ptr<Spare> spare;
    void *bytes = nullptr;
    size_t capacity = 0;
    ResetState state;
    bool plainOutsideDirty = false;
    QRect dirty;
};

struct ImageCanvas::Spare {
    std::mutex mutex;
    void *bytes = nullptr;
    size_t capacity = 0;
    // What the pixels showed when the image they were on was given up.
    ResetState state;
    bool plainOutsideDirty = false;
    QRect dirty;
    ~Spare() { std::free(bytes); }
};

namespace {

void giveBack(void *info)
{
    auto *lease = static_cast<ImageCanvas::Lease *>(info);
    {
        ImageCanvas::Spare &spare = *lease->spare;
        const std::lock_guard lock(spare.mutex);
        std::swap(spare.bytes, lease->bytes);
        std::swap(spare.capacity, lease->capacity);
        spare.state = lease->state;
        spare.plainOutsideDirty = lease->plainOutsideDirty;
        spare.dirty = lease->dirty;
    }
    std::free(lease->bytes); // the spare it replaced, if any
    delete lease;
}

} // namespace

QImage ImageCanvas::newImage(bool *plainOutside, QRect *dirty)
{
    const size_t need = size_t(width_) * size_t(height_) * 4;
    void *bytes = nullptr;
    size_t capacity = 0;
    {
        const std::lock_guard lock(spare_->mutex);
        // A spare far larger than needed is let go rather than kept.
        if (spare_->bytes && spare_->capacity >= need && spare_->capacity <= 2 * need) {
            std::swap(bytes, spare_->bytes);
            std::swap(capacity, spare_->capacity);
            const ResetState state{resetKey(placed_.look()), windowColor_.rgba(), QSize(width_, height_)};
            *plainOutside = spare_->plainOutsideDirty && spare_->state == state;
            *dirty = spare_->dirty;
        }
    }
    if (!bytes) {
        {
            const std::lock_guard lock(spare_->mutex);
            std::free(std::exchange(spare_->bytes, nullptr));
            spare_->capacity = 0;
        }
        // Room for the size to grow by an eighth without new memory.
        capacity = need + need / 8;
        bytes = std::malloc(capacity);
        *plainOutside = false;
        if (!bytes)
            return {};
    }
    Lease *lease = nullptr;
    try {
        lease = new Lease{spare_, bytes, capacity, {}, false, {}};
    } catch (...) {
        std::free(bytes); // not yet anybody's
        throw;
    }
    QImage image(static_cast<uchar *>(bytes), width_, height_, qsizetype(width_) * 4, QImage::Format_RGB32,
        giveBack, lease);
    if (image.isNull()) {
        giveBack(lease);
        lease = nullptr;
    }
    lease_ = lease;
    return image;
}

// The face is looked for at the first text (setFontSize or print): that
// starts the font database, which a window need not wait for.
ImageCanvas::ImageCanvas()
    : spare_(std::make_shared<Spare>())
{
}

ImageCanvas::~ImageCanvas() = default;

void ImageCanvas::setWindowColor(const QColor &colour)
{
    windowColor_ = colour.toRgb();
    windowColor_.setAlpha(255);
    plainOutsideDirty_ = false;
}

const QImage &ImageCanvas::image()
{
    materialize();
    return image_;
}

std::optional<ImageCanvas::DrawnRows> ImageCanvas::drawnRows()
{
    materialize();
    if (!plainOutsideDirty_ || image_.isNull())
        return std::nullopt;
    DrawnRows drawn{.state = {resetKey(painted_), windowColor_.rgba(), QSize(width_, height_)}};
    if (!dirty_.isEmpty()) {
        drawn.top = dirty_.top();
        drawn.bottom = dirty_.bottom();
    }
    return drawn;
}

QRect ImageCanvas::takeChangedArea()
{
    materialize();
    return std::exchange(changed_, QRect());
}

bool ImageCanvas::takeStorage(bool keepPicture)
{
    if (width_ == 0 || height_ == 0) {
        lease_ = nullptr;
        image_ = QImage();
        return false;
    }
    // A picture handed out by image() may still share these pixels; they are
    // about to be overwritten, so take other storage rather than a copy.
    // The old image goes first: at a phone's size, holding both for a
    // moment would be a sixth of the window's memory; and its storage comes
    // back as the spare unless a picture still uses it.
    // A placed photo's picture that someone still holds stays readable: the
    // new storage starts as a copy of it, which costs far less than
    // painting the photo again (the preview's scaler holds it during a
    // drag).
    QImage previous;
    QRect previousDirty;
    QRegion previousDrawn;
    if (keepPicture && placedShown_ && plainOutsideDirty_ && !image_.isDetached()
        && image_.size() == QSize(width_, height_) && image_.format() == QImage::Format_RGB32) {
        previous = image_;
        previousDirty = dirty_;
        previousDrawn = drawn_;
    }
    if (image_.size() != QSize(width_, height_) || image_.format() != QImage::Format_RGB32
        || !image_.isDetached()) {
        // What the pixels show goes with them; nobody else writes the
        // lease while the canvas still holds the image.
        if (lease_ && !image_.isNull()) {
            lease_->state = {resetKey(painted_), windowColor_.rgba(), image_.size()};
            lease_->plainOutsideDirty = plainOutsideDirty_;
            lease_->dirty = dirty_;
        }
        lease_ = nullptr;
        image_ = QImage();
        image_ = newImage(&plainOutsideDirty_, &dirty_);
        drawn_ = QRegion(dirty_);
        // Storage that shows the present reset state shows the photo as it
        // lies now.
        if (placedShown_ && plainOutsideDirty_) {
            painted_ = placed_.look();
        } else if (!previous.isNull() && !image_.isNull()) {
            // In bands: the copy is most of the cost of a year's second
            // picture (fresh storage's pages are first touched here).
            const auto rowBytes = static_cast<size_t>(width_) * sizeof(QRgb);
            uchar *const to = image_.bits();
            const qsizetype toStride = image_.bytesPerLine();
            const uchar *const from = previous.constBits();
            const qsizetype fromStride = previous.bytesPerLine();
            inBands(QRect(0, 0, width_, height_), [&](int top, int bottom) {
                for (int y = top; y <= bottom; ++y)
                    std::memcpy(to + y * toStride, from + y * fromStride, rowBytes);
            });
            plainOutsideDirty_ = true;
            dirty_ = previousDirty;
            drawn_ = previousDrawn;
        }
    }
    if (image_.isNull())
        throw std::bad_alloc();
    return true;
}

// Rebuilds the image from the background at the current size.
void ImageCanvas::resetImage()
{
    if (!takeStorage(true))
        return;
    QRect area(0, 0, width_, height_);
    if (!plainOutsideDirty_)
        changed_ = area;
    if (placedShown_) {
        resetPlaced();
        return;
    }
    // The same background under the same drawing's place: only what was
    // drawn is put back, which is most of the reset's cost saved on a large
    // canvas (a step, a drag).
    if (plainOutsideDirty_)
        area = dirty_.intersected(area);
    changed_ |= area;
    plainOutsideDirty_ = true;
    dirty_ = QRect();
    drawn_ = QRegion();
    if (area.isEmpty())
        return;

    const int bgWidth = std::min(width_, background_.width());
    const int bgHeight = std::min(height_, background_.height());
    uchar *bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    const QRgb window = windowColor_.rgb();
    inBands(area, [&](int top, int bottom) {
        for (int y = top; y <= bottom; ++y) {
            auto *line = reinterpret_cast<QRgb *>(bits + y * stride);
            int x = area.left();
            if (y < bgHeight && x < bgWidth) {
                const int end = std::min(area.right() + 1, bgWidth);
                std::memcpy(line + x, reinterpret_cast<const QRgb *>(background_.constScanLine(y)) + x,
                    static_cast<size_t>(end - x) * sizeof(QRgb));
                x = end;
            }
            std::fill(line + x, line + area.right() + 1, window);
        }
    });
}

// The placed photo's reset: only what was drawn is painted again when the
// photo lies as before; when it only moved, what the image shows of it is
// moved along and only what that leaves is painted, so a drag of the photo
// costs its new edge and the drawing's place, not the whole canvas.
void ImageCanvas::resetPlaced()
{
    const QRect whole(0, 0, width_, height_);
    const PlacedPhoto::Look look = placed_.look();
    QRegion repaint(whole);
    QPoint by;
    if (plainOutsideDirty_ && look == painted_)
        repaint = drawn_.intersected(whole);
    else if (plainOutsideDirty_ && look.movedFrom(painted_, &by))
        repaint = movePainted(by, painted_.shown, look.shown);
    // A move changes every pixel of the photo the canvas shows.
    changed_ |= by.isNull() ? repaint.boundingRect() : whole;
    painted_ = look;
    plainOutsideDirty_ = true;
    dirty_ = QRect();
    drawn_ = QRegion();
    placed_.paint(image_, repaint);
}

void ImageCanvas::moveRows(const QRect &moved, QPoint by)
{
    uchar *const bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    const auto bytes = static_cast<size_t>(moved.width()) * sizeof(QRgb);
    const int dy = by.y();
    // Row y takes row y - dy. In bands of rows side by side, each band
    // reads the |dy| rows next to it that the band beside writes: those are
    // taken aside first, and read from there.
    constexpr qint64 kPixelsForBands = qint64(1) << 20;
    constexpr int kBands = 4;
    const int height = moved.height();
    const int bands = qint64(moved.width()) * height >= kPixelsForBands && std::abs(dy) * kBands * 2 < height
        ? kBands
        : 1;
    const int bandRows = (height + bands - 1) / bands;
    const int aside = bands > 1 ? std::abs(dy) : 0;
    std::vector<QRgb> kept(size_t(aside) * size_t(moved.width()) * size_t(bands));
    auto sourceRow = [&](int y) {
        return reinterpret_cast<const QRgb *>(bits + (y - dy) * stride) + (moved.left() - by.x());
    };
    auto keptRow = [&](int band, int i) {
        return kept.data() + (size_t(band) * size_t(aside) + size_t(i)) * size_t(moved.width());
    };
    // Band b's rows [top, bottom]; it reads rows top - dy .. bottom - dy, of
    // which those outside it (moving down: above its top; up: below its
    // bottom) another band writes.
    auto bandTop = [&](int band) { return moved.top() + band * bandRows; };
    auto bandBottom = [&](int band) { return std::min(moved.bottom(), bandTop(band) + bandRows - 1); };
    for (int band = 0; band < bands && aside > 0; ++band) {
        for (int i = 0; i < aside; ++i) {
            const int y = dy > 0 ? bandTop(band) + i : bandBottom(band) - i;
            const int from = y - dy;
            if (from >= moved.top() && from <= moved.bottom()
                && (from < bandTop(band) || from > bandBottom(band)))
                std::memcpy(keptRow(band, i), sourceRow(y), bytes);
        }
    }
    InRowBands(0, bands - 1, bands, [&](int band, int, int) {
        const int top = bandTop(band);
        const int bottom = bandBottom(band);
        auto moveRow = [&](int y) {
            const int from = y - dy;
            const bool takenAside
                = bands > 1 && from >= moved.top() && from <= moved.bottom() && (from < top || from > bottom);
            const QRgb *source = takenAside ? keptRow(band, dy > 0 ? y - top : bottom - y) : sourceRow(y);
            std::memmove(reinterpret_cast<QRgb *>(bits + y * stride) + moved.left(), source, bytes);
        };
        if (dy > 0) {
            for (int y = bottom; y >= top; --y)
                moveRow(y);
        } else {
            for (int y = top; y <= bottom; ++y)
                moveRow(y);
        }
    });
}

QRegion ImageCanvas::movePainted(QPoint by, const QRect &before, const QRect &after)
{
    const QRect whole(0, 0, width_, height_);
    const QRect moved = before.intersected(whole).translated(by).intersected(after).intersected(whole);
    if (!moved.isEmpty())
        moveRows(moved, by);
    // Kept: the photo moved along, but for what was drawn over it; and the
    // margins that were margins before and were not drawn on.
    const QRegion kept = QRegion(moved).subtracted(drawn_.translated(by));
    const QRegion margins = QRegion(whole).subtracted(after).subtracted(before).subtracted(drawn_);
    return QRegion(whole).subtracted(kept).subtracted(margins);
}

qint64 ImageCanvas::resetKey(const PlacedPhoto::Look &look)
{
    if (!placedShown_)
        return background_.cacheKey();
    // Each placement of the photo in turn gets a number of its own, kept
    // apart from the cache keys of pictures at their own size: the same
    // number stands for the same placement, never for another.
    if (!(look == keyedLook_)) {
        keyedLook_ = look;
        ++keyedSerial_;
    }
    return (qint64(1) << 62) | keyedSerial_;
}

void ImageCanvas::materialize()
{
    if (!resetPending_)
        return;
    resetPending_ = false;
    resetImage();
}

void ImageCanvas::clear()
{
    resetPending_ = true;
    position_ = QPoint(0, 0);
}

bool ImageCanvas::covers(const DecodedPicture &picture) const
{
    return picture.pixels.width() >= std::min(width_, picture.fullSize.width())
        && picture.pixels.height() >= std::min(height_, picture.fullSize.height());
}

void ImageCanvas::setBackground(const QString &path, const PhotoPlacement &placement)
{
    if (path.isEmpty()) {
        if (!background_.isNull() || placedShown_)
            plainOutsideDirty_ = false;
        background_ = QImage();
        placed_.clear();
        placedShown_ = false;
        backgroundPath_.clear();
        backgroundError_.clear();
        resetPending_ = true;
        return;
    }

    if (placement.fit != PhotoFit::Original) {
        setPlacedBackground(path, placement);
        return;
    }

    const QFileInfo info(path);
    if (!info.isFile()) {
        backgroundError_ = QStringLiteral("no such picture file");
        throw CanvasError("no such picture file");
    }
    DecodedPicture key;
    key.path = info.absoluteFilePath();
    key.fileSize = info.size();
    key.modified = info.lastModified();

    if (key.path != cache_.path || key.fileSize != cache_.fileSize || key.modified != cache_.modified
        || cache_.pixels.isNull() || !covers(cache_)) {
        // 64 pixels more each way, rounded up to 64: some sixty to a
        // hundred steps of the size up reuse the decode, and every step
        // down. Columns cost as rows do, since only those shown are
        // decoded, and the window's memory is mostly this picture and the
        // canvas: a phone's 1080 x 2400 takes 11.5 MB of it, 1.1 times the
        // canvas (an eighth more each way took 14 MB and held the window
        // above 64 MB).
        auto roundUp = [](int v) { return (v + 63) / 64 * 64; };
        QSize request(width_, height_);
        if (headroom_) {
            const QSize roomy(roundUp(width_ + 64), roundUp(height_ + 64));
            if (qint64(roomy.width()) * roomy.height() * 4 <= kMaxHeadroomBytes)
                request = roomy;
        }

        // A file that failed for as large a request fails again: reading
        // more of it can only meet the same fault.
        if (key.path == failed_.path && key.fileSize == failed_.fileSize && key.modified == failed_.modified
            && request.width() >= failed_.requested.width()
            && request.height() >= failed_.requested.height()) {
            backgroundError_ = failed_.reason;
            throw CanvasError(failed_.reason.toStdString());
        }
        try {
            key.pixels = ReadPicture(path, request, windowColor_, &key.fullSize);
        } catch (const PictureError &error) {
            failed_ = {key.path, key.fileSize, key.modified, request, QString::fromUtf8(error.what())};
            backgroundError_ = failed_.reason;
            throw CanvasError(error.what());
        }
        cache_ = std::move(key);
    }
    if (background_.cacheKey() != cache_.pixels.cacheKey() || placedShown_)
        plainOutsideDirty_ = false;
    placed_.clear();
    placedShown_ = false;
    background_ = cache_.pixels;
    backgroundPath_ = path;
    backgroundError_.clear();
    resetPending_ = true;
}

void ImageCanvas::setPlacedBackground(const QString &path, const PhotoPlacement &placement)
{
    // A photo read anew is painted into the image as its rows come, on
    // storage of the image's own: nothing else there is kept, so none is
    // copied in.
    bool handedOut = false;
    const auto paintInto = [this, &handedOut]() -> QImage * {
        handedOut = true;
        return takeStorage(false) ? &image_ : nullptr;
    };
    bool painted = false;
    try {
        painted = placed_.load(path, placement, QSize(width_, height_), paintInto);
    } catch (const CanvasError &error) {
        if (handedOut)
            plainOutsideDirty_ = false;
        backgroundError_ = QString::fromUtf8(error.what());
        if (placedShown_ && placed_.isEmpty()) {
            // The photo shown went while the new part of it was read.
            placedShown_ = false;
            plainOutsideDirty_ = false;
            backgroundPath_.clear();
            resetPending_ = true;
        }
        throw;
    }
    if (!placedShown_ || handedOut)
        plainOutsideDirty_ = false;
    placedShown_ = true;
    if (painted) {
        // It shows the photo as it lies now, and nothing drawn.
        painted_ = placed_.look();
        plainOutsideDirty_ = true;
        dirty_ = QRect();
        drawn_ = QRegion();
        changed_ = QRect(0, 0, width_, height_);
    }
    // The photo at its own size is no longer shown: its pixels go.
    background_ = QImage();
    cache_ = DecodedPicture();
    backgroundPath_ = path;
    backgroundError_.clear();
    resetPending_ = true;
}

void ImageCanvas::setSize(int width, int height)
{
    if (width < 0 || height < 0)
        throw CanvasError("negative canvas size");
    if (width > kMaxSide || height > kMaxSide)
        throw CanvasError("canvas size too large");
    if (width == width_ && height == height_)
        return;

    if (resetPending_) {
        width_ = width;
        height_ = height;
        return;
    }
    // Keep what was drawn at the top-left; new area shows the background.
    const QImage old = image_;
    width_ = width;
    height_ = height;
    resetImage();
    const int keepWidth = std::min(old.width(), width_);
    const int keepHeight = std::min(old.height(), height_);
    for (int y = 0; y < keepHeight; ++y)
        std::memcpy(image_.scanLine(y), old.constScanLine(y), static_cast<size_t>(keepWidth) * sizeof(QRgb));
    dirty_ |= QRect(0, 0, keepWidth, keepHeight);
    drawn_ += QRect(0, 0, keepWidth, keepHeight);
    changed_ = QRect(0, 0, width_, height_);
}

void ImageCanvas::setFontSize(int points, int scale)
{
    // The classic sizes are drawn pixel-crisp, as their faces were made
    // for; scaled up, the outlines are anti-aliased.
    antialiased_ = scale > 1;
    font_ = CalendarFont::forPixels(CalendarFont::pixelSizeForPoints(points) * std::max(1, scale));
    fontPixels_ = font_.pixelSize();
    metrics_.emplace(font_);
}

void ImageCanvas::setForeColor(Rgb colour)
{
    fore_ = qRgb(colour.r, colour.g, colour.b);
}

void ImageCanvas::moveTo(int x, int y)
{
    position_ = QPoint(x, y);
}

const ImageCanvas::TextStamp &ImageCanvas::stampFor(const QString &text)
{
    if (!metrics_)
        setFontSize(6, 1);
    const auto key = std::make_pair(fontPixels_ * 2 + int(antialiased_), text);
    if (const auto found = stamps_.constFind(key); found != stamps_.constEnd())
        return *found;
    if (stamps_.size() > 1024)
        stamps_.clear(); // a calendar needs a few dozen; stay bounded for anything else

    // Draw white on black with the very font and baseline of the canvas,
    // with room around for glyphs that reach outside their cell.
    TextStamp stamp;
    stamp.advance = metrics_->horizontalAdvance(text);
    const int pad = 2 * fontPixels_ + 2;
    const QSize maskSize(stamp.advance + 2 * pad, metrics_->height() + 2 * pad);
    if (!antialiased_) {
        QImage mask(maskSize, QImage::Format_RGB32);
        mask.fill(Qt::black);
        {
            QPainter p(&mask);
            p.setFont(font_);
            p.setPen(Qt::white);
            p.drawText(QPoint(pad, pad + metrics_->ascent()), text);
        }
        for (int y = 0; y < mask.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
            for (int x = 0; x < mask.width(); ++x)
                if (qRed(line[x]) >= 128)
                    stamp.add(x - pad, y - pad, 255);
        }
    } else {
        // The glyphs' outlines, as the face designs them, filled by Qt's own
        // anti-aliasing in grey levels: neither the desktop's font settings
        // (anti-aliasing, hinting, subpixel order) nor its scaling reach
        // them, so a scaled picture is the same bytes everywhere.
        QImage mask(maskSize, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QPainterPath outlines;
            outlines.addText(QPointF(pad, pad + metrics_->ascent()), font_, text);
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(outlines, Qt::white);
        }
        for (int y = 0; y < mask.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
            for (int x = 0; x < mask.width(); ++x) {
                if (const int alpha = qAlpha(line[x]); alpha > 0)
                    stamp.add(x - pad, y - pad, static_cast<std::uint8_t>(alpha));
            }
        }
    }
    return *stamps_.insert(key, std::move(stamp));
}

void ImageCanvas::TextStamp::add(int x, int y, std::uint8_t cover)
{
    if (runs.empty() || runs.back().y != y || runs.back().x + runs.back().length != x)
        runs.push_back({y, x, 0, coverage.size()});
    ++runs.back().length;
    coverage.push_back(cover);
    bounds |= QRect(x, y, 1, 1);
}

void ImageCanvas::print(const QString &text, bool stayOnLine)
{
    const TextStamp &stamp = stampFor(text);
    if (width_ > 0 && height_ > 0 && !stamp.runs.empty()) {
        materialize();
        const qint64 originX = position_.x();
        const qint64 originY = position_.y();
        const QRect drawn = stamp.bounds.translated(position_).intersected(QRect(0, 0, width_, height_));
        dirty_ |= drawn;
        drawn_ += drawn;
        changed_ |= drawn;
        uchar *bits = image_.bits();
        const qsizetype stride = image_.bytesPerLine();
        for (const TextStamp::Run &run : stamp.runs) {
            const qint64 y = originY + run.y;
            const qint64 start = originX + run.x;
            if (y < 0 || y >= height_ || start >= width_ || start + run.length <= 0)
                continue;
            const qint64 from = std::max<qint64>(start, 0);
            const qint64 to = std::min<qint64>(start + run.length, width_);
            QRgb *pixel = reinterpret_cast<QRgb *>(bits + y * stride) + from;
            const std::uint8_t *cover = stamp.coverage.data() + run.first + (from - start);
            blendRun(pixel, cover, to - from, fore_);
        }
    }
    if (stayOnLine)
        position_.rx() += stamp.advance;
    else
        position_ = QPoint(0, position_.y() + metrics_->height());
}

void ImageCanvas::setRasterMode(RasterMode mode)
{
    mode_ = mode;
}

void ImageCanvas::fillRect(int x1, int y1, int x2, int y2, Rgb colour)
{
    if (width_ == 0 || height_ == 0)
        return;
    // Both corners are inside, whichever order they come in.
    const QRect rect
        = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)))
              .intersected(QRect(0, 0, width_, height_));
    if (rect.isEmpty())
        return;
    materialize();
    dirty_ |= rect;
    drawn_ += rect;
    changed_ |= rect;
    const QRgb pen = qRgb(colour.r, colour.g, colour.b);
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image_.scanLine(y));
        if (mode_ == RasterMode::MergePenNot) {
            // pen | ~pixel in each 8-bit channel; the pixels stay opaque.
            for (int x = rect.left(); x <= rect.right(); ++x)
                line[x] = 0xff000000u | pen | ~line[x];
        } else {
            std::fill(line + rect.left(), line + rect.right() + 1, pen);
        }
    }
}

TextInk ImageCanvas::measure(const QString &text)
{
    const TextStamp &stamp = stampFor(text);
    return {stamp.bounds, stamp.advance};
}

namespace {

// The rectangle with both corners included, in either order.
QRect cornersRect(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
}

// How many of a pixel's 4 x 4 sample points lie inside a rectangle of
// pixels whose corners are rounded to the radius: 16 inside, 0 outside. In
// eighths of a pixel, so that the arithmetic stays in integers.
int roundedCoverage(const QRect &rect, int radius, int x, int y)
{
    const int r8 = 8 * radius;
    const int left = 8 * rect.left() + r8;
    const int right = 8 * (rect.right() + 1) - r8;
    const int top = 8 * rect.top() + r8;
    const int bottom = 8 * (rect.bottom() + 1) - r8;
    int inside = 0;
    for (int j = 0; j < 4; ++j) {
        const int sy = 8 * y + 2 * j + 1;
        const int dy = sy < top ? top - sy : sy > bottom ? sy - bottom : 0;
        for (int i = 0; i < 4; ++i) {
            const int sx = 8 * x + 2 * i + 1;
            const int dx = sx < left ? left - sx : sx > right ? sx - right : 0;
            if (qint64(dx) * dx + qint64(dy) * dy <= qint64(r8) * r8)
                ++inside;
        }
    }
    return inside;
}

} // namespace

void ImageCanvas::blendRect(int x1, int y1, int x2, int y2, Rgb colour, int opacity, int radius)
{
    const QRect whole = cornersRect(x1, y1, x2, y2);
    const QRect rect = whole.intersected(QRect(0, 0, width_, height_));
    opacity = std::clamp(opacity, 0, 255);
    if (rect.isEmpty() || opacity == 0)
        return;
    radius = std::clamp(radius, 0, std::min(whole.width(), whole.height()) / 2);
    materialize();
    dirty_ |= rect;
    changed_ |= rect;
    drawn_ += rect;
    const unsigned penRed = colour.r;
    const unsigned penGreen = colour.g;
    const unsigned penBlue = colour.b;
    auto blend = [&](QRgb &pixel, unsigned alpha) {
        const unsigned rest = 255 - alpha;
        const unsigned red = (penRed * alpha + qRed(pixel) * rest + 127) / 255;
        const unsigned green = (penGreen * alpha + qGreen(pixel) * rest + 127) / 255;
        const unsigned blue = (penBlue * alpha + qBlue(pixel) * rest + 127) / 255;
        pixel = 0xff000000u | red << 16 | green << 8 | blue;
    };
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image_.scanLine(y));
        const bool cornerRow = y < whole.top() + radius || y > whole.bottom() - radius;
        for (int x = rect.left(); x <= rect.right(); ++x) {
            unsigned alpha = static_cast<unsigned>(opacity);
            if (cornerRow && (x < whole.left() + radius || x > whole.right() - radius)) {
                const int inside = roundedCoverage(whole, radius, x, y);
                if (inside == 0)
                    continue;
                alpha = (alpha * static_cast<unsigned>(inside) + 8) / 16;
            }
            blend(line[x], alpha);
        }
    }
}

std::optional<int> ImageCanvas::medianLuminance(int x1, int y1, int x2, int y2)
{
    const QRect rect = cornersRect(x1, y1, x2, y2).intersected(QRect(0, 0, width_, height_));
    if (rect.isEmpty())
        return std::nullopt;
    materialize();
    // A large area is sampled on a regular grid of some 16 000 points,
    // which decides between two palettes as well as every pixel would.
    const qint64 area = qint64(rect.width()) * rect.height();
    const int step = std::max(1, static_cast<int>(std::sqrt(double(area) / 16384.0)));
    std::vector<qint64> counts(10001, 0);
    qint64 samples = 0;
    QRgb last = 0;
    int lastLuminance = RelativeLuminance({0, 0, 0});
    for (int y = rect.top(); y <= rect.bottom(); y += step) {
        const auto *line = reinterpret_cast<const QRgb *>(image_.constScanLine(y));
        for (int x = rect.left(); x <= rect.right(); x += step) {
            ++samples;
            const QRgb pixel = line[x] | 0xff000000u;
            if (pixel != last) {
                last = pixel;
                lastLuminance = RelativeLuminance({static_cast<std::uint8_t>(qRed(pixel)),
                    static_cast<std::uint8_t>(qGreen(pixel)), static_cast<std::uint8_t>(qBlue(pixel))});
            }
            ++counts[static_cast<size_t>(lastLuminance)];
        }
    }
    // The lower median of an even count.
    const qint64 half = (samples + 1) / 2;
    qint64 seen = 0;
    for (int luminance = 0; luminance <= 10000; ++luminance) {
        seen += counts[static_cast<size_t>(luminance)];
        if (seen >= half)
            return luminance;
    }
    return 10000;
}

void ImageCanvas::exportBitmap(const QString &path)
{
    const QImage &pixels = image();
    if (pixels.isNull())
        throw CanvasError("the canvas is empty");
    QString error;
    if (!SaveFileAtomically(
            path, [&pixels](QIODevice &device) { return WriteBmp24(device, pixels); }, &error))
        throw CanvasError("cannot write the bitmap: " + error.toStdString());
}

} // namespace koyomira
