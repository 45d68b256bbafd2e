// Turning a stored picture upright as its Exif orientation says: where a
// region of the upright picture lies in the stored one, and rows of the
// stored picture written into the upright one as they are decoded, so that
// no second copy of the picture is made.

#include "pictures/core/reader_parts.h"

#include <algorithm>
#include <cstring>

namespace koyomira::pictures {

namespace {

// Where the stored pixel (x, y) of a picture w x h shows upright.
QPoint uprightPoint(int exif, int x, int y, int w, int h)
{
    switch (exif) {
    case 2: // mirrored left to right
        return {w - 1 - x, y};
    case 3: // turned half round
        return {w - 1 - x, h - 1 - y};
    case 4: // mirrored top to bottom
        return {x, h - 1 - y};
    case 5: // rows as columns
        return {y, x};
    case 6: // turned a quarter clockwise
        return {h - 1 - y, x};
    case 7: // rows as columns, then turned half round
        return {h - 1 - y, w - 1 - x};
    case 8: // turned a quarter anticlockwise
        return {y, w - 1 - x};
    default:
        return {x, y};
    }
}

// The inverse: where the upright pixel (x, y) of a picture stored w x h
// is stored.
QPoint storedPoint(int exif, int x, int y, int w, int h)
{
    switch (exif) {
    case 6:
        return {y, h - 1 - x};
    case 7:
        return {w - 1 - y, h - 1 - x};
    case 8:
        return {w - 1 - y, x};
    default: // the others are their own inverse
        return uprightPoint(exif, x, y, w, h);
    }
}

QRect mapped(QPoint (*map)(int, int, int, int, int), int exif, const QRect &r, QSize full)
{
    const QPoint a = map(exif, r.left(), r.top(), full.width(), full.height());
    const QPoint b = map(exif, r.right(), r.bottom(), full.width(), full.height());
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
        QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

// Stored rows held back before they are written as columns: a band of
// 16 pixels in a row of the upright picture is a cache line of it.
constexpr int kBandRows = 16;

} // namespace

QRect Orientation::stored(const QRect &upright, QSize full) const
{
    return mapped(storedPoint, exif_, upright, full);
}

QRect Orientation::upright(const QRect &stored, QSize full) const
{
    return mapped(uprightPoint, exif_, stored, full);
}

Orientation exifOrientation(const unsigned char *data, size_t size)
{
    static constexpr unsigned char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (size < sizeof kExif + 8 || std::memcmp(data, kExif, sizeof kExif) != 0)
        return Orientation();
    const unsigned char *tiff = data + sizeof kExif;
    const size_t n = size - sizeof kExif;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return Orientation();
    auto u16 = [&](size_t at) -> unsigned {
        return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
    };
    auto u32 = [&](size_t at) -> size_t {
        return little ? u16(at) | size_t(u16(at + 2)) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) != 42)
        return Orientation();
    const size_t directory = u32(4);
    if (directory > n - 2)
        return Orientation();
    const unsigned entries = u16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        const size_t at = directory + 2 + 12 * size_t(i);
        if (at + 12 > n)
            break;
        if (u16(at) == 0x0112) // the orientation, one SHORT
            return u16(at + 2) == 3 ? Orientation(int(u16(at + 8))) : Orientation();
    }
    return Orientation();
}

UprightRows::UprightRows(QImage &out, QSize stored, Orientation orientation, int firstRow)
    : bits_(out.bits())
    , stride_(out.bytesPerLine())
    , stored_(stored)
    , orientation_(orientation)
    , next_(firstRow)
{
    if (orientation_.transposes())
        band_.resize(size_t(kBandRows) * size_t(stored.width()));
}

UprightRows::~UprightRows()
{
    flush();
}

void UprightRows::put(const QRgb *pixels)
{
    const int w = stored_.width();
    const int y = next_++;
    if (y >= stored_.height())
        return;
    const int exif = orientation_.exif();
    if (!orientation_.transposes()) {
        const int row = exif == 3 || exif == 4 ? stored_.height() - 1 - y : y;
        QRgb *line = lineOf(row);
        if (exif == 2 || exif == 3)
            std::reverse_copy(pixels, pixels + w, line);
        else
            std::memcpy(line, pixels, size_t(w) * sizeof(QRgb));
        return;
    }
    std::memcpy(band_.data() + size_t(held_) * size_t(w), pixels, size_t(w) * sizeof(QRgb));
    if (++held_ == kBandRows)
        flush();
}

void UprightRows::flush()
{
    if (held_ == 0)
        return;
    const int w = stored_.width();
    const int h = stored_.height();
    const int exif = orientation_.exif();
    const int first = next_ - held_; // the first held row's stored y
    // Stored row y is the upright column y (5, 8) or h - 1 - y (6, 7);
    // stored column x the upright row x (5, 6) or w - 1 - x (7, 8).
    const bool columnsBackwards = exif == 6 || exif == 7;
    const bool rowsBackwards = exif == 7 || exif == 8;
    for (int x = 0; x < w; ++x) {
        QRgb *line = lineOf(rowsBackwards ? w - 1 - x : x);
        const QRgb *from = band_.data() + x;
        if (columnsBackwards) {
            QRgb *to = line + (h - 1 - first);
            for (int i = 0; i < held_; ++i)
                *(to - i) = from[size_t(i) * size_t(w)];
        } else {
            QRgb *to = line + first;
            for (int i = 0; i < held_; ++i)
                to[i] = from[size_t(i) * size_t(w)];
        }
    }
    held_ = 0;
}

} // namespace koyomira::pictures
