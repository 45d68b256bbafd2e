// A HEIF file's HEVC pictures decoded by libde265 directly, and turned into
// RGB here: libheif 1.15 turns every decoded picture into planes of RGB
// before anything else (and a grid into one picture of the whole), which
// takes six bytes a pixel for a whole photo. Here a grid's tiles are
// decoded a row of them at a time, only those under the region, each on
// this thread with no workers, and their rows are turned into RGB, reduced
// and stood upright as they are needed: the memory is a row of tiles and
// the pixels handed back.
//
// The colours are libheif's: each sample's chroma is that of the chroma
// sample it lies in (no interpolation), and Y'CbCr becomes R'G'B' through
// the matrix the picture's nclx box (or its own stream) names, as
// libheif 1.15 computes it: the Kr and Kb of ITU-T H.273 (from the
// primaries for the chromaticity-derived matrices), limited range scaled
// by 1.1689 and 1.1429 after taking 16 and the middle, rounded to the
// nearest level. libheif does this in floating point; here it is integer
// arithmetic with coefficients of 16 fractional bits, the same bytes on
// every machine, and within a level of libheif's where it differs at all.
// Pictures of more than 8 bits are turned at their depth and then cut to
// 8 bits, as libheif's conversion to 8 bits does.
//
// HEVC decoding is normative integer arithmetic: libde265's SIMD code gives
// its C code's bytes.

#include "pictures/core/reader_parts.h"
#include "pictures/heif/heif_container.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <libde265/de265.h>

namespace koyomira::pictures {

namespace {

// What libde265 holds for a decoded picture besides its samples, in
// bytes for every two pixels: the prediction and filtering data of its
// blocks (measured: 1.24 bytes a pixel for a 12-megapixel picture).
constexpr qint64 kDecoderBytesPerTwoPixels = 3;
constexpr qint64 kDecoderBytes = qint64(4) << 20;

// libde265's tables, made once rather than for every decoder (a decoder
// made when no other exists makes them, and its end frees them).
void keepLibraryTables()
{
    static const bool kept = de265_isOK(de265_init());
    (void)kept;
}

struct Decoder {
    Decoder() = default;
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
    de265_decoder_context *context = nullptr;
    const de265_image *image = nullptr;
    ~Decoder()
    {
        if (context)
            de265_free_decoder(context);
    }
};

// The matrix, as libheif builds it, with 16 fractional bits.
struct Matrix {
    int kind = 0; // 0: Y'CbCr, 1: GBR (matrix 0), 2: YCgCo (matrix 8)
    bool fullRange = true;
    qint64 y = 1 << 16; // Y' scale
    int yOffset = 0;
    qint64 rCr = 0, gCb = 0, gCr = 0, bCb = 0;
};

struct Primaries {
    float greenX, greenY, blueX, blueY, redX, redY, whiteX, whiteY;
};

bool primariesOf(int index, Primaries &p)
{
    switch (index) {
    case 1:
        p = {0.300f, 0.600f, 0.150f, 0.060f, 0.640f, 0.330f, 0.3127f, 0.3290f};
        return true;
    case 4:
        p = {0.21f, 0.71f, 0.14f, 0.08f, 0.67f, 0.33f, 0.310f, 0.316f};
        return true;
    case 5:
        p = {0.29f, 0.60f, 0.15f, 0.06f, 0.64f, 0.33f, 0.3127f, 0.3290f};
        return true;
    case 6:
    case 7:
        p = {0.310f, 0.595f, 0.155f, 0.070f, 0.630f, 0.340f, 0.3127f, 0.3290f};
        return true;
    case 8:
        p = {0.243f, 0.692f, 0.145f, 0.049f, 0.681f, 0.319f, 0.310f, 0.316f};
        return true;
    case 9:
        p = {0.170f, 0.797f, 0.131f, 0.046f, 0.708f, 0.292f, 0.3127f, 0.3290f};
        return true;
    case 10:
        p = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.333333f, 0.33333f};
        return true;
    case 11:
        p = {0.265f, 0.690f, 0.150f, 0.060f, 0.680f, 0.320f, 0.314f, 0.351f};
        return true;
    case 12:
        p = {0.265f, 0.690f, 0.150f, 0.060f, 0.680f, 0.320f, 0.3127f, 0.3290f};
        return true;
    case 22:
        p = {0.295f, 0.605f, 0.155f, 0.077f, 0.630f, 0.340f, 0.3127f, 0.3290f};
        return true;
    default:
        return false;
    }
}

// Kr and Kb for a matrix; both 0 where it names none.
void krKb(int matrix, int primaries, float &kr, float &kb)
{
    kr = kb = 0;
    Primaries p{};
    if (matrix == 12 || matrix == 13) {
        if (!primariesOf(primaries, p))
            p = {};
        const float zr = 1 - (p.redX + p.redY);
        const float zg = 1 - (p.greenX + p.greenY);
        const float zb = 1 - (p.blueX + p.blueY);
        const float zw = 1 - (p.whiteX + p.whiteY);
        const float denominator = p.whiteY
            * (p.redX * (p.greenY * zb - p.blueY * zg) + p.greenX * (p.blueY * zr - p.redY * zb)
                + p.blueX * (p.redY * zg - p.greenY * zr));
        if (denominator == 0.0f)
            return;
        kr = (p.redY
                 * (p.whiteX * (p.greenY * zb - p.blueY * zg) + p.whiteY * (p.blueX * zg - p.greenX * zb)
                     + zw * (p.greenX * p.blueY - p.blueX * p.greenY)))
            / denominator;
        kb = (p.blueY
                 * (p.whiteX * (p.redY * zg - p.greenY * zr) + p.whiteY * (p.greenX * zr - p.redX * zg)
                     + zw * (p.redX * p.greenY - p.greenX * p.redY)))
            / denominator;
        return;
    }
    switch (matrix) {
    case 1:
        kr = 0.2126f, kb = 0.0722f;
        break;
    case 4:
        kr = 0.30f, kb = 0.11f;
        break;
    case 5:
    case 6:
        kr = 0.299f, kb = 0.114f;
        break;
    case 7:
        kr = 0.212f, kb = 0.087f;
        break;
    case 9:
    case 10:
        kr = 0.2627f, kb = 0.0593f;
        break;
    default:
        break;
    }
}

qint64 fixed(double v)
{
    return qint64(std::llround(v * 65536.0));
}

Matrix matrixFor(const HeifColours &colours)
{
    Matrix m;
    m.fullRange = colours.fullRange;
    if (colours.matrix == 0) {
        m.kind = 1;
        return m;
    }
    if (colours.matrix == 8) {
        m.kind = 2;
        return m;
    }
    float kr, kb;
    krKb(colours.matrix, colours.primaries, kr, kb);
    float rCr = 1.402f, gCb = -0.344136f, gCr = -0.714136f, bCb = 1.772f;
    if (kr != 0 || kb != 0) {
        rCr = 2 * (-kr + 1);
        gCb = 2 * kb * (-kb + 1) / (kb + kr - 1);
        gCr = 2 * kr * (-kr + 1) / (kb + kr - 1);
        bCb = 2 * (-kb + 1);
    }
    const double chroma = m.fullRange ? 1.0 : double(1.1429f);
    if (!m.fullRange) {
        m.y = fixed(double(1.1689f));
        m.yOffset = 16;
    }
    m.rCr = fixed(double(rCr) * chroma);
    m.gCb = fixed(double(gCb) * chroma);
    m.gCr = fixed(double(gCr) * chroma);
    m.bCb = fixed(double(bCb) * chroma);
    return m;
}

// One decoded picture's samples, turned into RGB a piece of a row at a time.
class Samples {
public:
    Samples(const de265_image *image, const Matrix &matrix)
        : matrix_(matrix)
    {
        chroma_ = de265_get_chroma_format(image);
        depth_ = de265_get_bits_per_pixel(image, 0);
        planes_[0] = de265_get_image_plane(image, 0, &strides_[0]);
        if (chroma_ != de265_chroma_mono) {
            planes_[1] = de265_get_image_plane(image, 1, &strides_[1]);
            planes_[2] = de265_get_image_plane(image, 2, &strides_[2]);
        }
        shiftX_ = chroma_ == de265_chroma_420 || chroma_ == de265_chroma_422 ? 1 : 0;
        shiftY_ = chroma_ == de265_chroma_420 ? 1 : 0;
        half_ = 1 << (depth_ - 1);
        max_ = (1 << depth_) - 1;
    }

    // Pixels x0 to x1 (not included) of row y into out.
    void row(int y, int x0, int x1, QRgb *out) const
    {
        const int cut = depth_ - 8;
        if (chroma_ == de265_chroma_mono) {
            for (int x = x0; x < x1; ++x) {
                const int v = sample(0, x, y) >> cut;
                *out++ = qRgb(v, v, v);
            }
            return;
        }
        const Matrix &m = matrix_;
        for (int x = x0; x < x1; ++x) {
            const int yv = sample(0, x, y);
            const int cb = sample(1, x >> shiftX_, y >> shiftY_);
            const int cr = sample(2, x >> shiftX_, y >> shiftY_);
            int r, g, b;
            if (m.kind == 1) {
                if (m.fullRange) {
                    r = cr, g = yv, b = cb;
                } else {
                    r = ((cr * 219 + 128) >> 8) + 16;
                    g = ((yv * 219 + 128) >> 8) + 16;
                    b = ((cb * 219 + 128) >> 8) + 16;
                }
            } else if (m.kind == 2) {
                const int u = cb - half_;
                const int v = cr - half_;
                r = yv - u + v;
                g = yv + u;
                b = yv - u - v;
            } else {
                const qint64 luma = m.y * (yv - (m.yOffset << (depth_ - 8))) + (1 << 15);
                const int u = cb - half_;
                const int v = cr - half_;
                r = int((luma + m.rCr * v) >> 16);
                g = int((luma + m.gCb * u + m.gCr * v) >> 16);
                b = int((luma + m.bCb * u) >> 16);
            }
            *out++ = qRgb(
                std::clamp(r, 0, max_) >> cut, std::clamp(g, 0, max_) >> cut, std::clamp(b, 0, max_) >> cut);
        }
    }

private:
    int sample(int plane, int x, int y) const
    {
        const uint8_t *line = planes_[plane] + qint64(strides_[plane]) * y;
        return depth_ > 8 ? reinterpret_cast<const uint16_t *>(line)[x] : line[x];
    }

    Matrix matrix_;
    de265_chroma chroma_;
    int depth_;
    const uint8_t *planes_[3] = {};
    int strides_[3] = {};
    int shiftX_ = 0, shiftY_ = 0;
    int half_ = 128, max_ = 255;
};

[[noreturn]] void refuseDecoding()
{
    refuse("picture cannot be read (damaged HEVC data)");
}

// Pushes the NAL units of a run of length-prefixed ones.
void pushUnits(de265_decoder_context *context, const uint8_t *data, qint64 size, int lengthBytes)
{
    qint64 at = 0;
    while (at < size) {
        if (size - at < lengthBytes)
            refuseDecoding();
        qint64 length = 0;
        for (int i = 0; i < lengthBytes; ++i)
            length = length << 8 | data[at++];
        if (length > size - at || length < 2)
            refuseDecoding();
        if (!de265_isOK(de265_push_NAL(context, data + at, int(length), 0, nullptr)))
            refuseDecoding();
        at += length;
    }
}

// A coded picture's data: its extents one after the other.
QByteArray codedData(QFile &file, const HeifCodedPicture &coded)
{
    QByteArray data(qsizetype(coded.bytes), Qt::Uninitialized);
    qint64 at = 0;
    for (const auto &[offset, length] : coded.extents) {
        if (!file.seek(offset) || file.read(data.data() + at, length) != length)
            refuse("picture file is cut short");
        at += length;
    }
    return data;
}

// Decodes the coded picture from its data, which is let go of once
// libde265 holds its own copy.
void decode(QByteArray &data, const HeifCodedPicture &coded, QSize size, Decoder &decoder)
{
    decoder.context = de265_new_decoder();
    if (!decoder.context)
        throw std::bad_alloc();

    // The parameter sets from the decoder configuration.
    const auto *config = reinterpret_cast<const uint8_t *>(coded.config.constData());
    const qint64 configBytes = coded.config.size();
    const int lengthBytes = (config[21] & 3) + 1;
    if (lengthBytes == 3)
        refuseDecoding();
    qint64 at = 23;
    for (int arrays = config[22]; arrays > 0; --arrays) {
        if (configBytes - at < 3)
            refuseDecoding();
        int units = config[at + 1] << 8 | config[at + 2];
        at += 3;
        for (; units > 0; --units) {
            if (configBytes - at < 2)
                refuseDecoding();
            const int length = config[at] << 8 | config[at + 1];
            at += 2;
            if (length > configBytes - at || length < 2)
                refuseDecoding();
            if (!de265_isOK(de265_push_NAL(decoder.context, config + at, length, 0, nullptr)))
                refuseDecoding();
            at += length;
        }
    }

    // The picture's data.
    pushUnits(decoder.context, reinterpret_cast<const uint8_t *>(data.constData()), data.size(), lengthBytes);
    data = QByteArray();

    if (!de265_isOK(de265_flush_data(decoder.context)))
        refuseDecoding();
    // A step at a time until the picture is out (the picture is valid
    // until the decoder is called again).
    int more = 1;
    while (more && !decoder.image) {
        more = 0;
        const de265_error error = de265_decode(decoder.context, &more);
        if (error == DE265_ERROR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        if (error != DE265_OK)
            break;
        decoder.image = de265_get_next_picture(decoder.context);
    }
    if (!decoder.image)
        refuseDecoding();
    const int depth = de265_get_bits_per_pixel(decoder.image, 0);
    const de265_chroma chroma = de265_get_chroma_format(decoder.image);
    if (de265_get_image_width(decoder.image, 0) != size.width()
        || de265_get_image_height(decoder.image, 0) != size.height() || depth < 8 || depth > 16
        || (chroma != de265_chroma_mono && de265_get_bits_per_pixel(decoder.image, 1) != depth))
        refuse("picture cannot be read (unexpected HEVC picture)");
}

HeifColours coloursOf(const HeifCodedPicture &coded, const de265_image *image)
{
    if (coded.colours.given)
        return coded.colours;
    // As the stream says, as libheif takes it.
    HeifColours colours;
    colours.matrix = de265_get_image_matrix_coefficients(image);
    colours.primaries = de265_get_image_colour_primaries(image);
    colours.fullRange = de265_get_image_full_range_flag(image) != 0;
    return colours;
}

// Runs work(0) ... work(count - 1), on this thread and, when there is
// enough to do, up to kThreads - 1 more; the first failure, in order, is
// thrown once all are done. Small tiles are decoded on this thread alone:
// a thread of its own makes libde265 take several times longer for them.
constexpr int kThreads = 4;
constexpr qint64 kPixelsForThreads = 256 * 256;

void decodeAll(int count, qint64 tilePixels, const std::function<void(int)> &work)
{
    keepLibraryTables();
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
    std::atomic<int> next{0};
    auto run = [&] {
        for (int i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                failures[size_t(i)] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    const int extra = tilePixels >= kPixelsForThreads ? std::min(count, kThreads) - 1 : 0;
    for (int i = 0; i < extra; ++i) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error &) {
            break; // no thread to be had: this one does the rest
        }
    }
    run();
    for (std::thread &t : helpers)
        t.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace

QImage readHeifPictures(
    QFile &file, const HeifLayout &layout, const PictureRequest &request, PictureInfo &info)
{
    const Orientation orientation = layout.orientation;
    const QSize stored = layout.stored;
    info.size = orientation.upright(stored);
    checkPictureSize(info.size);
    const QRect region = orientation.stored(regionIn(request.region, info.size), stored);
    const BoxScale scale = boxScale(region, stored, orientation.upright(request.atLeast));
    info.scaledSize = orientation.upright(scale.scaledSize);
    info.scaledRegion = orientation.upright(scale.scaledRegion, scale.scaledSize);
    const QRect read = scale.read;

    const QSize tile = layout.tile;
    const int firstColumn = read.left() / tile.width();
    const int lastColumn = read.right() / tile.width();
    const int firstRow = read.top() / tile.height();
    const int lastRow = read.bottom() / tile.height();
    const int across = lastColumn - firstColumn + 1;
    // A row of tiles at a time: their data, held twice while it is given
    // to libde265, then libde265's copy, their samples and what the decoder
    // keeps besides; and a row of pixels.
    qint64 needed = 0;
    for (int r = firstRow; r <= lastRow; ++r) {
        qint64 data = 0;
        qint64 pictures = 0;
        for (int c = firstColumn; c <= lastColumn; ++c) {
            const HeifCodedPicture &coded = layout.tiles[size_t(r) * size_t(layout.columns) + size_t(c)];
            const qint64 pixels = qint64(tile.width()) * tile.height();
            data += coded.bytes;
            pictures += pixels * coded.samplesPerFourPixels * coded.sampleBytes / 4
                + pixels * kDecoderBytesPerTwoPixels / 2;
        }
        needed = std::max(needed, data + std::max(data, pictures));
    }
    checkWorkingMemory(needed + qint64(read.width()) * 8 + kDecoderBytes);

    QImage out(info.scaledRegion.size(), QImage::Format_RGB32);
    if (out.isNull())
        throw std::bad_alloc();
    UprightRows upright(out, scale.scaledRegion.size(), orientation);
    std::optional<BoxRows> boxes;
    if (scale.factor > 1)
        boxes.emplace(read.width(), scale.factor);
    std::vector<QRgb> line(size_t(read.width()));
    for (int r = firstRow; r <= lastRow; ++r) {
        // The row's tiles read here, then decoded side by side.
        const HeifCodedPicture *coded
            = &layout.tiles[size_t(r) * size_t(layout.columns) + size_t(firstColumn)];
        std::vector<QByteArray> data;
        for (int c = 0; c < across; ++c)
            data.push_back(codedData(file, coded[c]));
        std::vector<Decoder> decoders(static_cast<size_t>(across));
        decodeAll(across, qint64(tile.width()) * tile.height(),
            [&](int c) { decode(data[size_t(c)], coded[c], tile, decoders[size_t(c)]); });
        data.clear();
        std::vector<Samples> samples;
        samples.reserve(size_t(across));
        for (int c = 0; c < across; ++c)
            samples.emplace_back(
                decoders[size_t(c)].image, matrixFor(coloursOf(coded[c], decoders[size_t(c)].image)));
        const int top = std::max(read.top(), r * tile.height());
        const int bottom = std::min(read.bottom(), r * tile.height() + tile.height() - 1);
        for (int y = top; y <= bottom; ++y) {
            for (int c = firstColumn; c <= lastColumn; ++c) {
                const int left = std::max(read.left(), c * tile.width());
                const int right = std::min(read.right(), c * tile.width() + tile.width() - 1);
                samples[size_t(c - firstColumn)].row(y - r * tile.height(), left - c * tile.width(),
                    right + 1 - c * tile.width(), line.data() + (left - read.left()));
            }
            if (!boxes)
                upright.put(line.data());
            else if (const QRgb *reduced = boxes->add(line.data(), y == read.bottom()))
                upright.put(reduced);
        }
    }
    upright.flush();
    return out;
}

} // namespace koyomira::pictures
