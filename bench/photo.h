#pragma once

// Test pictures for the benchmarks, made on the spot.

#include <QImage>
#include <QString>

namespace koyomira::bench {

// A photo-like picture: every pixel differs from its neighbours, so JPEG
// has real work to do.
inline QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 7 + y) & 0xff, (x ^ y) & 0xff, (y * 3) & 0xff);
    }
    return image;
}

// Writes a 6000 x 4000 photo-like JPEG, as a phone camera takes, to path.
inline QString writeLargeJpeg(const QString &path)
{
    photoLike(6000, 4000).save(path, "JPEG", 90);
    return path;
}

} // namespace koyomira::bench
