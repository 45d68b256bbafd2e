#include "canvas/luminance.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace koyomira {

namespace {

// Each channel's linear light, in millionths.
const std::array<int, 256> &linearChannel()
{
    static const std::array<int, 256> table = [] {
        std::array<int, 256> values{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            values[static_cast<size_t>(i)] = static_cast<int>(std::lround(linear * 1e6));
        }
        return values;
    }();
    return table;
}

} // namespace

int RelativeLuminance(Rgb colour)
{
    const std::array<int, 256> &linear = linearChannel();
    const qint64 micro = qint64(2126) * linear[colour.r] + qint64(7152) * linear[colour.g]
        + qint64(722) * linear[colour.b]; // in 1e-10
    return static_cast<int>((micro + 500'000) / 1'000'000);
}

double ContrastRatio(int luminanceA, int luminanceB)
{
    const int lighter = std::max(luminanceA, luminanceB);
    const int darker = std::min(luminanceA, luminanceB);
    return (lighter + 500.0) / (darker + 500.0);
}

} // namespace koyomira
