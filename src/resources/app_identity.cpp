#include "resources/app_identity.h"

#include "resources/app_info.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QSysInfo>

#include <png.h>

namespace koyomira {

QString ApplicationName()
{
    return kWindowProgram.toString();
}

QString DesktopFileName()
{
    return kAppId.toString();
}

namespace {

// One of the icon's PNGs, read through libpng: Qt's own reading would load
// every picture plugin first (TIFF, MNG, WebP and their libraries), which
// costs the window's start a few milliseconds and 1.5 MB.
QImage iconPicture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.constData(), size_t(bytes.size())))
        return {};
    // QImage's ARGB32 as it lies in memory.
    png.format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    if (image.isNull()
        || !png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr)) {
        png_image_free(&png);
        return {};
    }
    return image;
}

} // namespace

QIcon AppIcon()
{
    QIcon icon;
    for (int size : kIconSizes)
        icon.addPixmap(
            QPixmap::fromImage(iconPicture(QStringLiteral(":/koyomira/icons/icon-%1.png").arg(size))));
    return icon;
}

} // namespace koyomira
