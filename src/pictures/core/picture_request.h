#pragma once

// What is asked of a picture reader and what it tells back, and the bounds
// every reader keeps (see pictures/read/picture_reader.h).

#include <QImage>
#include <QRect>
#include <QSize>
#include <QtGlobal>

namespace koyomira {

// Memory a picture may use while it is read, besides the pixels of the
// region. 96 MiB lets a 24-megapixel camera photo (6000 x 4000) decode even
// when saved as a progressive JPEG (72 MB of coefficients), and keeps a
// 1080 x 2400 wallpaper's whole run well under 256 MB.
inline constexpr qint64 kPictureWorkingBytes = qint64(96) << 20;

// Pictures with more pixels than this are refused whatever they are.
inline constexpr qint64 kMaxPicturePixels = qint64(30000) * 30000;

struct PictureInfo {
    QSize size; // upright, at full resolution
    // Set by ReadPicture only: the whole upright picture at the scale it
    // was read at (size itself at full resolution), and where the pixels
    // handed back lie in it. At scale s a pixel (x, y) of that picture
    // covers the full-resolution pixels from (x / s, y / s) to
    // ((x + 1) / s, (y + 1) / s), with s = scaledSize / size each way
    // (a scaled WebP region within a pixel of that: libwebp crops from an
    // even pixel).
    QSize scaledSize;
    QRect scaledRegion;
};

struct PictureRequest {
    // In the upright picture's full-resolution pixels; cut to the picture.
    // Empty: the whole picture.
    QRect region;
    // The region may come reduced as long as it is still at least this
    // large each way. Empty: full resolution.
    QSize atLeast;
};

// Told of the rows of a picture as its reader finishes them, for work on
// them while the rest is still read. The JPEG reader tells (but for a
// picture turned a quarter, whose rows are finished last); the others hand
// the picture back whole without a word, as a reader that failed may have
// said nothing or told of some rows only.
class PictureRowsListener {
public:
    virtual ~PictureRowsListener() = default;
    // The picture the rows go into, before any comes, of its final size,
    // and info's size, scaledSize and scaledRegion. On the reading thread.
    virtual void started(const QImage &pixels, const PictureInfo &info) = 0;
    // Rows [from, to) of it are as they will be handed back. From the
    // reader's threads, several at once.
    virtual void rowsDone(int from, int to) = 0;
};

} // namespace koyomira
