#include "pictures/core/reader_parts.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <new>

namespace koyomira {

namespace pictures {

QRect regionIn(const QRect &asked, QSize full)
{
    const QRect whole(QPoint(0, 0), full);
    if (asked.isEmpty())
        return whole;
    const QRect region = asked & whole;
    if (region.isEmpty())
        refuse(kRegionMisses);
    return region;
}

void refuse(const char *reason)
{
    throw PictureError(reason);
}

void refuse(const QString &reason)
{
    throw PictureError(reason.toStdString());
}

void checkWorkingMemory(qint64 needed, qint64 limit)
{
    if (needed > limit) {
        constexpr qint64 mb = 1 << 20;
        refuse(QStringLiteral("picture needs %1 MB to decode, more than the %2 MB allowed")
                   .arg((needed + mb - 1) / mb)
                   .arg(limit / mb));
    }
}

void checkPictureSize(QSize full)
{
    if (qint64(full.width()) * full.height() > kMaxPicturePixels)
        refuse("picture is too large");
}

RegionPixels::RegionPixels(QSize size, const QColor &matte, int factor)
    : out_(factor > 1 ? QSize((size.width() + factor - 1) / factor, (size.height() + factor - 1) / factor)
                      : size,
        QImage::Format_RGB32)
    , matte_(matte)
    , width_(size.width())
    , height_(size.height())
{
    if (out_.isNull())
        throw std::bad_alloc();
    if (factor > 1)
        boxes_.emplace(size.width(), factor);
}

void RegionPixels::place(int y, const QImage &piece, QPoint from)
{
    const int left = from.x();
    const int top = from.y();
    if (boxes_) {
        const int rows = std::min(piece.height() - top, height_ - y);
        if (rows > 0 && left >= 0 && top >= 0 && y == rowsIn_ && piece.width() >= left + width_)
            reduce(rows, piece, from);
        return;
    }
    const int rows = std::min(piece.height() - top, out_.height() - y);
    const int width = out_.width();
    if (rows <= 0 || left < 0 || top < 0 || piece.width() < left + width)
        return;
    if (piece.hasAlphaChannel()) {
        // Blending works a row at a time, so a band painted at its place
        // gives the pixels of the whole picture painted at once.
        if (!matted_) {
            out_.fill(matte_);
            matted_ = true;
        }
        QPainter p(&out_);
        p.drawImage(QPoint(0, y), piece, QRect(left, top, width, rows));
        return;
    }
    const auto rowBytes = static_cast<size_t>(width) * sizeof(QRgb);
    if (piece.format() == QImage::Format_RGB32) {
        for (int i = 0; i < rows; ++i)
            std::memcpy(out_.scanLine(y + i), piece.constScanLine(top + i) + left * sizeof(QRgb), rowBytes);
        return;
    }
    // Other formats a few rows at a time, so a large piece is never
    // converted whole.
    constexpr int kRowsAtATime = 64;
    for (int i = 0; i < rows; i += kRowsAtATime) {
        const int n = std::min(kRowsAtATime, rows - i);
        const QImage rgb = piece.copy(left, top + i, width, n).convertToFormat(QImage::Format_RGB32);
        for (int j = 0; j < n; ++j)
            std::memcpy(out_.scanLine(y + i + j), rgb.constScanLine(j), rowBytes);
    }
}

void RegionPixels::reduce(int rows, const QImage &piece, QPoint from)
{
    // The rows as they would show at full resolution, a few at a time,
    // then reduced.
    constexpr int kRowsAtATime = 64;
    QImage rgb;
    for (int i = 0; i < rows; i += kRowsAtATime) {
        const int n = std::min(kRowsAtATime, rows - i);
        const QRect part(from.x(), from.y() + i, width_, n);
        if (piece.hasAlphaChannel()) {
            rgb = QImage(part.size(), QImage::Format_RGB32);
            if (rgb.isNull())
                throw std::bad_alloc();
            rgb.fill(matte_);
            QPainter p(&rgb);
            p.drawImage(QPoint(0, 0), piece, part);
        } else if (piece.format() == QImage::Format_RGB32) {
            rgb = QImage(piece.constScanLine(part.top()) + part.left() * sizeof(QRgb), part.width(), n,
                piece.bytesPerLine(), QImage::Format_RGB32);
        } else {
            rgb = piece.copy(part).convertToFormat(QImage::Format_RGB32);
        }
        for (int j = 0; j < n; ++j) {
            const bool last = ++rowsIn_ == height_;
            if (const QRgb *reduced = boxes_->add(reinterpret_cast<const QRgb *>(rgb.constScanLine(j)), last))
                std::memcpy(out_.scanLine(rowsOut_++), reduced, size_t(out_.width()) * sizeof(QRgb));
        }
    }
}

FileWindow::FileWindow(QFile &file, qint64 length)
    : file_(file)
    , fileSize_(file.size())
    , length_(std::max<qint64>(0, length))
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

FileWindow::~FileWindow() = default;

bool FileWindow::seek(qint64 pos)
{
    if (pos < 0 || !QIODevice::seek(pos))
        return false;
    offset_ = pos;
    return true;
}

qint64 FileWindow::readData(char *data, qint64 maxSize)
{
    constexpr qint64 kChunk = 64 * 1024;
    const qint64 wanted = std::min(maxSize, length_ - offset_);
    qint64 done = 0;
    while (done < wanted) {
        const qint64 at = offset_ + done;
        if (at >= fileSize_) {
            std::memset(data + done, 0, size_t(wanted - done));
            readPastEnd_ = true;
            done = wanted;
            break;
        }
        if (at < bufferStart_ || at >= bufferStart_ + buffer_.size()) {
            if (!file_.seek(at))
                return done ? done : -1;
            buffer_.resize(qsizetype(std::min(kChunk, fileSize_ - at)));
            const qint64 got = file_.read(buffer_.data(), buffer_.size());
            if (got <= 0) {
                buffer_.clear();
                fileSize_ = at; // the file shrank under us: the rest is zeros
                continue;
            }
            buffer_.resize(qsizetype(got));
            bufferStart_ = at;
        }
        const qint64 n = std::min(wanted - done, bufferStart_ + buffer_.size() - at);
        std::memcpy(data + done, buffer_.constData() + (at - bufferStart_), size_t(n));
        done += n;
    }
    offset_ += done;
    return done;
}

} // namespace pictures

} // namespace koyomira
