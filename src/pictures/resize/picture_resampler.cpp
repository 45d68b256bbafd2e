#include "pictures/resize/picture_resampler.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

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

std::uint16_t clampLight(std::int32_t acc)
{
    return static_cast<std::uint16_t>(std::clamp((acc + (kWeightOne >> 1)) >> kWeightBits, 0, 65535));
}

// One thread's share: bands of output rows, each made from the rows of
// light its inputs need.
class BandWorker {
public:
    BandWorker(const ResampleSource &source, const Axis &across, const Axis &down)
        : source_(source)
        , across_(across)
        , down_(down)
    {
    }

    // Room for bands of up to `rows` output rows, `width` wide.
    void reserve(int width, int rows)
    {
        const size_t samples = size_t(width) * 3;
        size_t most = 0;
        for (int band = 0; band < down_.outRows(); band += rows) {
            const int last = std::min(down_.outRows(), band + rows) - 1;
            const int from = down_.first[size_t(band)];
            const int to = std::min(down_.first[size_t(last)] + down_.taps, source_.whole.height());
            most = std::max(most, size_t(std::max(0, to - from + down_.taps)));
        }
        mid_.reserve(samples * most);
        sums_.reserve(samples);
        light_.reserve(size_t(std::max(0, across_.inTo - across_.inFrom)) * 3);
    }

    void run(int rowFrom, int rowTo, int columnFrom, int columnTo, uchar *target, qsizetype stride, QPoint at)
    {
        int inFrom = down_.firstOf(rowFrom);
        int inTo = inFrom;
        for (int j = rowFrom; j < rowTo; ++j) {
            inFrom = std::min(inFrom, down_.firstOf(j));
            inTo = std::max(inTo, down_.firstOf(j) + down_.taps);
        }
        inTo = std::min(inTo, source_.whole.height());
        const int width = columnTo - columnFrom;
        const size_t samples = size_t(width) * 3;
        mid_.resize(samples * size_t(inTo - inFrom));
        for (int y = inFrom; y < inTo; ++y)
            across(y, columnFrom, columnTo, mid_.data() + samples * size_t(y - inFrom));

        const std::uint8_t *level = levelOfLight();
        sums_.resize(samples);
        for (int j = rowFrom; j < rowTo; ++j) {
            std::fill(sums_.begin(), sums_.end(), 0);
            const std::int16_t *weights = down_.weightsOf(j);
            const int first = down_.firstOf(j);
            for (int k = 0; k < down_.taps && first + k < inTo; ++k) {
                const std::int32_t w = weights[k];
                if (w == 0)
                    continue;
                const std::uint16_t *row = mid_.data() + samples * size_t(first + k - inFrom);
                std::int32_t *sum = sums_.data();
                for (size_t s = 0; s < samples; ++s)
                    sum[s] += w * std::int32_t(row[s]);
            }
            auto *out = reinterpret_cast<QRgb *>(target + qsizetype(at.y() + j - rowFrom) * stride) + at.x();
            for (int x = 0; x < width; ++x) {
                const std::int32_t *sum = sums_.data() + size_t(x) * 3;
                out[x] = 0xff000000u | QRgb(level[clampLight(sum[0])]) << 16
                    | QRgb(level[clampLight(sum[1])]) << 8 | QRgb(level[clampLight(sum[2])]);
            }
        }
    }

private:
    // Row y of the input, in light, resized across for the output columns.
    void across(int y, int columnFrom, int columnTo, std::uint16_t *out)
    {
        const QImage &pixels = *source_.pixels;
        const int row = std::clamp(y - source_.origin.y(), 0, pixels.height() - 1);
        const int originX = source_.origin.x();
        const int lastColumn = pixels.width() - 1;
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(row));
        // Every band takes the same columns, all of them.
        const int inFrom = across_.inFrom;
        const int inTo = across_.inTo;
        light_.resize(size_t(std::max(0, inTo - inFrom)) * 3);
        for (int x = inFrom; x < inTo; ++x) {
            const QRgb pixel = line[std::clamp(x - originX, 0, lastColumn)];
            std::uint16_t *light = light_.data() + size_t(x - inFrom) * 3;
            light[0] = kLightOfLevel[qRed(pixel)];
            light[1] = kLightOfLevel[qGreen(pixel)];
            light[2] = kLightOfLevel[qBlue(pixel)];
        }
        for (int i = columnFrom; i < columnTo; ++i) {
            const std::int16_t *weights = across_.weightsOf(i);
            const int first = across_.firstOf(i);
            const int taps = std::min(across_.taps, inTo - first);
            const std::uint16_t *light = light_.data() + size_t(first - inFrom) * 3;
            std::int32_t red = 0;
            std::int32_t green = 0;
            std::int32_t blue = 0;
            for (int k = 0; k < taps; ++k) {
                const std::int32_t w = weights[k];
                red += w * light[3 * k];
                green += w * light[3 * k + 1];
                blue += w * light[3 * k + 2];
            }
            std::uint16_t *to = out + size_t(i - columnFrom) * 3;
            to[0] = clampLight(red);
            to[1] = clampLight(green);
            to[2] = clampLight(blue);
        }
    }

    const ResampleSource &source_;
    const Axis &across_;
    const Axis &down_;
    std::vector<std::uint16_t> light_;
    std::vector<std::uint16_t> mid_;
    std::vector<std::int32_t> sums_;
};

// Rows of output a band takes, and the least work worth a second thread.
constexpr int kBandRows = 32;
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

void ResamplePicture(const ResampleSource &source, QSize scaled, const QRect &part, QImage &target, QPoint at)
{
    if (!source.pixels || source.pixels->isNull() || source.whole.isEmpty() || target.isNull())
        return;
    // Cut to the resized picture and to the target, at once.
    QRect cut = part.intersected(QRect(QPoint(0, 0), scaled));
    cut = cut.intersected(QRect(QPoint(0, 0), target.size()).translated(part.topLeft() - at));
    if (cut.isEmpty())
        return;
    at += cut.topLeft() - part.topLeft();

    const Axis across = axisFor(source.whole.width(), scaled.width(), cut.left(), cut.right() + 1);
    const Axis down = axisFor(source.whole.height(), scaled.height(), cut.top(), cut.bottom() + 1);
    uchar *bits = target.bits();
    const qsizetype stride = target.bytesPerLine();

    const int bands = (cut.height() + kBandRows - 1) / kBandRows;
    const qint64 pixels = qint64(cut.width()) * cut.height();
    const int threads = int(std::clamp<qint64>(
        std::min<qint64>({pixels / kPixelsPerThread, bands, std::thread::hardware_concurrency()}), 1,
        kMaxThreads));
    // Each thread's buffers are made here, before it starts, so that they
    // come from this thread's heap: a heap of each thread's own would stay
    // resident after it ends.
    std::vector<BandWorker> workers;
    workers.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back(source, across, down);
        workers.back().reserve(cut.width(), kBandRows);
    }
    std::atomic<int> next{0};
    auto work = [&](BandWorker &worker) {
        for (int band = next++; band < bands; band = next++) {
            const int from = cut.top() + band * kBandRows;
            const int to = std::min(cut.bottom() + 1, from + kBandRows);
            worker.run(from, to, cut.left(), cut.right() + 1, bits, stride,
                QPoint(at.x(), at.y() + from - cut.top()));
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(threads - 1));
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(work, std::ref(workers[size_t(i)]));
    work(workers[0]);
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace koyomira
