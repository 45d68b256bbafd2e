#include "canvas/picture_reader.h"

#include "canvas/canvas_surface.h"
#include "canvas/picture_formats.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace koyomira {

namespace pictures {

QSize clipFor(QSize region, QSize full)
{
    return {std::clamp(region.width(), 1, full.width()), std::clamp(region.height(), 1, full.height())};
}

void refuse(const char *reason)
{
    throw CanvasError(reason);
}

void refuse(const QString &reason)
{
    throw CanvasError(reason.toStdString());
}

void checkWorkingMemory(qint64 needed)
{
    if (needed > kPictureWorkingBytes) {
        constexpr qint64 mb = 1 << 20;
        refuse(QStringLiteral("picture needs %1 MB to decode, more than the %2 MB allowed")
                   .arg((needed + mb - 1) / mb)
                   .arg(kPictureWorkingBytes / mb));
    }
}

void checkPictureSize(QSize full)
{
    if (qint64(full.width()) * full.height() > kMaxPicturePixels)
        refuse("picture is too large");
}

RegionPixels::RegionPixels(QSize size, const QColor &matte)
    : out_(size, QImage::Format_RGB32)
    , matte_(matte)
{
    if (out_.isNull())
        refuse("out of memory for the picture");
}

void RegionPixels::place(int y, const QImage &piece)
{
    const int rows = std::min(piece.height(), out_.height() - y);
    const int width = out_.width();
    if (rows <= 0 || piece.width() < width)
        return;
    if (piece.hasAlphaChannel()) {
        // Blending works a row at a time, so a band painted at its place
        // gives the pixels of the whole picture painted at once.
        if (!matted_) {
            out_.fill(matte_);
            matted_ = true;
        }
        QPainter p(&out_);
        p.drawImage(QPoint(0, y), piece, QRect(0, 0, width, rows));
        return;
    }
    const auto rowBytes = static_cast<size_t>(width) * sizeof(QRgb);
    if (piece.format() == QImage::Format_RGB32) {
        for (int i = 0; i < rows; ++i)
            std::memcpy(out_.scanLine(y + i), piece.constScanLine(i), rowBytes);
        return;
    }
    // Other formats a few rows at a time, so a large piece is never
    // converted whole.
    constexpr int kRowsAtATime = 64;
    for (int i = 0; i < rows; i += kRowsAtATime) {
        const int n = std::min(kRowsAtATime, rows - i);
        const QImage rgb = piece.copy(0, i, width, n).convertToFormat(QImage::Format_RGB32);
        for (int j = 0; j < n; ++j)
            std::memcpy(out_.scanLine(y + i + j), rgb.constScanLine(j), rowBytes);
    }
}

FileWindow::FileWindow(QFile &file, qint64 length)
    : file_(file)
    , length_(std::max<qint64>(0, length))
{
    open(QIODevice::ReadOnly);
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
    const qint64 wanted = std::min(maxSize, length_ - offset_);
    if (wanted <= 0)
        return 0;
    if (!file_.seek(offset_))
        return -1;
    const qint64 got = file_.read(data, wanted);
    if (got > 0)
        offset_ += got;
    return got;
}

} // namespace pictures

QImage ReadPicture(const QString &path, QSize region, const QColor &matte, QSize *fullSize)
{
    QFile file(path);
    char magic[6] = {};
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || file.read(magic, 6) < 2)
        pictures::refuse("not a BMP, JPEG or GIF picture");
    file.seek(0);

    QSize full;
    QImage picture;
    if (magic[0] == 'B' && magic[1] == 'M')
        picture = pictures::readBmp(file, region, matte, full);
    else if (quint8(magic[0]) == 0xFF && quint8(magic[1]) == 0xD8)
        picture = pictures::readJpeg(file, region, full);
    else if (std::memcmp(magic, "GIF87a", 6) == 0 || std::memcmp(magic, "GIF89a", 6) == 0)
        picture = pictures::readGif(file, region, matte, full);
    else
        pictures::refuse("not a BMP, JPEG or GIF picture");
    if (fullSize)
        *fullSize = full;
    return picture;
}

} // namespace koyomira
