#include "render/picture_format.h"

#include "canvas/bmp_writer.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QImageWriter>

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

bool EncodePicture(QIODevice &device, const QImage &picture, PictureFormat format, QString *error)
{
    bool written = false;
    QString why;
    if (format == PictureFormat::Bmp) {
        written = WriteBmp24(device, picture);
    } else {
        QImageWriter writer(&device, format == PictureFormat::Png ? "png" : "jpeg");
        if (format == PictureFormat::Jpeg)
            writer.setQuality(kJpegQuality);
        written = writer.write(picture);
        why = writer.errorString();
    }
    if (!written && error) {
        const auto *file = qobject_cast<const QFileDevice *>(&device);
        *error
            = (file && file->error() != QFileDevice::NoError) || why.isEmpty() ? device.errorString() : why;
    }
    return written;
}

} // namespace koyomira
