#include "canvas/image_canvas.h"

#include "canvas/bmp_writer.h"
#include "canvas/calendar_font.h"
#include "canvas/file_saving.h"
#include "canvas/picture_reader.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace koyomira {

ImageCanvas::ImageCanvas()
{
    setFontSize(6);
}

ImageCanvas::~ImageCanvas() = default;

void ImageCanvas::setWindowColor(const QColor &colour)
{
    windowColor_ = colour.toRgb();
    windowColor_.setAlpha(255);
}

const QImage &ImageCanvas::image()
{
    materialize();
    return image_;
}

// Rebuilds the image from the background at the current size.
void ImageCanvas::resetImage()
{
    if (width_ == 0 || height_ == 0) {
        image_ = QImage();
        return;
    }
    // A picture handed out by image() may still share these pixels; they are
    // about to be overwritten, so take a fresh buffer rather than a copy.
    if (image_.size() != QSize(width_, height_) || image_.format() != QImage::Format_RGB32
        || !image_.isDetached())
        image_ = QImage(width_, height_, QImage::Format_RGB32);
    if (image_.isNull())
        throw CanvasError("out of memory for the canvas");

    const int bgWidth = std::min(width_, background_.width());
    const int bgHeight = std::min(height_, background_.height());
    if (bgWidth < width_ || bgHeight < height_)
        image_.fill(windowColor_);
    const auto rowBytes = static_cast<size_t>(bgWidth) * sizeof(QRgb);
    for (int y = 0; y < bgHeight; ++y)
        std::memcpy(image_.scanLine(y), background_.constScanLine(y), rowBytes);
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

QImage ImageCanvas::readPicture(
    const QString &path, int width, int height, const QColor &matte, QSize *fullSize)
{
    return ReadPicture(path, QSize(width, height), matte, fullSize);
}

void ImageCanvas::setBackground(const QString &path)
{
    if (path.isEmpty()) {
        background_ = QImage();
        backgroundPath_.clear();
        backgroundError_.clear();
        resetPending_ = true;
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
        // Extra columns cost next to nothing to decode (whole rows are
        // decoded anyway); extra rows cost their share, so fewer of them.
        auto roundUp = [](int v) { return (v + 63) / 64 * 64; };
        QSize request(width_, height_);
        if (headroom_) {
            const QSize roomy(roundUp(width_ + width_ / 2 + 64), roundUp(height_ + height_ / 8 + 64));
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
            key.pixels = readPicture(path, request.width(), request.height(), windowColor_, &key.fullSize);
        } catch (const CanvasError &error) {
            failed_ = {key.path, key.fileSize, key.modified, request, QString::fromUtf8(error.what())};
            backgroundError_ = failed_.reason;
            throw;
        }
        cache_ = std::move(key);
    }
    background_ = cache_.pixels;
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
}

void ImageCanvas::setFontSize(int points)
{
    font_ = CalendarFont::forPoints(points);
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
    const auto key = std::make_pair(fontPixels_, text);
    if (const auto found = stamps_.constFind(key); found != stamps_.constEnd())
        return *found;
    if (stamps_.size() > 1024)
        stamps_.clear(); // a calendar needs a few dozen; stay bounded for anything else

    // Draw white on black with the very font and baseline of the canvas,
    // with room around for glyphs that reach outside their cell.
    TextStamp stamp;
    stamp.advance = metrics_->horizontalAdvance(text);
    const int pad = 2 * fontPixels_ + 2;
    QImage mask(stamp.advance + 2 * pad, metrics_->height() + 2 * pad, QImage::Format_RGB32);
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
                stamp.pixels.emplace_back(x - pad, y - pad);
    }
    return *stamps_.insert(key, std::move(stamp));
}

void ImageCanvas::print(const QString &text, bool stayOnLine)
{
    const TextStamp &stamp = stampFor(text);
    if (width_ > 0 && height_ > 0 && !stamp.pixels.empty()) {
        materialize();
        const qint64 originX = position_.x();
        const qint64 originY = position_.y();
        for (const QPoint &p : stamp.pixels) {
            const qint64 x = originX + p.x();
            const qint64 y = originY + p.y();
            if (x >= 0 && y >= 0 && x < width_ && y < height_)
                reinterpret_cast<QRgb *>(image_.scanLine(int(y)))[x] = fore_;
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
