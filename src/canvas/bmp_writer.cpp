#include "canvas/bmp_writer.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace koyomira {

namespace {

void putLE(char *at, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

constexpr int kHeaderBytes = 14 + 40; // file header and BITMAPINFOHEADER
constexpr qsizetype kChunkBytes = 512 * 1024;

} // namespace

bool WriteBmp24(QIODevice &device, const QImage &image)
{
    const QImage rgb
        = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    const int width = rgb.width();
    const int height = rgb.height();
    if (rgb.isNull())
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
    putLE(header + 38, static_cast<quint32>(rgb.dotsPerMeterX()), 4);
    putLE(header + 42, static_cast<quint32>(rgb.dotsPerMeterY()), 4);
    if (device.write(header, kHeaderBytes) != kHeaderBytes)
        return false;

    // An RGB32 pixel lies in memory as blue, green, red, 0xff, so each one
    // is copied whole and the next overwrites its fourth byte; the last of
    // a row spills into the padding, which is cleared after it, or into
    // the byte kept spare at the end of the chunk.
    const int rowsPerChunk = static_cast<int>(std::max<qsizetype>(1, kChunkBytes / rowBytes));
    QByteArray chunk(rowBytes * std::min(rowsPerChunk, height) + 1, '\0');
    for (int y = height - 1; y >= 0;) {
        int rows = 0;
        for (; rows < rowsPerChunk && y >= 0; ++rows, --y) {
            const uchar *in = rgb.constScanLine(y);
            uchar *out = reinterpret_cast<uchar *>(chunk.data()) + rows * rowBytes;
            for (int x = 0; x < width; ++x)
                std::memcpy(out + 3 * x, in + 4 * x, 4);
            std::memset(out + 3 * qsizetype(width), 0, static_cast<size_t>(rowBytes - 3 * qsizetype(width)));
        }
        const qint64 bytes = qint64(rows) * rowBytes;
        if (device.write(chunk.constData(), bytes) != bytes)
            return false;
    }
    return true;
}

} // namespace koyomira
