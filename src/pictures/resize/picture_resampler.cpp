#include "pictures/resize/picture_resampler.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace koyomira {

namespace {

constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;
constexpr int kLobes = 3;
constexpr double kPi = 3.14159265358979323846;

// Each sRGB level's light, in 65535ths: round(65535 * decode(v / 255)) with
// the sRGB decoding (v / 12.92 up to 0.04045, ((v + 0.055) / 1.055)^2.4
// above), written out so that no library's pow() is trusted with it.
constexpr std::uint16_t kLightOfLevel[256] = {0, 20, 40, 60, 80, 99, 119, 139, 159, 179, 199, 219, 241, 264,
    288, 313, 340, 367, 396, 427, 458, 491, 526, 562, 599, 637, 677, 718, 761, 805, 851, 898, 947, 997, 1048,
    1101, 1156, 1212, 1270, 1330, 1391, 1453, 1517, 1583, 1651, 1720, 1790, 1863, 1937, 2013, 2090, 2170,
    2250, 2333, 2418, 2504, 2592, 2681, 2773, 2866, 2961, 3058, 3157, 3258, 3360, 3464, 3570, 3678, 3788,
    3900, 4014, 4129, 4247, 4366, 4488, 4611, 4736, 4864, 4993, 5124, 5257, 5392, 5530, 5669, 5810, 5953,
    6099, 6246, 6395, 6547, 6700, 6856, 7014, 7174, 7335, 7500, 7666, 7834, 8004, 8177, 8352, 8528, 8708,
    8889, 9072, 9258, 9445, 9635, 9828, 10022, 10219, 10417, 10619, 10822, 11028, 11235, 11446, 11658, 11873,
    12090, 12309, 12530, 12754, 12980, 13209, 13440, 13673, 13909, 14146, 14387, 14629, 14874, 15122, 15371,
    15623, 15878, 16135, 16394, 16656, 16920, 17187, 17456, 17727, 18001, 18277, 18556, 18837, 19121, 19407,
    19696, 19987, 20281, 20577, 20876, 21177, 21481, 21787, 22096, 22407, 22721, 23038, 23357, 23678, 24002,
    24329, 24658, 24990, 25325, 25662, 26001, 26344, 26688, 27036, 27386, 27739, 28094, 28452, 28813, 29176,
    29542, 29911, 30282, 30656, 31033, 31412, 31794, 32179, 32567, 32957, 33350, 33745, 34143, 34544, 34948,
    35355, 35764, 36176, 36591, 37008, 37429, 37852, 38278, 38706, 39138, 39572, 40009, 40449, 40891, 41337,
    41785, 42236, 42690, 43147, 43606, 44069, 44534, 45002, 45473, 45947, 46423, 46903, 47385, 47871, 48359,
    48850, 49344, 49841, 50341, 50844, 51349, 51858, 52369, 52884, 53401, 53921, 54445, 54971, 55500, 56032,
    56567, 57105, 57646, 58190, 58737, 59287, 59840, 60396, 60955, 61517, 62082, 62650, 63221, 63795, 64372,
    64952, 65535};

// The least light (in 65535ths) that is nearer each sRGB level from 1 on
// than the one below: ceil(65535 * decode((v - 0.5) / 255)). Turning light
// back to its nearest level is counting the thresholds it reaches.
constexpr std::uint16_t kLevelThreshold[255] = {10, 30, 50, 70, 90, 110, 130, 150, 170, 189, 209, 230, 253,
    276, 301, 327, 354, 382, 412, 443, 475, 509, 544, 580, 618, 657, 698, 740, 783, 828, 875, 923, 972, 1023,
    1075, 1129, 1185, 1242, 1300, 1360, 1422, 1486, 1551, 1617, 1685, 1755, 1827, 1900, 1975, 2052, 2130,
    2210, 2292, 2376, 2461, 2548, 2637, 2727, 2820, 2914, 3010, 3108, 3208, 3309, 3412, 3518, 3625, 3734,
    3844, 3957, 4072, 4188, 4307, 4427, 4550, 4674, 4800, 4928, 5059, 5191, 5325, 5461, 5599, 5740, 5882,
    6026, 6173, 6321, 6471, 6624, 6778, 6935, 7094, 7255, 7418, 7583, 7750, 7919, 8091, 8265, 8440, 8618,
    8798, 8981, 9165, 9352, 9541, 9732, 9925, 10121, 10318, 10518, 10720, 10925, 11132, 11341, 11552, 11765,
    11981, 12199, 12420, 12643, 12868, 13095, 13325, 13557, 13791, 14028, 14267, 14508, 14752, 14998, 15247,
    15498, 15751, 16007, 16265, 16525, 16788, 17054, 17321, 17592, 17864, 18139, 18417, 18697, 18980, 19264,
    19552, 19842, 20134, 20429, 20727, 21027, 21329, 21634, 21942, 22252, 22564, 22880, 23197, 23518, 23840,
    24166, 24494, 24824, 25158, 25493, 25832, 26173, 26516, 26862, 27211, 27563, 27917, 28273, 28633, 28995,
    29359, 29727, 30097, 30469, 30845, 31223, 31603, 31987, 32373, 32762, 33153, 33547, 33944, 34344, 34747,
    35152, 35560, 35970, 36384, 36800, 37219, 37640, 38065, 38492, 38922, 39355, 39790, 40229, 40670, 41114,
    41561, 42011, 42463, 42918, 43377, 43838, 44301, 44768, 45238, 45710, 46185, 46663, 47144, 47628, 48115,
    48605, 49097, 49593, 50091, 50592, 51096, 51604, 52114, 52627, 53142, 53661, 54183, 54708, 55235, 55766,
    56300, 56836, 57376, 57918, 58464, 59012, 59564, 60118, 60675, 61236, 61799, 62366, 62935, 63508, 64083,
    64662, 65244};

// Light (0..65535) back to its nearest sRGB level, for every light.
const std::uint8_t *levelOfLight()
{
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> levels(65536);
        int level = 0;
        for (int light = 0; light < 65536; ++light) {
            while (level < 255 && light >= kLevelThreshold[level])
                ++level;
            levels[size_t(light)] = static_cast<std::uint8_t>(level);
        }
        return levels;
    }();
    return table.data();
}

// sin(pi x) from its Taylor series up to the 15th power, which is exact to
// double precision within a quarter turn: the same bits on every machine,
// which the C library's sin() does not promise.
double sinPi(double x)
{
    const double turns = std::floor(x + 0.5);
    const double t = (x - turns) * kPi; // within [-pi/2, pi/2]
    const double t2 = t * t;
    double series = 0.0;
    for (const double divisor : {1307674368000.0, 6227020800.0, 39916800.0, 362880.0, 5040.0, 120.0, 6.0}) {
        series = (1.0 / divisor - series) * t2;
    }
    const double sine = t * (1.0 - series);
    return std::fmod(turns, 2.0) == 0.0 ? sine : -sine;
}

double lanczos(double x)
{
    x = std::abs(x);
    if (x >= kLobes)
        return 0.0;
    if (x < 1e-12)
        return 1.0;
    return sinPi(x) * sinPi(x / kLobes) * kLobes / (kPi * kPi * x * x);
}

// How one axis of the output is made from the input: for each output
// position, the first input position it takes and the fixed-point weights
// of the positions from there, which add up to exactly kWeightOne.
struct Axis {
    int outFrom = 0;
    int taps = 0; // weights kept for each output position, zeros at the end
    std::vector<int> first;
    std::vector<std::int16_t> weights;
    int inFrom = 0; // the input positions taken, all outputs together
    int inTo = 0;

    int outRows() const { return int(first.size()); }
    const std::int16_t *weightsOf(int out) const
    {
        return weights.data() + size_t(out - outFrom) * size_t(taps);
    }
    int firstOf(int out) const { return first[size_t(out - outFrom)]; }
};

// Output pixel i of an axis of outSize made from one of inSize has its
// centre at (i + 0.5) * inSize / outSize in the input; the filter reaches
// kLobes input pixels either way, kLobes output pixels' worth when
// shrinking. Weights beyond the picture's ends are left out and the rest
// scaled up to make one.
Axis makeAxis(int inSize, int outSize, int outFrom, int outTo)
{
    Axis axis;
    axis.outFrom = outFrom;
    const double scale = double(inSize) / double(outSize);
    const double stretch = std::max(1.0, scale);
    const double support = kLobes * stretch;
    axis.taps = std::min(inSize, int(std::ceil(support)) * 2 + 1);
    const int count = std::max(0, outTo - outFrom);
    axis.first.resize(size_t(count));
    axis.weights.assign(size_t(count) * size_t(axis.taps), 0);
    axis.inFrom = inSize;
    axis.inTo = 0;
    std::vector<double> exact(size_t(axis.taps));
    for (int i = outFrom; i < outTo; ++i) {
        const double centre = double(2 * qint64(i) + 1) * double(inSize) / double(2 * qint64(outSize));
        int lo = std::max(0, int(std::floor(centre - support + 0.5)));
        const int hi = std::min({inSize, int(std::floor(centre + support + 0.5)), lo + axis.taps});
        double sum = 0.0;
        for (int j = lo; j < hi; ++j) {
            exact[size_t(j - lo)] = lanczos((double(j) + 0.5 - centre) / stretch);
            sum += exact[size_t(j - lo)];
        }
        std::int16_t *weights = axis.weights.data() + size_t(i - outFrom) * size_t(axis.taps);
        int total = 0;
        int largest = 0;
        for (int j = lo; j < hi; ++j) {
            const int weight = int(std::floor(exact[size_t(j - lo)] / sum * kWeightOne + 0.5));
            weights[j - lo] = static_cast<std::int16_t>(weight);
            total += weight;
            if (weight > weights[largest])
                largest = j - lo;
        }
        weights[largest] = static_cast<std::int16_t>(weights[largest] + kWeightOne - total);
        // Leading zeros cost as much as any weight: start after them.
        int skip = 0;
        while (skip + 1 < hi - lo && weights[skip] == 0)
            ++skip;
        if (skip > 0) {
            std::copy(weights + skip, weights + axis.taps, weights);
            std::fill(weights + axis.taps - skip, weights + axis.taps, std::int16_t(0));
            lo += skip;
        }
        int end = hi;
        while (end > lo + 1 && weights[end - 1 - lo] == 0)
            --end;
        axis.first[size_t(i - outFrom)] = lo;
        axis.inFrom = std::min(axis.inFrom, lo);
        axis.inTo = std::max(axis.inTo, end);
    }
    if (axis.inTo < axis.inFrom)
        axis.inFrom = axis.inTo = 0;
    return axis;
}

// The part [outFrom, outTo) of a whole axis.
Axis partOf(const Axis &whole, int outFrom, int outTo)
{
    Axis part;
    part.outFrom = outFrom;
    part.taps = whole.taps;
    part.first.assign(whole.first.begin() + outFrom, whole.first.begin() + outTo);
    part.weights.assign(whole.weights.begin() + qsizetype(outFrom) * whole.taps,
        whole.weights.begin() + qsizetype(outTo) * whole.taps);
    part.inFrom = std::numeric_limits<int>::max();
    part.inTo = 0;
    for (int i = outFrom; i < outTo; ++i) {
        const std::int16_t *weights = part.weightsOf(i);
        int end = part.taps;
        while (end > 1 && weights[end - 1] == 0)
            --end;
        part.inFrom = std::min(part.inFrom, part.firstOf(i));
        part.inTo = std::max(part.inTo, part.firstOf(i) + end);
    }
    if (part.inTo < part.inFrom)
        part.inFrom = part.inTo = 0;
    return part;
}

// The axis for [outFrom, outTo), from the last few whole axes made: a
// picture is often painted in many small parts (a drag's new edge, the
// places drawn on), each of which would weigh its outputs again.
Axis axisFor(int inSize, int outSize, int outFrom, int outTo)
{
    constexpr int kMaxKeptOutputs = 1 << 15;
    if (outSize > kMaxKeptOutputs)
        return makeAxis(inSize, outSize, outFrom, outTo);
    struct Kept {
        int inSize = 0;
        int outSize = 0;
        std::shared_ptr<const Axis> axis;
    };
    static std::mutex mutex;
    static std::array<Kept, 4> kept;
    static size_t next = 0;
    std::shared_ptr<const Axis> whole;
    {
        const std::lock_guard lock(mutex);
        for (const Kept &k : kept) {
            if (k.axis && k.inSize == inSize && k.outSize == outSize)
                whole = k.axis;
        }
    }
    if (!whole) {
        whole = std::make_shared<const Axis>(makeAxis(inSize, outSize, 0, outSize));
        const std::lock_guard lock(mutex);
        kept[next++ % kept.size()] = {inSize, outSize, whole};
    }
    return partOf(*whole, outFrom, outTo);
}

// Light is filtered as signed 16-bit numbers, light - 32768, so that a
// filter's sum is made of multiply-adds of 16-bit pairs (SSE2's pmaddwd,
// exact in 32 bits). Each output's weights add up to exactly kWeightOne, so
// the sum of offset light is the sum of light less 32768 * kWeightOne,
// which is added back with the rounding; the result is that of filtering
// the light itself, bit for bit, whichever way the sum is made.
constexpr std::int32_t kOffsetBack = 32768 * kWeightOne + (kWeightOne >> 1);

// A sum of weighted (offset) light back to offset light: rounded, cut to
// 0..65535 and offset.
[[maybe_unused]] std::int16_t offsetLight(std::int32_t sum)
{
    return static_cast<std::int16_t>(std::clamp((sum + kOffsetBack) >> kWeightBits, 0, 65535) - 32768);
}

// Each level's light, offset.
constexpr std::array<std::int16_t, 256> kOffsetLightOfLevel = [] {
    std::array<std::int16_t, 256> table{};
    for (size_t i = 0; i < 256; ++i)
        table[i] = static_cast<std::int16_t>(int(kLightOfLevel[i]) - 32768);
    return table;
}();

// A pixel in light: red, green and blue, offset, and a lane of nothing.
constexpr int kLanes = 4;

// Two neighbouring pixels' light, channel by channel, as a pair of
// weights takes them: red of the first, red of the second, green, green,
// blue, blue, nothing, nothing.
struct alignas(16) PixelPair {
    std::int16_t lanes[8];
};

// Two neighbouring weights of a filter as one 32-bit number, the first in
// its low half, which is how pmaddwd pairs them with a PixelPair's lanes.
std::int32_t weightPair(std::int16_t first, std::int16_t second)
{
    return std::int32_t(std::uint32_t(std::uint16_t(first)) | std::uint32_t(std::uint16_t(second)) << 16);
}

// An axis's weights in pairs, each output's padded with a zero weight to
// an even count: what the filters' loops run over.
struct PairedAxis {
    int pairs = 0; // pairs for each output (columns), or at most (rows)
    std::vector<int> first; // each output's first input, from the axis's inFrom (columns) or absolute (rows)
    std::vector<int> count; // rows: the inputs each output takes, up to its last weight that is not zero
    std::vector<std::int32_t> weights; // pairs for each output in turn
};

PairedAxis pairColumns(const Axis &axis)
{
    PairedAxis paired;
    paired.pairs = (axis.taps + 1) / 2;
    paired.first.resize(size_t(axis.outRows()));
    paired.weights.resize(size_t(axis.outRows()) * size_t(paired.pairs));
    for (int i = 0; i < axis.outRows(); ++i) {
        const int out = axis.outFrom + i;
        const std::int16_t *w = axis.weightsOf(out);
        paired.first[size_t(i)] = axis.firstOf(out) - axis.inFrom;
        for (int p = 0; p < paired.pairs; ++p) {
            const int k = 2 * p;
            paired.weights[size_t(i) * size_t(paired.pairs) + size_t(p)]
                = weightPair(w[k], k + 1 < axis.taps ? w[k + 1] : std::int16_t(0));
        }
    }
    return paired;
}

PairedAxis pairRows(const Axis &axis, int inSize)
{
    PairedAxis paired;
    paired.pairs = (axis.taps + 1) / 2;
    paired.first.resize(size_t(axis.outRows()));
    paired.count.resize(size_t(axis.outRows()));
    paired.weights.resize(size_t(axis.outRows()) * size_t(paired.pairs));
    for (int i = 0; i < axis.outRows(); ++i) {
        const int out = axis.outFrom + i;
        const std::int16_t *w = axis.weightsOf(out);
        const int first = axis.firstOf(out);
        int count = std::min(axis.taps, inSize - first);
        while (count > 1 && w[count - 1] == 0)
            --count;
        paired.first[size_t(i)] = first;
        paired.count[size_t(i)] = count;
        for (int p = 0; p < paired.pairs; ++p) {
            const int k = 2 * p;
            paired.weights[size_t(i) * size_t(paired.pairs) + size_t(p)]
                = weightPair(k < count ? w[k] : std::int16_t(0), k + 1 < count ? w[k + 1] : std::int16_t(0));
        }
    }
    return paired;
}

// What every thread of one resizing shares.
struct Resizing {
    ResampleSource source;
    int columns = 0; // output columns, from columnFrom
    int inFrom = 0; // the input columns every row takes
    int inTo = 0;
    PairedAxis across;
    PairedAxis down;
    int rowFrom = 0; // the first output row
    uchar *target = nullptr; // where output row rowFrom's first column goes
    qsizetype stride = 0;
};

// One thread's share: output rows, each made from the rows of light across
// its inputs need, which are kept in a ring of as many rows as a filter
// takes, so that each is made once for the rows that take it in turn.
class RowWorker {
public:
    explicit RowWorker(const Resizing &r)
        : r_(r)
        , ring_(size_t(std::max(1, 2 * r.down.pairs)))
        , rowLanes_(size_t(std::max(1, (r.columns * kLanes + 7) / 8)))
        , held_(size_t(std::max(1, 2 * r.down.pairs)), -1)
        , light_(size_t(r.inTo - r.inFrom + 2 * r.across.pairs + 1) * kLanes)
        , pixelPairs_(size_t(r.inTo - r.inFrom + 2 * r.across.pairs))
        , levels_(rowLanes_ * 8)
    {
        for (auto &row : ring_)
            row.resize(rowLanes_);
        rowPointers_.resize(size_t(std::max(1, 2 * r.down.pairs)));
    }

    void run(int from, int to)
    {
        for (int j = from; j < to; ++j)
            outputRow(j);
    }

private:
    using Lanes8 = PixelPair; // eight 16-bit lanes: two pixels of one row of light across

    // Row y of the input, in light and resized across, from the ring.
    const Lanes8 *across(int y)
    {
        const size_t slot = size_t(y) % ring_.size();
        if (held_[slot] != y) {
            makeAcross(y, ring_[slot].data());
            held_[slot] = y;
        }
        return ring_[slot].data();
    }

    void makeAcross(int y, Lanes8 *out)
    {
        const QImage &pixels = *r_.source.pixels;
        const int row = std::clamp(y - r_.source.origin.y(), 0, pixels.height() - 1);
        const int originX = r_.source.origin.x();
        const int lastColumn = pixels.width() - 1;
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(row));
        const int count = r_.inTo - r_.inFrom;
        std::int16_t *light = light_.data();
        auto put = [&light](QRgb pixel) {
            light[0] = kOffsetLightOfLevel[size_t(qRed(pixel))];
            light[1] = kOffsetLightOfLevel[size_t(qGreen(pixel))];
            light[2] = kOffsetLightOfLevel[size_t(qBlue(pixel))];
            light[3] = 0;
            light += kLanes;
        };
        // The columns the source has, and its edge's columns standing in
        // for those it lacks either side.
        const int has = std::clamp(originX - r_.inFrom, 0, count);
        const int hasTo = std::clamp(originX + lastColumn + 1 - r_.inFrom, has, count);
        for (int x = 0; x < has; ++x)
            put(line[0]);
        const QRgb *run = line + (r_.inFrom + has - originX);
        for (int x = has; x < hasTo; ++x)
            put(*run++);
        for (int x = hasTo; x < count; ++x)
            put(line[lastColumn]);
        std::fill(light, light_.data() + light_.size(), std::int16_t(0));
        const std::int16_t *from = light_.data();
        for (size_t x = 0; x < pixelPairs_.size(); ++x, from += kLanes) {
#ifdef __SSE2__
            const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
            _mm_store_si128(reinterpret_cast<__m128i *>(pixelPairs_.data() + x),
                _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8)));
#else
            std::int16_t *pair = pixelPairs_[x].lanes;
            for (int c = 0; c < kLanes; ++c) {
                pair[2 * c] = from[c];
                pair[2 * c + 1] = from[kLanes + c];
            }
#endif
        }
        auto *lanes = reinterpret_cast<std::int16_t *>(out);
        switch (r_.across.pairs) {
        case 1:
            acrossColumns<1>(lanes);
            break;
        case 2:
            acrossColumns<2>(lanes);
            break;
        case 3:
            acrossColumns<3>(lanes);
            break;
        case 4:
            acrossColumns<4>(lanes);
            break;
        case 5:
            acrossColumns<5>(lanes);
            break;
        case 6:
            acrossColumns<6>(lanes);
            break;
        case 7:
            acrossColumns<7>(lanes);
            break;
        case 8:
            acrossColumns<8>(lanes);
            break;
        default:
            acrossColumns<0>(lanes);
            break;
        }
        // The lanes past the last column, which the filter down reads.
        std::fill(lanes + size_t(r_.columns) * kLanes, lanes + rowLanes_ * 8, std::int16_t(0));
    }

    // The filter across for every output column, from the pixel pairs:
    // Pairs weight pairs each (0: as many as the axis has).
    template <int Pairs> void acrossColumns(std::int16_t *lanes) const
    {
        const int pairs = Pairs > 0 ? Pairs : r_.across.pairs;
        const int *first = r_.across.first.data();
        const std::int32_t *w = r_.across.weights.data();
        for (int i = 0; i < r_.columns; ++i, w += pairs) {
            const PixelPair *at = pixelPairs_.data() + first[i];
#ifdef __SSE2__
            __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 8
            for (int p = 0; p < pairs; ++p) {
                sum = _mm_add_epi32(sum,
                    _mm_madd_epi16(
                        _mm_load_si128(reinterpret_cast<const __m128i *>(at + 2 * p)), _mm_set1_epi32(w[p])));
            }
            const __m128i offset
                = _mm_sub_epi32(_mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kOffsetBack)), kWeightBits),
                    _mm_set1_epi32(32768));
            _mm_storel_epi64(
                reinterpret_cast<__m128i *>(lanes + size_t(i) * kLanes), _mm_packs_epi32(offset, offset));
#else
            std::int32_t sum[kLanes] = {};
            for (int p = 0; p < pairs; ++p) {
                const std::int32_t firstWeight = std::int16_t(w[p] & 0xffff);
                const std::int32_t secondWeight = w[p] >> 16;
                const std::int16_t *pair = at[2 * p].lanes;
                for (int c = 0; c < kLanes; ++c)
                    sum[c] += firstWeight * pair[2 * c] + secondWeight * pair[2 * c + 1];
            }
            for (int c = 0; c < kLanes; ++c)
                lanes[size_t(i) * kLanes + size_t(c)] = offsetLight(sum[c]);
#endif
        }
    }

    void outputRow(int j)
    {
        const int i = j - r_.rowFrom;
        const int first = r_.down.first[size_t(i)];
        const int count = r_.down.count[size_t(i)];
        const int pairs = (count + 1) / 2;
        for (int k = 0; k < count; ++k)
            rowPointers_[size_t(k)] = across(first + k);
        // An odd count's last pair takes its last row twice, the second
        // time weighed nothing.
        if (count % 2 != 0)
            rowPointers_[size_t(count)] = rowPointers_[size_t(count - 1)];
        const std::int32_t *w = r_.down.weights.data() + size_t(i) * size_t(r_.down.pairs);
        std::uint16_t *levels = levels_.data();
        for (size_t c = 0; c < rowLanes_; ++c) {
#ifdef __SSE2__
            __m128i low = _mm_setzero_si128();
            __m128i high = _mm_setzero_si128();
            for (int p = 0; p < pairs; ++p) {
                const __m128i a
                    = _mm_load_si128(reinterpret_cast<const __m128i *>(rowPointers_[size_t(2 * p)] + c));
                const __m128i b
                    = _mm_load_si128(reinterpret_cast<const __m128i *>(rowPointers_[size_t(2 * p + 1)] + c));
                const __m128i weight = _mm_set1_epi32(w[p]);
                low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weight));
                high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weight));
            }
            const __m128i back = _mm_set1_epi32(kOffsetBack);
            const __m128i half = _mm_set1_epi32(32768);
            low = _mm_sub_epi32(_mm_srai_epi32(_mm_add_epi32(low, back), kWeightBits), half);
            high = _mm_sub_epi32(_mm_srai_epi32(_mm_add_epi32(high, back), kWeightBits), half);
            // Cut to 0..65535 by the saturation of the packing, offset back.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(levels + 8 * c),
                _mm_xor_si128(_mm_packs_epi32(low, high), _mm_set1_epi16(std::int16_t(0x8000))));
#else
            std::int32_t sum[8] = {};
            for (int p = 0; p < pairs; ++p) {
                const std::int32_t first = std::int16_t(w[p] & 0xffff);
                const std::int32_t second = w[p] >> 16;
                const std::int16_t *a = rowPointers_[size_t(2 * p)][c].lanes;
                const std::int16_t *b = rowPointers_[size_t(2 * p + 1)][c].lanes;
                for (int s = 0; s < 8; ++s)
                    sum[s] += first * a[s] + second * b[s];
            }
            for (int s = 0; s < 8; ++s)
                levels[8 * c + size_t(s)] = std::uint16_t(offsetLight(sum[s]) + 32768);
#endif
        }
        const std::uint8_t *level = levelOfLight();
        auto *out = reinterpret_cast<QRgb *>(r_.target + qsizetype(i) * r_.stride);
        for (int x = 0; x < r_.columns; ++x) {
            const std::uint16_t *light = levels + size_t(x) * kLanes;
            out[x] = 0xff000000u | QRgb(level[light[0]]) << 16 | QRgb(level[light[1]]) << 8
                | QRgb(level[light[2]]);
        }
    }

    const Resizing &r_;
    std::vector<std::vector<Lanes8>> ring_;
    size_t rowLanes_; // Lanes8 a row of light across
    std::vector<int> held_; // the input row each ring slot holds, -1 for none
    std::vector<const Lanes8 *> rowPointers_;
    std::vector<std::int16_t> light_;
    std::vector<PixelPair> pixelPairs_;
    std::vector<std::uint16_t> levels_;
};

// Rows of output a thread takes at a time, at least, and the least work
// worth a second thread.
constexpr int kChunkRows = 32;
constexpr qint64 kPixelsPerThread = 128 * 1024;
constexpr int kMaxThreads = 8;

} // namespace

QRect ResampleFootprint(QSize whole, QSize scaled, const QRect &part)
{
    const QRect cut = part.intersected(QRect(QPoint(0, 0), scaled));
    if (cut.isEmpty() || whole.isEmpty())
        return {};
    // The reach of the first and the last output's filter, as makeAxis
    // finds them, without weighing: the weights that round to nothing at
    // the ends only make it a pixel wider.
    auto reach = [](int inSize, int outSize, int from, int to) {
        const double scale = double(inSize) / double(outSize);
        const double support = kLobes * std::max(1.0, scale);
        auto centre
            = [&](int i) { return double(2 * qint64(i) + 1) * double(inSize) / double(2 * qint64(outSize)); };
        const int lo = std::max(0, int(std::floor(centre(from) - support + 0.5)));
        const int hi = std::min(inSize, int(std::floor(centre(to - 1) + support + 0.5)));
        return std::pair{lo, std::max(lo + 1, hi)};
    };
    const auto [left, right] = reach(whole.width(), scaled.width(), cut.left(), cut.right() + 1);
    const auto [top, bottom] = reach(whole.height(), scaled.height(), cut.top(), cut.bottom() + 1);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// One resizing: the axes of its part, the workers' buffers, and its chunks
// of output rows with the source rows each takes.
struct PictureResizing::State {
    State(const ResampleSource &source, QSize scaled, const QRect &part, QImage &target, QPoint at);

    // Marks the rows arrived and queues the chunks that have all theirs;
    // under mutex.
    void arrive(int from, int to);

    bool empty = true;
    Resizing resizing;
    int threads = 1;
    int chunkRows = 1;
    int chunks = 0;
    std::vector<RowWorker> workers;
    // The rows [from, to) of the source's pixels each chunk takes; both
    // grow with the chunk.
    std::vector<std::pair<int, int>> chunkSources;

    std::mutex mutex;
    std::condition_variable changed;
    // Under mutex: which rows of the source's pixels arrived, the rows each
    // chunk still waits for, the chunks ready to be made, the chunks not
    // yet made (nor dropped), and whether rows may still come.
    std::vector<char> arrived;
    std::vector<int> missing;
    std::vector<int> ready;
    size_t nextReady = 0;
    int unmade = 0;
    bool coming = true;
    bool dropped = false;
};

PictureResizing::State::State(
    const ResampleSource &source, QSize scaled, const QRect &part, QImage &target, QPoint at)
{
    resizing.source = source;
    if (!source.pixels || source.pixels->isNull() || source.whole.isEmpty() || target.isNull())
        return;
    // Cut to the resized picture and to the target, at once.
    QRect cut = part.intersected(QRect(QPoint(0, 0), scaled));
    cut = cut.intersected(QRect(QPoint(0, 0), target.size()).translated(part.topLeft() - at));
    if (cut.isEmpty())
        return;
    empty = false;
    at += cut.topLeft() - part.topLeft();

    const Axis across = axisFor(source.whole.width(), scaled.width(), cut.left(), cut.right() + 1);
    const Axis down = axisFor(source.whole.height(), scaled.height(), cut.top(), cut.bottom() + 1);
    const qsizetype stride = target.bytesPerLine();
    resizing.columns = cut.width();
    resizing.inFrom = across.inFrom;
    resizing.inTo = across.inTo;
    resizing.across = pairColumns(across);
    resizing.down = pairRows(down, source.whole.height());
    resizing.rowFrom = cut.top();
    resizing.target
        = target.bits() + qsizetype(at.y()) * stride + qsizetype(at.x()) * qsizetype(sizeof(QRgb));
    resizing.stride = stride;

    const qint64 pixels = qint64(cut.width()) * cut.height();
    threads = int(std::clamp<qint64>(std::min<qint64>({pixels / kPixelsPerThread, cut.height() / kChunkRows,
                                         qint64(std::thread::hardware_concurrency())}),
        1, kMaxThreads));
    // Several threads take rows a few chunks at a time, so that one held
    // up by the machine holds up the others little; each chunk's first
    // rows of light across are made again by the thread that takes it.
    chunkRows = threads == 1 ? cut.height()
                             : std::max(kChunkRows, (cut.height() + 4 * threads - 1) / (4 * threads));
    chunks = (cut.height() + chunkRows - 1) / chunkRows;
    unmade = chunks;
    const int height = source.pixels->height();
    arrived.assign(size_t(height), 0);
    for (int c = 0; c < chunks; ++c) {
        const int from = c * chunkRows;
        const int to = std::min(cut.height(), from + chunkRows);
        int low = std::numeric_limits<int>::max();
        int high = 0;
        for (int i = from; i < to; ++i) {
            low = std::min(low, resizing.down.first[size_t(i)]);
            high = std::max(high, resizing.down.first[size_t(i)] + resizing.down.count[size_t(i)]);
        }
        // Rows the source lacks are its nearest ones.
        const int y = source.origin.y();
        const int first = std::clamp(low - y, 0, height - 1);
        chunkSources.emplace_back(first, std::clamp(high - 1 - y, first, height - 1) + 1);
        missing.push_back(chunkSources.back().second - first);
    }
    ready.reserve(size_t(chunks));
    // Each thread's buffers are made here, on the thread that makes the
    // resizing: a heap of each thread's own would stay resident after it
    // ends.
    workers.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        workers.emplace_back(resizing);
}

void PictureResizing::State::arrive(int from, int to)
{
    from = std::clamp(from, 0, int(arrived.size()));
    to = std::clamp(to, from, int(arrived.size()));
    // The first chunk that may take the rows: the chunks' rows grow with
    // the chunk.
    const auto firstChunk = std::partition_point(chunkSources.begin(), chunkSources.end(),
        [from](const std::pair<int, int> &r) { return r.second <= from; });
    for (int row = from; row < to; ++row) {
        if (std::exchange(arrived[size_t(row)], char(1)))
            continue;
        for (auto c = firstChunk; c != chunkSources.end() && c->first <= row; ++c) {
            if (row < c->second && --missing[size_t(c - chunkSources.begin())] == 0)
                ready.push_back(int(c - chunkSources.begin()));
        }
    }
}

PictureResizing::PictureResizing(
    const ResampleSource &source, QSize scaled, const QRect &part, QImage &target, QPoint at)
    : state_(std::make_unique<State>(source, scaled, part, target, at))
{
}

PictureResizing::~PictureResizing() = default;

int PictureResizing::threads() const
{
    return state_->threads;
}

void PictureResizing::arrived(int from, int to)
{
    State &s = *state_;
    size_t readyBefore = 0;
    size_t readyAfter = 0;
    {
        const std::lock_guard lock(s.mutex);
        readyBefore = s.ready.size();
        s.arrive(from, to);
        readyAfter = s.ready.size();
    }
    for (size_t i = readyBefore; i < readyAfter; ++i)
        s.changed.notify_one();
}

void PictureResizing::finished(bool complete)
{
    State &s = *state_;
    {
        const std::lock_guard lock(s.mutex);
        if (complete)
            s.arrive(0, int(s.arrived.size()));
        s.coming = false;
    }
    s.changed.notify_all();
}

bool PictureResizing::work(int worker)
{
    State &s = *state_;
    if (s.empty)
        return true;
    RowWorker &rows = s.workers[size_t(std::clamp(worker, 0, s.threads - 1))];
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.nextReady < s.ready.size()) {
            const int chunk = s.ready[s.nextReady++];
            lock.unlock();
            const int from = s.resizing.rowFrom + chunk * s.chunkRows;
            rows.run(
                from, std::min(from + s.chunkRows, s.resizing.rowFrom + int(s.resizing.down.first.size())));
            lock.lock();
            if (--s.unmade == 0)
                s.changed.notify_all();
            continue;
        }
        if (s.unmade == 0)
            return !s.dropped;
        if (!s.coming && !s.dropped && int(s.ready.size()) < s.chunks) {
            // No more rows come: the chunks still waiting for some are
            // dropped, and those being made are waited for.
            s.dropped = true;
            s.unmade -= s.chunks - int(s.ready.size());
            continue;
        }
        s.changed.wait(lock);
    }
}

void ResamplePicture(const ResampleSource &source, QSize scaled, const QRect &part, QImage &target, QPoint at)
{
    PictureResizing resizing(source, scaled, part, target, at);
    resizing.finished(true);
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(resizing.threads() - 1));
    for (int i = 1; i < resizing.threads(); ++i) {
        // A thread that cannot start leaves its share to the others.
        try {
            helpers.emplace_back([&resizing, i] { resizing.work(i); });
        } catch (const std::system_error &) {
            break;
        }
    }
    resizing.work(0);
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace koyomira
