#include "qt_reference_reading.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include <webp/demux.h>

namespace koyomira::test {

namespace {

// Qt garbles 16-bit grey or RGB PNGs with a transparent colour: it takes
// their rows for ones with alpha.
bool qtGarbles(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(64 * 1024);
    if (!head.startsWith("\x89PNG\r\n\x1a\n") || head.size() < 33)
        return false;
    const int depth = quint8(head[24]);
    const int colours = quint8(head[25]);
    if (depth != 16 || (colours != 0 && colours != 2))
        return false;
    for (qsizetype at = 8; at + 8 <= head.size();) {
        const quint32 length = quint32(quint8(head[at])) << 24 | quint8(head[at + 1]) << 16
            | quint8(head[at + 2]) << 8 | quint8(head[at + 3]);
        const QByteArray type = head.mid(at + 4, 4);
        if (type == "tRNS")
            return true;
        if (type == "IDAT" || length > quint32(head.size()))
            return false;
        at += 12 + qsizetype(length);
    }
    return false;
}

// Qt paints an animated WebP's first frame onto a canvas that it clears
// only when the header has the alpha flag. Without the flag the canvas
// beside a smaller first frame is memory never written (its pixels differ
// from run to run), and the frame is drawn as if opaque, its own alpha
// left aside. libwebp's animation decoder starts from a transparent canvas
// and blends the frame by its alpha, whatever the flag.
bool qtPaintsAnimationUndefined(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.peek(30);
    constexpr char kAnimationFlag = 0x02;
    constexpr char kAlphaFlag = 0x10;
    if (head.size() < 30 || !head.startsWith("RIFF") || head.mid(8, 8) != "WEBPVP8X"
        || !(head[20] & kAnimationFlag) || (head[20] & kAlphaFlag))
        return false;
    const QByteArray bytes = file.readAll();
    const WebPData data{reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())};
    WebPDemuxer *demux = WebPDemux(&data);
    if (!demux)
        return false; // nor does Qt read it
    WebPIterator frame;
    bool undefined = false;
    if (WebPDemuxGetFrame(demux, 1, &frame)) {
        undefined = frame.has_alpha || frame.x_offset != 0 || frame.y_offset != 0
            || frame.width != int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH))
            || frame.height != int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
        WebPDemuxReleaseIterator(&frame);
    }
    WebPDemuxDelete(demux);
    return undefined;
}

} // namespace

QImage QtReferenceReading(const QString &path, QSize region, const QColor &matte)
{
    if (qtGarbles(path) || qtPaintsAnimationUndefined(path))
        return {};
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
