#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

namespace koyomira {

// Scales an RGB32 picture down by averaging the area of it each target
// pixel covers (a box filter, as smooth scaling down does), one part of the
// target at a time. Each target pixel depends only on the source pixels
// under it, so a part made again after the source changed there is the
// same as the whole scaled again: a view can rescale just what changed.
// Made for one source size and one target size, no larger than the source.
class AreaScaler {
public:
    AreaScaler() = default;
    AreaScaler(QSize source, QSize target);

    QSize source() const { return source_; }
    QSize target() const { return target_; }

    // The target pixels whose area reaches into the source rectangle.
    QRect targetRect(const QRect &sourceRect) const;

    // Makes the part `area` of target (RGB32, of the target size) from
    // source (RGB32, of the source size); a large part on several threads.
    void scale(const QImage &source, QImage &target, const QRect &area) const;

private:
    // For one axis: each target pixel's first source pixel and its count,
    // and the weights of those pixels (eighths of 32: they sum to 256).
    struct Axis {
        std::vector<int> first;
        std::vector<int> count;
        std::vector<int> offset; // where its weights start in weights
        std::vector<std::uint16_t> weights;
    };
    static Axis axis(int from, int to);
    void scaleBand(const QImage &source, uchar *targetBits, qsizetype targetStride, const QRect &part,
        std::uint16_t *sums) const;

    QSize source_;
    QSize target_;
    Axis columns_;
    Axis rows_;
};

} // namespace koyomira
