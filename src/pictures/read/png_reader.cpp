// PNG through libpng: the rows are decoded in order, those above the region
// thrown away and those below never decoded, and only the region's columns
// kept, a band at a time. An interlaced file spreads every row over seven
// passes, so it is decoded whole, keeping the region's pixels only, when
// they fit in the working memory.
//
// The rows come out in the formats Qt's PNG reader gives (RGB32 or ARGB32
// at 8 bits, RGBX64 or RGBA64 at 16), and Qt turns them into the region's
// pixels as it would turn its own, so the pixels are those of Qt's reader.
// No gamma is applied, as Qt applies none by default.

#include "pictures/read/format_readers.h"
#include "pictures/read/picture_reader.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include <png.h>

namespace koyomira::pictures {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

// Rows a band holds before it is placed.
constexpr int kBandRows = 64;

// Ancillary chunks kept (text, profiles) and the largest one taken; libpng
// skips the rest.
constexpr png_uint_32 kMaxKeptChunks = 128;
constexpr png_alloc_size_t kMaxChunkBytes = 8 << 20;

// What one read shares with libpng's callbacks. It lives on the heap and
// outlives every jump back to the start of the read.
struct PngRun {
    png_structp png = nullptr;
    png_infop info = nullptr;
    QFile *file = nullptr;
    qint64 bytesRead = 0;
    qint64 maxBytes = qint64(64) << 20; // until the header tells more
    QString refusal; // a reason of our own, set before jumping back
    bool outOfMemory = false; // set before jumping back when memory ran out
    QString message; // libpng's, when it gave up
    std::array<char, kChunkBytes> buffer{};
    qint64 at = 0;
    qint64 end = 0;
    std::vector<png_byte> row;
    QImage band;
    std::optional<RegionPixels> out;

    ~PngRun()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

[[noreturn]] void stop(PngRun &run, const char *reason)
{
    run.refusal = QString::fromLatin1(reason);
    png_longjmp(run.png, 1);
}

extern "C" {

static void pngError(png_structp png, png_const_charp message)
{
    auto &run = *static_cast<PngRun *>(png_get_error_ptr(png));
    run.message = QString::fromLatin1(message);
    png_longjmp(png, 1);
}

// Warnings are about chunks libpng leaves aside (a bad profile, text it
// cannot read); the pixels do not depend on them.
static void pngWarning(png_structp, png_const_charp)
{
}

static void pngRead(png_structp png, png_bytep data, size_t length)
{
    auto &run = *static_cast<PngRun *>(png_get_io_ptr(png));
    while (length > 0) {
        if (run.at == run.end) {
            if (run.bytesRead >= run.maxBytes)
                stop(run, "PNG picture holds far more data than its size needs");
            run.at = 0;
            run.end = run.file->read(run.buffer.data(), kChunkBytes);
            if (run.end <= 0) {
                run.end = 0;
                stop(run, "picture file is cut short");
            }
            run.bytesRead += run.end;
        }
        const size_t n = std::min(length, size_t(run.end - run.at));
        std::memcpy(data, run.buffer.data() + run.at, n);
        run.at += qint64(n);
        data += n;
        length -= n;
    }
}

} // extern "C"

[[noreturn]] void refuseFor(const PngRun &run)
{
    // Memory that ran out is no fault of the picture's.
    if (run.outOfMemory || (run.refusal.isEmpty() && run.message == u"Out of memory"))
        throw std::bad_alloc();
    if (!run.refusal.isEmpty())
        refuse(run.refusal);
    // The image data ended before the picture did.
    if (run.message == u"Not enough image data")
        refuse("picture file is cut short");
    refuse(QStringLiteral("picture cannot be read (%1)").arg(run.message));
}

// Creates libpng's structures and reads the header.
void start(PngRun &run, QFile &file)
{
    run.file = &file;
    run.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &run, pngError, pngWarning);
    if (!run.png)
        throw std::bad_alloc();
    run.info = png_create_info_struct(run.png);
    if (!run.info)
        throw std::bad_alloc();
}

void readHeader(PngRun &run, PictureInfo &picture)
{
    png_set_read_fn(run.png, &run, pngRead);
    png_set_chunk_cache_max(run.png, kMaxKeptChunks);
    png_set_chunk_malloc_max(run.png, kMaxChunkBytes);
    png_read_info(run.png, run.info);
    picture.size
        = QSize(int(png_get_image_width(run.png, run.info)), int(png_get_image_height(run.png, run.info)));
    if (qint64(picture.size.width()) * picture.size.height() > kMaxPicturePixels)
        stop(run, "picture is too large");
}

} // namespace

PictureInfo probePng(QFile &file)
{
    const auto run = std::make_unique<PngRun>();
    start(*run, file);
    PictureInfo picture;
    if (setjmp(png_jmpbuf(run->png)))
        refuseFor(*run);
    readHeader(*run, picture);
    return picture;
}

QImage readPng(QFile &file, const PictureRequest &request, const QColor &matte, PictureInfo &picture)
{
    const auto run = std::make_unique<PngRun>();
    start(*run, file);
    // libpng reports failure by a jump back here; only what lives in the
    // run, on the heap, is used across the jump.
    if (setjmp(png_jmpbuf(run->png)))
        refuseFor(*run);
    png_structp png = run->png;
    png_infop info = run->info;
    readHeader(*run, picture);

    const QSize full = picture.size;
    if (!request.region.isEmpty() && !request.region.intersects(QRect(QPoint(0, 0), full)))
        stop(*run, kRegionMisses);
    // Reduced, when less is asked for, by boxes as the rows come.
    const BoxScale scale = boxScale(regionIn(request.region, full), full, request.atLeast);
    const QRect region = scale.read;
    picture.scaledSize = scale.scaledSize;
    picture.scaledRegion = scale.scaledRegion;

    // The data a file of this size holds, with room for chunk headers and
    // stored blocks: files far longer than that are padded with garbage.
    const int depth = png_get_bit_depth(png, info);
    const qint64 rawBytes = (qint64(png_get_rowbytes(png, info)) + 1) * full.height()
        * (png_get_interlace_type(png, info) ? 2 : 1);
    run->maxBytes = rawBytes + rawBytes / 4 + (qint64(16) << 20);

    const int colour = png_get_color_type(png, info);
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (!(colour & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    QImage::Format format;
    int pixelBytes;
    if (depth == 16) {
        // QRgba64 in memory: red, green, blue and alpha, each little-endian.
        png_set_swap(png);
        if (!alpha)
            png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
        format = alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
        pixelBytes = 8;
    } else {
        png_set_bgr(png);
        if (!alpha)
            png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        pixelBytes = 4;
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(full.width()) * size_t(pixelBytes))
        stop(*run, "picture cannot be read (unexpected PNG rows)");

    const size_t skip = size_t(region.left()) * size_t(pixelBytes);
    const size_t keep = size_t(region.width()) * size_t(pixelBytes);
    run->row.resize(size_t(full.width()) * size_t(pixelBytes));
    png_bytep row = run->row.data();
    if (passes > 1) {
        // Every pass adds pixels to rows all through the picture: the
        // region's pixels are kept between passes, in a picture of their own.
        checkWorkingMemory(qint64(region.width()) * region.height() * pixelBytes);
        run->band = QImage(region.size(), format);
        if (run->band.isNull()) {
            run->outOfMemory = true;
            png_longjmp(run->png, 1);
        }
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < full.height(); ++y) {
                const bool inside = y >= region.top() && y <= region.bottom();
                uchar *kept = inside ? run->band.scanLine(y - region.top()) : nullptr;
                if (kept)
                    std::memcpy(row + skip, kept, keep);
                png_read_row(png, row, nullptr);
                if (kept)
                    std::memcpy(kept, row + skip, keep);
            }
        png_read_end(png, nullptr);
        run->out.emplace(region.size(), matte, scale.factor);
        run->out->place(0, run->band);
        return run->out->take();
    }

    run->band = QImage(region.width(), std::min(kBandRows, region.height()), format);
    if (run->band.isNull()) {
        run->outOfMemory = true;
        png_longjmp(run->png, 1);
    }
    run->out.emplace(region.size(), matte, scale.factor);
    int held = 0;
    for (int y = 0; y <= region.bottom(); ++y) {
        png_read_row(png, row, nullptr);
        if (y < region.top())
            continue;
        std::memcpy(run->band.scanLine(held), row + skip, keep);
        if (++held == run->band.height() || y == region.bottom()) {
            run->out->place(y + 1 - held - region.top(), run->band);
            held = 0;
        }
    }
    // A read of every row goes on to the end of the file, as Qt's does, and
    // fails where that fails.
    if (region.bottom() == full.height() - 1)
        png_read_end(png, nullptr);
    return run->out->take();
}

} // namespace koyomira::pictures
