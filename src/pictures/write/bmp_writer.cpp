#include "pictures/write/bmp_writer.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <new>

namespace koyomira {

namespace {

void putLE(char *at, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

constexpr int kHeaderBytes = 14 + 40; // file header and BITMAPINFOHEADER
constexpr qsizetype kChunkBytes = 128 * 1024;

} // namespace

bool WriteBmp24(QIODevice &device, const QImage &image)
{
    const QImage rgb
        = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull()) {
        if (!image.isNull())
            throw std::bad_alloc(); // the conversion's copy could not be made
        return false;
    }
    const RowPictureInfo info{rgb.width(), rgb.height(), rgb.dotsPerMeterX(), rgb.dotsPerMeterY()};
    return WriteBmp24(device, info, [&rgb](int y) { return rgb.constScanLine(y); });
}

bool WriteBmp24(QIODevice &device, const RowPictureInfo &info, const Rgb32Rows &rowAt)
{
    const int width = info.width;
    const int height = info.height;
    if (width <= 0 || height <= 0)
        return false;
    const qsizetype rowBytes = (qsizetype(width) * 3 + 3) & ~qsizetype(3);
    const qint64 pixelBytes = qint64(rowBytes) * height;
    if (kHeaderBytes + pixelBytes > 0xFFFFFFFFLL)
        return false;

    char header[kHeaderBytes] = {};
    header[0] = 'B';
    header[1] = 'M';
    putLE(header + 2, static_cast<quint32>(kHeaderBytes + pixelBytes), 4);
    putLE(header + 10, kHeaderBytes, 4); // pixel data offset
    putLE(header + 14, 40, 4); // info header size
    putLE(header + 18, static_cast<quint32>(width), 4);
    putLE(header + 22, static_cast<quint32>(height), 4); // positive: bottom-up
    putLE(header + 26, 1, 2); // planes
    putLE(header + 28, 24, 2); // bits per pixel
    putLE(header + 34, static_cast<quint32>(pixelBytes), 4);
    putLE(header + 38, static_cast<quint32>(info.dotsPerMeterX), 4);
    putLE(header + 42, static_cast<quint32>(info.dotsPerMeterY), 4);
    if (device.write(header, kHeaderBytes) != kHeaderBytes)
        return false;

    // The padding at the end of each row stays as the chunk was made: zero.
    const int rowsPerChunk = static_cast<int>(std::max<qsizetype>(1, kChunkBytes / rowBytes));
    QByteArray chunk(rowBytes * std::min(rowsPerChunk, height), '\0');
    for (int y = height - 1; y >= 0;) {
        int rows = 0;
        for (; rows < rowsPerChunk && y >= 0; ++rows, --y) {
            uchar *out = reinterpret_cast<uchar *>(chunk.data()) + rows * rowBytes;
            PackRgb32Row(rowAt(y), out, width, PackedOrder::Bgr);
        }
        const qint64 bytes = qint64(rows) * rowBytes;
        if (device.write(chunk.constData(), bytes) != bytes)
            return false;
    }
    return true;
}

} // namespace koyomira
