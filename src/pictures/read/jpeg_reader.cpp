// JPEG through libjpeg itself: the size, the orientation, the kind of file
// and the memory a decode takes are known from the header before anything
// large is allocated, and only the rows and columns asked for are decoded,
// at the smallest of libjpeg's scales (1/8 to 8/8) that still gives the
// size asked for.
//
// The decoding parameters are those of Qt's JPEG reader (libjpeg's
// defaults: the accurate integer DCT, fancy upsampling, block smoothing),
// and so are the colour conversions, so at full resolution the pixels are
// the ones Qt's reader gives for the same clip. libjpeg-turbo's SIMD code
// for these (and for the scaled IDCTs) gives the same bytes as its C code
// on every CPU.

#include "pictures/core/row_bands.h"
#include "pictures/read/format_readers.h"
#include "pictures/read/picture_reader.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace koyomira::pictures {

namespace {

// libjpeg's row buffers grow with the picture's width (about 13 MB at the
// largest width JPEG allows); the coefficients of a multi-scan file get the
// rest of the working memory.
constexpr qint64 kRowBufferAllowance = qint64(16) << 20;

// Each scan of a progressive file is a pass over all of the picture's
// coefficients. Encoders write about ten; a file with thousands of them
// would take minutes to decode.
constexpr int kMaxScans = 100;

// At most this much of a file is read; beyond a bounded number of
// coefficients or rows this is only padding or garbage.
constexpr qint64 kMaxInputBytes = qint64(256) << 20;

// A crop exactly as wide as the region changes the columns at its edges in
// subsampled pictures (the upsampling at the crop's edge has no neighbour
// to look at), and so may starting at the region's first row. With at least
// this many more columns each side, and two rows of blocks more above, the
// region's pixels are those of a whole decode.
constexpr JDIMENSION kCropMargin = 32;

// The Exif block is read from the first APP1 marker that holds one; markers
// are at most 64 KB.
constexpr size_t kMaxMarkerBytes = 65535;

constexpr qint64 kChunkBytes = 64 * 1024;

// What one read shares with libjpeg's callbacks. It lives on the heap and
// outlives every jump back to the start of the read, so nothing in it is
// lost by a jump.
struct JpegRun {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf escape{};
    // The file, read at offset by pread: several runs may read one file
    // side by side, each at its own place.
    int file = -1;
    qint64 offset = 0;
    qint64 bytesRead = 0;
    QString refusal; // a reason of our own, set before jumping back
    bool outOfMemory = false; // set before jumping back when memory ran out
    bool failed = false; // a band's decoder, once it jumped back
    char message[JMSG_LENGTH_MAX] = {}; // libjpeg's, when it gave up
    Orientation orientation;
    bool sawExif = false;
    QImage out;
    std::optional<UprightRows> rows;
    std::array<JOCTET, kMaxMarkerBytes> marker{};
    std::array<JOCTET, kChunkBytes> buffer{};
};

JpegRun &runOf(j_common_ptr info)
{
    return *static_cast<JpegRun *>(info->client_data);
}

JpegRun &runOf(j_decompress_ptr info)
{
    return *static_cast<JpegRun *>(info->client_data);
}

// Jumps back to the start of the read, which refuses the picture with the
// run's refusal if one was set. A reason is set in a statement of its own,
// so that no temporary is left behind by the jump.
[[noreturn]] void jumpBack(JpegRun &run)
{
    std::longjmp(run.escape, 1);
}

[[noreturn]] void stop(JpegRun &run, const char *reason)
{
    run.refusal = QString::fromLatin1(reason);
    jumpBack(run);
}

extern "C" {

static void jpegErrorExit(j_common_ptr info)
{
    JpegRun &run = runOf(info);
    (*info->err->format_message)(info, run.message);
    std::longjmp(run.escape, 1);
}

// libjpeg goes on past damaged data, filling out what it cannot decode, and
// only warns. A warning about the data refuses the picture at once: a
// marker where data should be, a bad code, a restart marker out of place.
// Those about what the header says of itself (a JFIF revision, an Adobe
// colour transform, an ICC profile) leave the pixels alone.
static void jpegEmitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // trace messages
    ++info->err->num_warnings;
    const int code = info->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC)
        return;
    JpegRun &run = runOf(info);
    // The data ended where the picture's end is marked, before the picture
    // did: what follows was cut off.
    if (code == JWRN_JPEG_EOF
        || (code == JWRN_HIT_MARKER && reinterpret_cast<j_decompress_ptr>(info)->unread_marker == JPEG_EOI))
        stop(run, "picture file is cut short");
    char message[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, message);
    run.refusal = QStringLiteral("picture file is damaged (%1)").arg(QString::fromLocal8Bit(message));
    jumpBack(run);
}

static void jpegOutputMessage(j_common_ptr)
{
}

static void jpegInitSource(j_decompress_ptr)
{
}

static boolean jpegFillInput(j_decompress_ptr info)
{
    JpegRun &run = runOf(info);
    const qint64 room = kMaxInputBytes - run.bytesRead;
    if (room <= 0) {
        run.refusal
            = QStringLiteral("picture file holds more than %1 MB of JPEG data").arg(kMaxInputBytes >> 20);
        jumpBack(run);
    }
    ssize_t got = 0;
    do {
        got = ::pread(run.file, run.buffer.data(), size_t(std::min(kChunkBytes, room)), off_t(run.offset));
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        run.offset += got;
        run.bytesRead += got;
    } else {
        // A whole file is never read past its end-of-image marker, whatever
        // its coding: arithmetic-coded data cut short would otherwise be
        // filled out with garbage and no warning at all.
        stop(run, "picture file is cut short");
    }
    info->src->next_input_byte = run.buffer.data();
    info->src->bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

static void jpegSkipInput(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr &source = *info->src;
    if (static_cast<size_t>(count) <= source.bytes_in_buffer) {
        source.next_input_byte += count;
        source.bytes_in_buffer -= static_cast<size_t>(count);
        return;
    }
    // Past the end of the file the next read finds nothing, as reading
    // through would.
    const qint64 beyond = count - static_cast<qint64>(source.bytes_in_buffer);
    source.bytes_in_buffer = 0;
    runOf(info).offset += beyond;
}

static void jpegTermSource(j_decompress_ptr)
{
}

static int jpegNextByte(j_decompress_ptr info)
{
    jpeg_source_mgr &source = *info->src;
    if (source.bytes_in_buffer == 0)
        (*source.fill_input_buffer)(info);
    --source.bytes_in_buffer;
    return *source.next_input_byte++;
}

// APP1: the orientation from the first Exif block; the rest is skipped.
static boolean jpegReadApp1(j_decompress_ptr info)
{
    JpegRun &run = runOf(info);
    const int high = jpegNextByte(info);
    const long length = long(high << 8 | jpegNextByte(info)) - 2;
    if (length <= 0)
        return TRUE;
    long kept = 0;
    if (!run.sawExif) {
        for (; kept < length; ++kept)
            run.marker[size_t(kept)] = JOCTET(jpegNextByte(info));
        run.orientation = exifOrientation(run.marker.data(), size_t(kept));
        run.sawExif
            = run.orientation.exif() != 1 || (kept >= 6 && std::memcmp(run.marker.data(), "Exif", 4) == 0);
    }
    (*info->src->skip_input_data)(info, length - kept);
    return TRUE;
}

static void jpegProgress(j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        JpegRun &run = runOf(info);
        run.refusal = QStringLiteral("JPEG picture has more than %1 scans").arg(kMaxScans);
        jumpBack(run);
    }
}

} // extern "C"

qint64 roundUp(qint64 value, qint64 step)
{
    return (value + step - 1) / step * step;
}

// What libjpeg allocates for the coefficients of a file in several scans:
// every block of every component, for the whole picture.
qint64 coefficientBytes(const jpeg_decompress_struct &info)
{
    qint64 bytes = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info &c = info.comp_info[i];
        bytes += roundUp(c.width_in_blocks, c.h_samp_factor) * roundUp(c.height_in_blocks, c.v_samp_factor)
            * qint64(sizeof(JBLOCK));
    }
    return bytes;
}

// Sets up the run and reads the header, with the orientation.
void start(JpegRun &run, QFile &file)
{
    run.file = file.handle();
    jpeg_decompress_struct *const info = &run.info;
    info->err = jpeg_std_error(&run.errors);
    run.errors.error_exit = jpegErrorExit;
    run.errors.emit_message = jpegEmitMessage;
    run.errors.output_message = jpegOutputMessage;
    info->client_data = &run;
    jpeg_create_decompress(info);
    run.source.init_source = jpegInitSource;
    run.source.fill_input_buffer = jpegFillInput;
    run.source.skip_input_data = jpegSkipInput;
    run.source.resync_to_restart = jpeg_resync_to_restart;
    run.source.term_source = jpegTermSource;
    info->src = &run.source;
    run.progress.progress_monitor = jpegProgress;
    info->progress = &run.progress;
    info->mem->max_memory_to_use = kPictureWorkingBytes;
    jpeg_set_marker_processor(info, JPEG_APP0 + 1, jpegReadApp1);

    jpeg_read_header(info, TRUE);
    if (qint64(info->image_width) * info->image_height > kMaxPicturePixels)
        stop(run, "picture is too large");
}

QSize storedSize(const jpeg_decompress_struct &info)
{
    return {int(info.image_width), int(info.image_height)};
}

// The size of a picture of full pixels at the scale m / 8, as libjpeg
// gives it.
QSize scaled(QSize full, int m)
{
    return {int((qint64(full.width()) * m + 7) / 8), int((qint64(full.height()) * m + 7) / 8)};
}

// The pixels at the scale m / 8 that cover a rectangle of full pixels.
QRect scaled(const QRect &r, QSize full, int m)
{
    const QSize size = scaled(full, m);
    const int left = int(qint64(r.left()) * m / 8);
    const int top = int(qint64(r.top()) * m / 8);
    const int right = std::min(size.width(), int((qint64(r.left() + r.width()) * m + 7) / 8));
    const int bottom = std::min(size.height(), int((qint64(r.top() + r.height()) * m + 7) / 8));
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

PictureInfo probeJpeg(QFile &file)
{
    const auto run = std::make_unique<JpegRun>();
    if (setjmp(run->escape)) {
        jpeg_destroy_decompress(&run->info);
        if (!run->refusal.isEmpty())
            refuse(run->refusal);
        refuse(QStringLiteral("picture cannot be read (%1)").arg(QString::fromLocal8Bit(run->message)));
    }
    start(*run, file);
    PictureInfo info;
    info.size = run->orientation.upright(storedSize(run->info));
    jpeg_destroy_decompress(&run->info);
    return info;
}

namespace {

// A large read is shared between decoders, each on a thread of its own,
// that take bands of its rows: each must still decode the entropy coding
// of every row above its band (there is no other way to find where a row
// starts), which costs about kSkipCost of decoding a row, so the bands
// lower down are the narrower. Four give about half the time one takes;
// more gain little.
constexpr int kMostBands = 4;
constexpr double kSkipCost = 0.4;
// Reads smaller than this, in pixels decoded, are left to one decoder.
constexpr qint64 kPixelsForBands = qint64(1) << 20;
constexpr int kRowsForBands = 256;

// How many decoders a read of rows rows and pixels pixels gets.
int bandsFor(int rows, qint64 pixels)
{
    if (rows < kRowsForBands || pixels < kPixelsForBands)
        return 1;
    return std::clamp(UsableProcessors(), 1, kMostBands);
}

// The first row of each band of the rows [top, bottom) and bottom, so
// that each band costs the same, c: band k starting at a(k) skips the rows
// above it at s = kSkipCost a row and decodes its own, so it costs
// s a(k) + a(k + 1) - a(k) = c, and a(k + 1) = (1 - s) a(k) + c. With
// a(0) = top and a(n) = bottom, c = s (bottom - top (1 - s)^n) / (1 - (1 - s)^n).
// Where the bands start changes only how long the read takes.
std::vector<int> bandStarts(int top, int bottom, int bands, int rowStep)
{
    const double kept = 1 - kSkipCost;
    const double keptAll = std::pow(kept, bands);
    const double cost = kSkipCost * (bottom - top * keptAll) / (1 - keptAll);
    std::vector<int> starts{top};
    double at = top;
    for (int k = 1; k < bands; ++k) {
        at = kept * at + cost;
        // Bands start at whole rows of blocks, which skipping is quickest to.
        const int row = std::clamp(int(at) / rowStep * rowStep, starts.back(), bottom);
        starts.push_back(row);
    }
    starts.push_back(bottom);
    return starts;
}

// What every band of one read shares: what to decode and where it goes.
struct JpegPlan {
    PictureRowsListener *listener = nullptr; // told of the rows finished
    Orientation orientation;
    bool multiScan = false;
    int blockRows = 8; // rows of a row of blocks, at the scale
    int m = 8; // the scale, m / 8
    J_COLOR_SPACE colours = JCS_EXT_BGRA;
    QRect want; // in the stored picture at that scale
    bool cropped = false;
    JDIMENSION cropLeft = 0;
    JDIMENSION cropWidth = 0;
    int offset = 0; // the region's first column in a decoded row
};

// Sets the run's decoder as the plan says and starts it; the first column
// decoded, as libjpeg widens the crop to whole blocks.
JDIMENSION startDecoding(JpegRun &run, const JpegPlan &plan)
{
    jpeg_decompress_struct *const info = &run.info;
    info->scale_num = unsigned(plan.m);
    info->scale_denom = 8;
    info->out_color_space = plan.colours;
    jpeg_start_decompress(info);
    JDIMENSION left = 0;
    if (plan.cropped) {
        left = plan.cropLeft;
        JDIMENSION width = plan.cropWidth;
        jpeg_crop_scanline(info, &left, &width);
    }
    return left;
}

// Decodes the rows [top, end) of the plan's region (stored, at its scale)
// into the run's rows; the run's decoder has been started. On failure
// libjpeg or the callbacks jump back to the run's escape, which the caller
// has set on this thread.
void decodeBand(JpegRun &run, const JpegPlan &plan, int top, int end)
{
    jpeg_decompress_struct *const info = &run.info;
    // The rows above are skipped but for two rows of blocks, which give
    // the upsampling its context.
    const JDIMENSION blockRows = JDIMENSION(info->max_v_samp_factor * info->min_DCT_scaled_size);
    if (JDIMENSION(top) > 2 * blockRows)
        jpeg_skip_scanlines(info, JDIMENSION(top) - 2 * blockRows);

    JSAMPARRAY row = (*info->mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, info->output_width * info->output_components, 1);
    QRgb *cmyk = info->out_color_space == JCS_CMYK
        ? reinterpret_cast<QRgb *>((*info->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, size_t(plan.want.width()) * sizeof(QRgb)))
        : nullptr;
    UprightRows &rows = *run.rows;
    // Rows are told of a few at a time, as upright rows (a picture turned a
    // quarter has none finished before the last).
    const bool tell = plan.listener && !plan.orientation.transposes();
    const bool upsideDown = plan.orientation.exif() == 3 || plan.orientation.exif() == 4;
    const int height = plan.want.height();
    int told = top - plan.want.top();
    auto tellUpTo = [&](int stored) {
        if (!tell || stored <= told)
            return;
        if (upsideDown)
            plan.listener->rowsDone(height - stored, height - told);
        else
            plan.listener->rowsDone(told, stored);
        told = stored;
    };
    constexpr int kRowsTold = 16;
    while (info->output_scanline < JDIMENSION(end)) {
        const bool inside = info->output_scanline >= JDIMENSION(top);
        jpeg_read_scanlines(info, row, 1);
        if (!inside)
            continue;
        const int stored = int(info->output_scanline) - plan.want.top(); // rows of the region put, with this
        if (stored - told >= kRowsTold)
            tellUpTo(stored - 1); // this one goes after
        const JSAMPLE *in = row[0] + size_t(plan.offset) * size_t(info->output_components);
        if (cmyk) {
            for (int x = 0; x < plan.want.width(); ++x, in += 4) {
                const int k = in[3];
                cmyk[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
            }
            rows.put(cmyk);
        } else {
            rows.put(reinterpret_cast<const QRgb *>(in));
        }
    }
    rows.flush();
    tellUpTo(end - plan.want.top());
    // A read of every row goes on to the end of the file, as Qt's does, and
    // fails where that fails.
    if (info->output_scanline == info->output_height)
        jpeg_finish_decompress(info);
}

// Throws what ended a run that jumped back: memory run out, a reason of
// ours, or libjpeg's.
[[noreturn]] void refuseFailed(JpegRun &run)
{
    // Memory that ran out is no fault of the picture's.
    if (run.outOfMemory || (run.refusal.isEmpty() && run.errors.msg_code == JERR_OUT_OF_MEMORY))
        throw std::bad_alloc();
    if (!run.refusal.isEmpty())
        refuse(run.refusal);
    refuse(QStringLiteral("picture cannot be read (%1)").arg(QString::fromLocal8Bit(run.message)));
}

// The decoders of the bands after the first, made on the calling thread
// (so that their memory comes from its heap: a thread that allocates keeps
// an allocator arena of its own after it ends) and destroyed with it.
struct MoreBands {
    std::vector<std::unique_ptr<JpegRun>> runs;
    ~MoreBands()
    {
        for (const auto &run : runs)
            jpeg_destroy_decompress(&run->info);
    }
};

} // namespace

namespace {

// Reads the header, plans the read, starts the run's decoder and makes the
// picture; throws PictureError (or bad_alloc) for a file that cannot be
// read so, with the run's decoder gone.
void planRead(
    JpegRun &runRef, QFile &file, const PictureRequest &request, PictureInfo &picture, JpegPlan &plan)
{
    JpegRun *const run = &runRef;
    jpeg_decompress_struct *const info = &run->info;
    // libjpeg reports failure by a jump back here; only C structures and
    // the run on the heap live across the jump.
    if (setjmp(run->escape)) {
        jpeg_destroy_decompress(info);
        refuseFailed(*run);
    }
    start(*run, file);

    const Orientation orientation = run->orientation;
    plan.orientation = orientation;
    const QSize full = storedSize(*info);
    picture.size = orientation.upright(full);
    // What to decode, in the stored picture's pixels.
    if (!request.region.isEmpty() && !request.region.intersects(QRect(QPoint(0, 0), picture.size)))
        stop(*run, kRegionMisses);
    const QRect region = orientation.stored(regionIn(request.region, picture.size), full);
    const QSize atLeast = orientation.upright(request.atLeast);
    if (!request.atLeast.isEmpty()) {
        plan.m = 1;
        while (plan.m < 8) {
            const QSize size = scaled(region, full, plan.m).size();
            if (size.width() >= atLeast.width() && size.height() >= atLeast.height())
                break;
            ++plan.m;
        }
    }

    // Colour pictures come out as the bytes of RGB32; CMYK is converted
    // below as Qt's reader converts it.
    switch (info->out_color_space) {
    case JCS_GRAYSCALE:
    case JCS_RGB:
        plan.colours = JCS_EXT_BGRA;
        break;
    case JCS_CMYK:
        plan.colours = JCS_CMYK;
        break;
    default:
        stop(*run, "picture cannot be read (unknown JPEG colours)");
    }

    // A file in several scans (progressive ones are) is decoded into
    // coefficients for the whole picture before the first row comes out.
    plan.multiScan = info->progressive_mode || info->comps_in_scan < info->num_components;
    if (plan.multiScan) {
        const qint64 needed = coefficientBytes(*info) + kRowBufferAllowance;
        if (needed > kPictureWorkingBytes) {
            run->refusal = QStringLiteral("picture needs %1 MB to decode, more than the %2 MB allowed")
                               .arg((needed + (1 << 20) - 1) >> 20)
                               .arg(kPictureWorkingBytes >> 20);
            jumpBack(*run);
        }
    }

    info->scale_num = unsigned(plan.m);
    info->scale_denom = 8;
    jpeg_calc_output_dimensions(info);
    const QSize scaledFull(int(info->output_width), int(info->output_height));
    plan.want = scaled(region, full, plan.m);
    picture.scaledSize = orientation.upright(scaledFull);
    picture.scaledRegion = orientation.upright(plan.want, scaledFull);

    // The columns decoded: the region's and a margin each side, as libjpeg
    // widens them to whole blocks.
    const JDIMENSION block = JDIMENSION(info->max_h_samp_factor * info->min_DCT_scaled_size);
    const JDIMENSION margin = std::max(kCropMargin, 2 * block);
    JDIMENSION left = JDIMENSION(plan.want.left()) > margin ? JDIMENSION(plan.want.left()) - margin : 0;
    const JDIMENSION right
        = std::min(info->output_width, JDIMENSION(plan.want.left() + plan.want.width()) + margin);
    plan.cropped = left > 0 || right < info->output_width;
    plan.cropLeft = left;
    plan.cropWidth = right - left;
    plan.offset = plan.want.left() - int(startDecoding(*run, plan));

    plan.blockRows = info->max_v_samp_factor * info->min_DCT_scaled_size;
    run->out = QImage(picture.scaledRegion.size(), QImage::Format_RGB32);
    if (run->out.isNull()) {
        run->outOfMemory = true;
        jumpBack(*run);
    }
    run->rows.emplace(run->out, plan.want.size(), orientation);
}

// Starts the decoder of a band after the first, whose rows start at the
// region's row `first`; throws as planRead does.
void startBand(JpegRun &bandRef, QFile &file, const JpegPlan &plan, QImage &out, int first)
{
    JpegRun *const band = &bandRef;
    if (setjmp(band->escape)) {
        band->rows.reset();
        refuseFailed(*band);
    }
    start(*band, file);
    startDecoding(*band, plan);
    band->rows.emplace(out, plan.want.size(), band->orientation, first);
}

} // namespace

QImage readJpeg(QFile &file, const PictureRequest &request, PictureInfo &picture, int bands,
    PictureRowsListener *listener)
{
    const auto run = std::make_unique<JpegRun>();
    jpeg_decompress_struct *const info = &run->info;
    JpegPlan plan;
    planRead(*run, file, request, picture, plan);
    plan.listener = listener;

    // The bands, and a decoder for each after the first, started here.
    MoreBands more;
    const int top = plan.want.top();
    const int end = plan.want.top() + plan.want.height();
    const int count = plan.multiScan ? 1
        : bands > 0                  ? bands
                    : bandsFor(plan.want.height(), qint64(plan.want.width()) * plan.want.height());
    const std::vector<int> starts = bandStarts(top, end, count, plan.blockRows);
    std::vector<std::pair<int, int>> rowsOf{{top, starts[1]}};
    try {
        for (size_t k = 1; k + 1 < starts.size(); ++k) {
            if (starts[k] == starts[k + 1])
                continue;
            more.runs.push_back(std::make_unique<JpegRun>());
            startBand(*more.runs.back(), file, plan, run->out, starts[k] - top);
            rowsOf.emplace_back(starts[k], starts[k + 1]);
        }
        // Told once every band has the picture's pixels (it is not touched
        // again but through them, so the listener may hold it).
        if (listener)
            listener->started(run->out, picture);
    } catch (...) {
        run->rows.reset();
        jpeg_destroy_decompress(info);
        throw;
    }

    // Each band on its thread, the first on this one. A band that fails
    // says so in its run; the first that failed, in the file's order, is
    // what one decoder would have met first.
    auto runOfBand = [&](size_t k) -> JpegRun & { return k == 0 ? *run : *more.runs[k - 1]; };
    auto decode = [&](size_t k) {
        JpegRun &band = runOfBand(k);
        if (setjmp(band.escape)) {
            band.failed = true;
            return;
        }
        decodeBand(band, plan, rowsOf[k].first, rowsOf[k].second);
    };
    std::vector<std::thread> threads;
    std::vector<size_t> unstarted;
    threads.reserve(rowsOf.size());
    unstarted.reserve(rowsOf.size());
    for (size_t k = 1; k < rowsOf.size(); ++k) {
        try {
            threads.emplace_back(decode, k);
        } catch (const std::system_error &) {
            unstarted.push_back(k); // no thread to be had: decoded here after
        }
    }
    decode(0);
    for (const size_t k : unstarted)
        decode(k);
    for (std::thread &thread : threads)
        thread.join();
    for (size_t k = 0; k < rowsOf.size(); ++k) {
        JpegRun &band = runOfBand(k);
        if (!band.failed)
            continue;
        band.rows.reset();
        // Copied, so that the decoders can go before the exception does.
        const bool outOfMemory
            = band.outOfMemory || (band.refusal.isEmpty() && band.errors.msg_code == JERR_OUT_OF_MEMORY);
        const QString refusal = band.refusal;
        const QString message = QString::fromLocal8Bit(band.message);
        jpeg_destroy_decompress(info);
        if (outOfMemory)
            throw std::bad_alloc();
        if (!refusal.isEmpty())
            refuse(refusal);
        refuse(QStringLiteral("picture cannot be read (%1)").arg(message));
    }
    jpeg_destroy_decompress(info);
    for (const auto &band : more.runs)
        band->rows.reset();
    run->rows.reset();
    return std::move(run->out);
}

} // namespace koyomira::pictures
