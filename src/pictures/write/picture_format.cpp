#include "pictures/write/picture_format.h"

#include "pictures/write/bmp_writer.h"
#include "pictures/write/jpeg_writer.h"
#include "pictures/write/png_writer.h"

#include <QFileDevice>
#include <QFileInfo>

#include <cstring>
#include <new>

namespace koyomira {

std::optional<PictureFormat> PictureFormatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"bmp")
        return PictureFormat::Bmp;
    if (suffix == u"png")
        return PictureFormat::Png;
    if (suffix == u"jpg" || suffix == u"jpeg")
        return PictureFormat::Jpeg;
    return std::nullopt;
}

PictureRows::PictureRows(const QImage &picture)
    : base_(
        picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32))
    , rowBytes_(qsizetype(base_.width()) * 4)
    , info_{base_.width(), base_.height(), base_.dotsPerMeterX(), base_.dotsPerMeterY()}
{
    if (base_.isNull() && !picture.isNull())
        throw std::bad_alloc(); // the conversion's copy could not be made
}

PictureRows PictureRows::sharing(const QImage &base, const QImage &picture, int first, int last)
{
    PictureRows rows(picture);
    if (base.format() != QImage::Format_RGB32 || base.size() != rows.base_.size() || base.isNull())
        return rows;
    const QImage own = std::move(rows.base_);
    rows.base_ = base;
    const int height = own.height();
    const auto rowBytes = size_t(rows.rowBytes_);
    rows.ownRow_.assign(size_t(height), -1);
    int owned = 0;
    for (int y = std::max(first, 0); y <= std::min(last, height - 1); ++y) {
        if (std::memcmp(own.constScanLine(y), base.constScanLine(y), rowBytes) != 0)
            rows.ownRow_[size_t(y)] = owned++;
    }
    rows.own_.resize(qsizetype(owned) * rows.rowBytes_);
    char *to = rows.own_.data();
    for (int y = 0; y < height; ++y) {
        if (rows.ownRow_[size_t(y)] >= 0) {
            std::memcpy(to, own.constScanLine(y), rowBytes);
            to += rowBytes;
        }
    }
    return rows;
}

bool PictureRows::sharesRows(int first, int last) const
{
    if (isNull())
        return false;
    if (ownRow_.empty())
        return true;
    for (int y = std::max(first, 0); y <= std::min(last, info_.height - 1); ++y) {
        if (ownRow_[size_t(y)] >= 0)
            return false;
    }
    return true;
}

qint64 PictureRows::ownBytes() const
{
    if (isNull())
        return 0;
    return ownRow_.empty() ? qint64(rowBytes_) * info_.height : qint64(own_.size());
}

bool EncodePicture(QIODevice &device, const QImage &picture, PictureFormat format, QString *error)
{
    return EncodePicture(device, PictureRows(picture), format, error);
}

bool EncodePicture(QIODevice &device, const PictureRows &picture, PictureFormat format, QString *error)
{
    QString why;
    bool written = false;
    if (picture.isNull()) {
        why = QStringLiteral("the picture is empty");
    } else {
        const Rgb32Rows rowAt = [&picture](int y) { return picture.row(y); };
        switch (format) {
        case PictureFormat::Bmp:
            written = WriteBmp24(device, picture.info(), rowAt);
            break;
        case PictureFormat::Png:
            written = WritePng(device, picture.info(), rowAt, &why,
                {picture.pngPieces().get(),
                    [&picture](int first, int last) { return picture.sharesRows(first, last); }});
            break;
        case PictureFormat::Jpeg:
            written = WriteJpeg(device, picture.info(), rowAt, kJpegQuality, &why);
            break;
        }
    }
    if (!written && error) {
        const auto *file = qobject_cast<const QFileDevice *>(&device);
        *error
            = (file && file->error() != QFileDevice::NoError) || why.isEmpty() ? device.errorString() : why;
    }
    return written;
}

} // namespace koyomira
