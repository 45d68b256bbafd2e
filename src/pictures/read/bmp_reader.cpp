// BMP through Qt's own BMP reader, which has no clipped read: it decodes
// the whole picture at once. For the usual uncompressed files the reader is
// handed, band after band, a small BMP of its own: the file's header and
// colour table, patched to the band's size, and the band's rows cut to the
// region's width, so a picture of any size decodes in a few megabytes and
// with Qt's pixels. Run-length and unusual files are decoded whole when
// that takes no more than 32 MiB and refused otherwise.

#include "pictures/read/format_readers.h"
#include "pictures/read/picture_reader.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace koyomira::pictures {

namespace {

// Pixels decoded at a time in bands (8 MB as RGB32).
constexpr qint64 kBandPixels = qint64(2) << 20;

// Files that cannot be read in bands are decoded whole, and only while that
// takes this much: they are run-length files, which hold a palette picture
// (32 megapixels fit), and files with unusual headers. A file of a hundred
// bytes claiming more would cost as much memory and time to clear it.
constexpr qint64 kWholeBytes = qint64(32) << 20;

constexpr int kFileHeaderBytes = 14;

quint32 readLE(const QByteArray &bytes, qsizetype at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

void putLE(QByteArray &bytes, qsizetype at, int size, quint32 value)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// The header as Qt's BMP reader reads it: a header of 40, 64, 108 or 124
// bytes has 32-bit fields, any other size is taken for the old one with
// 16-bit width and height and no compression.
struct BmpLayout {
    quint32 offBits = 0;
    quint32 headerBytes = 0;
    bool shortFields = false;
    qint64 width = 0;
    qint64 height = 0; // negative: rows top-down
    int bits = 0;
    quint32 compression = 0;
    quint32 coloursUsed = 0;

    bool uncompressed() const { return compression == 0 || compression == 3; }
    qint64 rowBytes(qint64 pixels) const { return (pixels * bits + 31) / 32 * 4; }
    bool topDown() const { return height < 0; }
};

BmpLayout parseHeader(const QByteArray &head)
{
    BmpLayout bmp;
    if (head.size() < kFileHeaderBytes + 4)
        return bmp;
    bmp.offBits = readLE(head, 10, 4);
    bmp.headerBytes = readLE(head, 14, 4);
    const quint32 size = bmp.headerBytes;
    if (size == 40 || size == 64 || size == 108 || size == 124) {
        if (head.size() < 50)
            return bmp;
        bmp.width = qint32(readLE(head, 18, 4));
        bmp.height = qint32(readLE(head, 22, 4));
        bmp.bits = int(readLE(head, 28, 2));
        bmp.compression = readLE(head, 30, 4);
        bmp.coloursUsed = readLE(head, 46, 4);
    } else {
        if (head.size() < 26)
            return bmp;
        bmp.shortFields = true;
        bmp.width = qint16(readLE(head, 18, 2));
        bmp.height = qint16(readLE(head, 20, 2));
        bmp.bits = int(readLE(head, 24, 2));
    }
    return bmp;
}

// Where Qt's reader has read to after the header, the masks and the
// colour table, which it reads from right after the header.
qint64 colourTableEnd(const BmpLayout &bmp)
{
    qint64 end = kFileHeaderBytes + qint64(bmp.headerBytes);
    if (!bmp.shortFields && bmp.headerBytes < 108 && bmp.compression == 3
        && (bmp.bits == 16 || bmp.bits == 32))
        end += 12; // the three masks
    if (bmp.bits >= 1 && bmp.bits <= 8) {
        const qint64 colours = bmp.coloursUsed ? bmp.coloursUsed : qint64(1) << bmp.bits;
        end += std::min<qint64>(colours, 257) * (bmp.headerBytes == 12 ? 3 : 4);
    }
    return end;
}

// Where the pixel rows start in a file of the usual kinds, written the
// usual way: a header of a known size, uncompressed rows, and the colour
// table or masks before the data offset. 0 for any other, which is left to
// Qt's reader whole.
qint64 bandableStart(const BmpLayout &bmp)
{
    const quint32 size = bmp.headerBytes;
    if (size != 12 && size != 40 && size != 108 && size != 124)
        return 0;
    switch (bmp.bits) {
    case 1:
    case 4:
    case 8:
        if (bmp.compression != 0 || (bmp.coloursUsed > 256))
            return 0;
        break;
    case 16:
    case 32:
        if (bmp.compression != 0 && bmp.compression != 3)
            return 0;
        break;
    case 24:
        if (bmp.compression != 0)
            return 0;
        break;
    default:
        return 0;
    }
    const qint64 end = colourTableEnd(bmp);
    return bmp.offBits >= end ? end : 0;
}

// Reads the region band by band through small BMPs of the file's own kind.
// Each band's rows start at the byte holding the region's first pixel.
QImage readBands(
    QFile &file, const BmpLayout &bmp, qint64 start, const QRect &region, const QColor &matte, int factor)
{
    file.seek(0);
    const QByteArray head = file.read(start);
    if (head.size() != start)
        refuse("picture file is cut short");

    const qint64 fileRowBytes = bmp.rowBytes(bmp.width);
    const qint64 firstByte = qint64(region.left()) * bmp.bits / 8;
    const int lead = int(region.left() - firstByte * 8 / bmp.bits); // pixels before the region's
    const int bandWidth = region.width() + lead;
    const qint64 rowBytes = bmp.rowBytes(bandWidth);
    const qint64 fileBytes = std::min(rowBytes, fileRowBytes - firstByte); // the rest is padding
    const qint64 height = std::abs(bmp.height);
    const int bandRows = int(std::clamp<qint64>(kBandPixels / bandWidth, 1, region.height()));

    RegionPixels out(region.size(), matte, factor);
    QByteArray small;
    QImage band;
    for (int y = 0; y < region.height(); y += bandRows) {
        const int rows = std::min(bandRows, region.height() - y);
        small.resize(start + rows * rowBytes);
        std::memcpy(small.data(), head.constData(), size_t(start));
        putLE(small, 2, 4, quint32(small.size()));
        putLE(small, 10, 4, quint32(start));
        const int sign = bmp.topDown() ? -1 : 1;
        if (bmp.shortFields) {
            putLE(small, 18, 2, quint32(bandWidth));
            putLE(small, 20, 2, quint32(sign * rows));
        } else {
            putLE(small, 18, 4, quint32(bandWidth));
            putLE(small, 22, 4, quint32(sign * rows));
            putLE(small, 34, 4, quint32(rows * rowBytes));
        }

        // The band's rows in the order the file has them.
        const qint64 firstRow = bmp.topDown() ? region.top() + y : height - (region.top() + y + rows);
        char *to = small.data() + start;
        if (firstByte == 0 && rowBytes == fileRowBytes) {
            file.seek(bmp.offBits + firstRow * fileRowBytes);
            if (file.read(to, rows * rowBytes) != rows * rowBytes)
                refuse("picture file is cut short");
        } else {
            for (int i = 0; i < rows; ++i, to += rowBytes) {
                file.seek(bmp.offBits + (firstRow + i) * fileRowBytes + firstByte);
                if (file.read(to, fileBytes) != fileBytes)
                    refuse("picture file is cut short");
                std::memset(to + fileBytes, 0, size_t(rowBytes - fileBytes));
            }
        }

        QBuffer device(&small);
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device, "bmp");
        reader.setAutoTransform(false);
        if (!reader.read(&band) || band.size() != QSize(bandWidth, rows))
            refuse("picture cannot be read");
        out.place(y, band, QPoint(lead, 0));
    }
    return out.take();
}

qint64 bytesOf(QSize size, QImage::Format format)
{
    const qint64 w = size.width();
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return (w + 31) / 32 * 4 * size.height();
    case QImage::Format_Indexed8:
        return (w + 3) / 4 * 4 * size.height();
    default:
        return w * 4 * size.height();
    }
}

// The whole picture through Qt's reader, which sees no more of the file
// than its data can take up, and zeros past its end.
QImage readWhole(QFile &file, const BmpLayout &bmp, QSize full, QImage::Format format, const QRect &region,
    const QColor &matte, int factor)
{
    checkWorkingMemory(bytesOf(full, format), kWholeBytes);

    // Run-length data takes at most two bytes a pixel and an end of line a
    // row; uncompressed rows are at most four bytes a pixel, after a header
    // and colour table of a few kilobytes.
    const qint64 pixels = qint64(full.width()) * full.height();
    const qint64 length = bmp.uncompressed()
        ? std::max<qint64>(bmp.offBits, 4096) + 4 * pixels + 4 * qint64(full.height())
        : qint64(bmp.offBits) + 2 * pixels + 2 * qint64(full.height()) + 65536;
    FileWindow window(file, length);
    QImageReader reader(&window, "bmp");
    reader.setAutoTransform(false);
    // Run-length data may skip pixels; they stay at the first colour
    // rather than whatever the memory held. The pixels come zeroed from
    // calloc, which leaves a large picture's pages untouched until they are
    // drawn on: a picture mostly skipped costs its commands, not its size.
    QImage picture;
    if (format == QImage::Format_Indexed8) {
        const qsizetype bytesPerLine = (qsizetype(full.width()) + 3) / 4 * 4;
        void *zeroed = std::calloc(size_t(bytesPerLine) * size_t(full.height()), 1);
        if (!zeroed)
            throw std::bad_alloc();
        picture = QImage(
            static_cast<uchar *>(zeroed), full.width(), full.height(), bytesPerLine, format,
            [](void *p) { std::free(p); }, zeroed);
        if (picture.isNull()) {
            std::free(zeroed);
            throw std::bad_alloc();
        }
    }
    const bool read = reader.read(&picture) && !picture.isNull();
    if (window.readPastEnd())
        refuse("picture file is cut short");
    if (!read)
        refuse("picture cannot be read");
    RegionPixels out(region.size(), matte, factor);
    out.place(0, picture, region.topLeft());
    return out.take();
}

// The header as Qt's reader and ours see it, and the picture's size.
struct BmpHeader {
    BmpLayout bmp;
    QSize full;
    QImage::Format format = QImage::Format_Invalid;
    bool understood = false;
};

BmpHeader readHeader(QFile &file)
{
    const QByteArray head = file.read(kFileHeaderBytes + 124);
    BmpHeader h;
    const BmpLayout &bmp = h.bmp = parseHeader(head);

    // The size as Qt's reader sees it; a top-down file's height comes out
    // negative there.
    QSize reported;
    {
        FileWindow window(file, file.size());
        QImageReader reader(&window, "bmp");
        reported = reader.size();
        h.format = reader.imageFormat();
    }
    if (reported.width() <= 0 || reported.height() == 0
        || reported.height() == std::numeric_limits<int>::min()) {
        // Qt's reader takes no BMP of more than 16384 x 16384 pixels.
        if (bmp.width > 0 && bmp.width * std::abs(bmp.height) > qint64(16384) * 16384)
            refuse("picture is too large");
        refuse("picture has no size");
    }
    const QSize full = h.full = QSize(reported.width(), std::abs(reported.height()));
    if (full.isEmpty())
        refuse("picture has no size");
    checkPictureSize(full);
    h.understood = bmp.width == full.width() && std::abs(bmp.height) == full.height();

    // Qt's reader takes a file whose rows stop early and leaves the rest of
    // the picture undefined. Uncompressed rows have a fixed length.
    if (h.understood && bmp.uncompressed()
        && file.size()
            < std::max<qint64>(bmp.offBits, colourTableEnd(bmp)) + bmp.rowBytes(bmp.width) * full.height())
        refuse("picture file is cut short");

    return h;
}

} // namespace

PictureInfo probeBmp(QFile &file)
{
    PictureInfo info;
    info.size = readHeader(file).full;
    return info;
}

QImage readBmp(QFile &file, const PictureRequest &request, const QColor &matte, PictureInfo &info)
{
    const BmpHeader h = readHeader(file);
    const BoxScale scale = boxScale(regionIn(request.region, h.full), h.full, request.atLeast);
    const QRect region = scale.read;
    info.size = h.full;
    info.scaledSize = scale.scaledSize;
    info.scaledRegion = scale.scaledRegion;
    if (const qint64 start = h.understood ? bandableStart(h.bmp) : 0)
        return readBands(file, h.bmp, start, region, matte, scale.factor);
    return readWhole(file, h.bmp, h.full, h.format, region, matte, scale.factor);
}

} // namespace koyomira::pictures
