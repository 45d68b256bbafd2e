#include "pictures/resize/area_scaler.h"

#include "pictures/core/row_bands.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace koyomira {

namespace {

constexpr int kWeightOne = 256;
// Parts of at least this many target pixels are scaled on several threads.
constexpr qint64 kPixelsForThreads = 64 * 1024;
// A whole view takes about a millisecond on four; more threads would gain
// little and each keep memory of its own.
constexpr int kMostBands = 4;

} // namespace

AreaScaler::Axis AreaScaler::axis(int from, int to)
{
    // Target pixel i covers the source span [i * from / to, (i + 1) * from /
    // to), in units of 1 / to of a source pixel, so every boundary is exact.
    Axis a;
    a.first.resize(size_t(to));
    a.count.resize(size_t(to));
    a.offset.resize(size_t(to));
    for (int i = 0; i < to; ++i) {
        const qint64 begin = qint64(i) * from; // in 1/to of a source pixel
        const qint64 end = qint64(i + 1) * from;
        const int first = int(begin / to);
        const int last = int((end - 1) / to);
        a.first[size_t(i)] = first;
        a.count[size_t(i)] = last - first + 1;
        a.offset[size_t(i)] = int(a.weights.size());
        // Each source pixel's share of the span, in 256ths, rounded so that
        // they add up to 256 exactly.
        int given = 0;
        qint64 covered = 0;
        for (int s = first; s <= last; ++s) {
            const qint64 overlap = std::min(end, qint64(s + 1) * to) - std::max(begin, qint64(s) * to);
            covered += overlap;
            const int upTo = int((covered * kWeightOne + from / 2) / from);
            a.weights.push_back(std::uint16_t(upTo - given));
            given = upTo;
        }
    }
    return a;
}

AreaScaler::AreaScaler(QSize source, QSize target)
    : source_(source)
    , target_(target.boundedTo(source))
{
    if (source_.isEmpty() || target_.isEmpty())
        return;
    columns_ = axis(source_.width(), target_.width());
    rows_ = axis(source_.height(), target_.height());
}

QRect AreaScaler::targetRect(const QRect &sourceRect) const
{
    const QRect within = sourceRect.intersected(QRect(QPoint(0, 0), source_));
    if (within.isEmpty() || target_.isEmpty())
        return {};
    // The first target pixel whose span ends at or past the rectangle's
    // start, and the last whose span starts at or before its end (both
    // spans' ends grow with the pixel).
    auto reach = [](const Axis &a, int low, int high) {
        int first = 0;
        int last = int(a.first.size()) - 1;
        while (first < last && a.first[size_t(first)] + a.count[size_t(first)] - 1 < low)
            ++first;
        while (last > first && a.first[size_t(last)] > high)
            --last;
        return std::pair{first, last};
    };
    const auto [x0, x1] = reach(columns_, within.left(), within.right());
    const auto [y0, y1] = reach(rows_, within.top(), within.bottom());
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

void AreaScaler::scale(const QImage &source, QImage &target, const QRect &area) const
{
    const QRect part = area.intersected(QRect(QPoint(0, 0), target_));
    if (part.isEmpty() || source.size() != source_ || target.size() != target_)
        return;
    // A large part (a whole view) is shared out in bands of rows, each
    // written by one thread only. The rows are fetched once, so that no
    // thread detaches the target while another writes it.
    uchar *const targetBits = target.bits();
    const qsizetype targetStride = target.bytesPerLine();
    const bool large = qint64(part.width()) * part.height() >= kPixelsForThreads;
    const int bands = large ? kMostBands : 1;
    // Each band's sums, made here (row_bands.h says why).
    const int firstColumn = columns_.first[size_t(part.left())];
    const int lastColumn = columns_.first[size_t(part.right())] + columns_.count[size_t(part.right())] - 1;
    const size_t sumsPerBand = size_t(lastColumn - firstColumn + 1) * 4 + 8;
    std::vector<std::uint16_t> sums(sumsPerBand * size_t(bands));
    InRowBands(part.top(), part.bottom(), bands, [&](int band, int top, int bottom) {
        scaleBand(source, targetBits, targetStride,
            QRect(QPoint(part.left(), top), QPoint(part.right(), bottom)),
            sums.data() + sumsPerBand * size_t(band));
    });
}

void AreaScaler::scaleBand(const QImage &source, uchar *targetBits, qsizetype targetStride, const QRect &part,
    std::uint16_t *sums) const
{
    // The source columns under the part, and for each of its rows their
    // weighted sum down the rows under it: each channel at most 255 * 256,
    // so sixteen bits hold it. Then across: each target pixel's columns
    // weighted again, at most 255 * 256 * 256 in 32 bits, and divided by
    // 256 * 256, rounded.
    const int firstColumn = columns_.first[size_t(part.left())];
    const int lastColumn = columns_.first[size_t(part.right())] + columns_.count[size_t(part.right())] - 1;
    const size_t channels = size_t(lastColumn - firstColumn + 1) * 4;
    const std::span<std::uint16_t> down(sums, channels + 8);
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
#endif
    for (int y = part.top(); y <= part.bottom(); ++y) {
        std::fill(down.begin(), down.end(), std::uint16_t(0));
        const int firstRow = rows_.first[size_t(y)];
        const std::uint16_t *rowWeights = rows_.weights.data() + rows_.offset[size_t(y)];
        for (int r = 0; r < rows_.count[size_t(y)]; ++r) {
            const uchar *line = source.constScanLine(firstRow + r) + size_t(firstColumn) * 4;
            const std::uint16_t weight = rowWeights[r];
            size_t i = 0;
#ifdef __SSE2__
            const __m128i w = _mm_set1_epi16(short(weight));
            for (; i + 16 <= channels; i += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + i));
                auto *to = reinterpret_cast<__m128i *>(down.data() + i);
                _mm_storeu_si128(to,
                    _mm_add_epi16(_mm_loadu_si128(to), _mm_mullo_epi16(_mm_unpacklo_epi8(bytes, zero), w)));
                _mm_storeu_si128(to + 1,
                    _mm_add_epi16(
                        _mm_loadu_si128(to + 1), _mm_mullo_epi16(_mm_unpackhi_epi8(bytes, zero), w)));
            }
#endif
            for (; i < channels; ++i)
                down[i] = std::uint16_t(down[i] + line[i] * weight);
        }
        auto *out = reinterpret_cast<std::uint32_t *>(targetBits + y * targetStride);
        for (int x = part.left(); x <= part.right(); ++x) {
            const std::uint16_t *pixel = down.data() + size_t(columns_.first[size_t(x)] - firstColumn) * 4;
            const std::uint16_t *w = columns_.weights.data() + columns_.offset[size_t(x)];
            const int count = columns_.count[size_t(x)];
            constexpr std::uint32_t half = kWeightOne * kWeightOne / 2;
#ifdef __SSE2__
            // The four channels side by side: their 32-bit products from
            // the low and high halves of 16-bit multiplications.
            __m128i sum = _mm_set1_epi32(int(half));
            for (int c = 0; c < count; ++c, pixel += 4) {
                const __m128i channels16 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pixel));
                const __m128i weight = _mm_set1_epi16(short(w[c]));
                const __m128i low = _mm_mullo_epi16(channels16, weight);
                const __m128i high = _mm_mulhi_epu16(channels16, weight);
                sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(low, high));
            }
            // Each channel's top sixteen bits, packed back into bytes.
            const __m128i shifted = _mm_srli_epi32(sum, 16);
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(shifted, shifted), zero);
            out[x] = 0xff000000u | std::uint32_t(_mm_cvtsi128_si32(packed));
#else
            std::uint32_t b = half;
            std::uint32_t g = half;
            std::uint32_t rd = half;
            for (int c = 0; c < count; ++c, pixel += 4) {
                b += std::uint32_t(pixel[0]) * w[c];
                g += std::uint32_t(pixel[1]) * w[c];
                rd += std::uint32_t(pixel[2]) * w[c];
            }
            out[x] = 0xff000000u | (rd >> 16) << 16 | (g >> 16) << 8 | (b >> 16);
#endif
        }
    }
}

} // namespace koyomira
