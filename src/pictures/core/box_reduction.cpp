// Reduction by whole boxes of pixels while rows are read, for the formats
// whose codecs cannot scale: the size asked for is reached by the largest
// whole factor that still gives it, as a codec would choose its scale.

#include "pictures/core/reader_parts.h"

#include <algorithm>

namespace koyomira::pictures {

namespace {

int boxes(int pixels, int factor)
{
    return (pixels + factor - 1) / factor;
}

} // namespace

BoxScale boxScale(const QRect &region, QSize full, QSize atLeast)
{
    BoxScale scale;
    for (int f = atLeast.isEmpty() ? 1 : 8; f >= 1; --f) {
        // The boxes the region touches.
        const QRect scaled(
            QPoint(region.left() / f, region.top() / f), QPoint(region.right() / f, region.bottom() / f));
        if (f > 1 && (scaled.width() < atLeast.width() || scaled.height() < atLeast.height()))
            continue;
        scale.factor = f;
        scale.scaledSize = QSize(boxes(full.width(), f), boxes(full.height(), f));
        scale.scaledRegion = scaled;
        scale.read = QRect(QPoint(scaled.left() * f, scaled.top() * f),
                         QPoint(scaled.right() * f + f - 1, scaled.bottom() * f + f - 1))
            & QRect(QPoint(0, 0), full);
        break;
    }
    return scale;
}

BoxRows::BoxRows(int width, int factor)
    : width_(width)
    , factor_(std::max(1, factor))
    , sums_(size_t(boxes(width, factor_)) * 3, 0)
    , reduced_(size_t(boxes(width, factor_)))
{
}

const QRgb *BoxRows::add(const QRgb *row, bool last)
{
    const int f = factor_;
    quint32 *sum = sums_.data();
    for (int x = 0; x < width_; x += f, sum += 3) {
        const int end = std::min(width_, x + f);
        quint32 r = 0, g = 0, b = 0;
        for (int i = x; i < end; ++i) {
            r += quint32(qRed(row[i]));
            g += quint32(qGreen(row[i]));
            b += quint32(qBlue(row[i]));
        }
        sum[0] += r;
        sum[1] += g;
        sum[2] += b;
    }
    if (++rows_ < f && !last)
        return nullptr;
    sum = sums_.data();
    for (size_t i = 0; i < reduced_.size(); ++i, sum += 3) {
        const int x = int(i) * f;
        const quint32 count = quint32(std::min(f, width_ - x) * rows_);
        reduced_[i] = qRgb(int((sum[0] + count / 2) / count), int((sum[1] + count / 2) / count),
            int((sum[2] + count / 2) / count));
        sum[0] = sum[1] = sum[2] = 0;
    }
    rows_ = 0;
    return reduced_.data();
}

} // namespace koyomira::pictures
