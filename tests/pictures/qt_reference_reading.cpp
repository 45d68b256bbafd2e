#include "qt_reference_reading.h"

#include <QColorSpace>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace koyomira::test {

QImage QtReferenceReading(const QString &path, QSize region, const QColor &matte)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize full = reader.size();
    full.setHeight(std::abs(full.height()));
    // Turned upright, the whole picture is read and then cut: Qt's clip is
    // a rectangle of the stored picture.
    const bool turned = reader.transformation() != QImageIOHandler::TransformationNone;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        full.transpose();
    if (full.isEmpty())
        return {};
    const QRect clip(
        0, 0, std::clamp(region.width(), 1, full.width()), std::clamp(region.height(), 1, full.height()));
    if (clip.size() != full && !turned && reader.supportsOption(QImageIOHandler::ClipRect))
        reader.setClipRect(clip);
    QImage picture;
    if (reader.format() == "bmp" && reader.imageFormat() == QImage::Format_Indexed8) {
        picture = QImage(full, QImage::Format_Indexed8);
        picture.fill(0);
    }
    if (!reader.read(&picture))
        return {};
    if (picture.size() != clip.size())
        picture = picture.copy(clip);
    if (picture.hasAlphaChannel()) {
        QImage flat(picture.size(), QImage::Format_RGB32);
        flat.fill(matte);
        QPainter p(&flat);
        p.drawImage(0, 0, picture);
        p.end();
        return flat;
    }
    picture.convertTo(QImage::Format_RGB32);
    // Only the pixels reach the canvas.
    picture.setColorSpace(QColorSpace());
    return picture;
}

} // namespace koyomira::test
