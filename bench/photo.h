#pragma once

// Test pictures for the benchmarks, made on the spot.

#include <QImage>
#include <QString>

#include <algorithm>
#include <random>
#include <vector>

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

// A picture that compresses like a photo of a landscape: smooth shapes at
// every scale (value noise, eight octaves, each channel its own) and a
// little grain, so that filters predict most of it but not all.
inline QImage naturalPhoto(int width, int height, quint32 seed = 7)
{
    std::vector<int> sum(size_t(width) * size_t(height) * 3, 0);
    std::mt19937 random(seed);
    int amplitude = 128;
    for (int cell = 512; cell >= 4; cell /= 2, amplitude = amplitude * 3 / 5) {
        const int columns = width / cell + 2;
        const int rows = height / cell + 2;
        std::vector<int> lattice(size_t(columns) * size_t(rows) * 3);
        for (int &v : lattice)
            v = int(random() % 2001) - 1000;
        for (int y = 0; y < height; ++y) {
            const int gy = y / cell;
            const int fy = y % cell;
            for (int x = 0; x < width; ++x) {
                const int gx = x / cell;
                const int fx = x % cell;
                for (int c = 0; c < 3; ++c) {
                    auto at
                        = [&](int i, int j) { return lattice[(size_t(j) * columns + size_t(i)) * 3 + c]; };
                    const qint64 top = qint64(at(gx, gy)) * (cell - fx) + qint64(at(gx + 1, gy)) * fx;
                    const qint64 bottom
                        = qint64(at(gx, gy + 1)) * (cell - fx) + qint64(at(gx + 1, gy + 1)) * fx;
                    const qint64 v = (top * (cell - fy) + bottom * fy) / (qint64(cell) * cell);
                    sum[(size_t(y) * width + size_t(x)) * 3 + c] += int(v * amplitude / 1000);
                }
            }
        }
    }
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int *v = &sum[(size_t(y) * width + size_t(x)) * 3];
            auto channel = [&](int i) { return std::clamp(128 + v[i] + int(random() % 7) - 3, 0, 255); };
            line[x] = qRgb(channel(0), channel(1), channel(2));
        }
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
