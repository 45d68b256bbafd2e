// HEIF (HEIC, and AVIF). A HEVC primary image, alone or as a grid of tiles
// (as cameras write their photos), without alpha or a crop, is decoded by
// heif_pictures.cpp: a row of tiles at a time, only those under the
// region, turned into RGB, reduced and turned upright as the rows are
// needed. Every other file goes through libheif: the primary image, turned
// and mirrored as the file says (libheif applies its rotation, mirroring
// and cropping unless told not to), decoded whole, since libheif has no
// partial decode, and converted to 8-bit RGB by libheif. The file is read
// through the open file, a box at a time, never into memory whole.
//
// libheif 1.15 holds the decoded picture several times over while it
// converts it (its YCbCr planes, RGB planes, and the interleaved RGB
// result), which the working memory must hold: a picture needing more is
// refused before it is decoded.
//
// The decoders under libheif (libde265 for HEVC, dav1d or libaom for AV1)
// implement normative integer decoding, whose SIMD code gives the C code's
// bytes; libheif's own colour conversion is plain C++.
//
// libheif is loaded the first time a file needs it, not with the program:
// the encoders and decoders it links (x265, libaom, dav1d) are some 1.5 MB
// of pages that the dynamic loader touches in every process that loads
// them, whether it reads a HEIF file or not.

#include "pictures/heif/heif_reader.h"
#include "pictures/core/reader_parts.h"
#include "pictures/heif/heif_container.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <dlfcn.h>

#include <libheif/heif.h>

namespace koyomira::pictures {

namespace {

// The decoders' own buffers besides the picture: a tile or two and their
// reference pictures.
constexpr qint64 kDecoderBytes = qint64(12) << 20;

// libheif's functions this reader calls, from the library loaded once.
static_assert(LIBHEIF_NUMERIC_VERSION >> 24 == 1, "libheif's major version is in the name loaded");
constexpr char kHeifLibrary[] = "libheif.so.1";

#define KOYOMIRA_HEIF_FUNCTIONS(X)                                                                           \
    X(heif_context_alloc)                                                                                    \
    X(heif_context_free)                                                                                     \
    X(heif_context_set_maximum_image_size_limit)                                                             \
    X(heif_context_set_max_decoding_threads)                                                                 \
    X(heif_context_read_from_reader)                                                                         \
    X(heif_context_get_primary_image_handle)                                                                 \
    X(heif_image_handle_get_width)                                                                           \
    X(heif_image_handle_get_height)                                                                          \
    X(heif_image_handle_has_alpha_channel)                                                                   \
    X(heif_image_handle_get_luma_bits_per_pixel)                                                             \
    X(heif_image_handle_release)                                                                             \
    X(heif_decoding_options_alloc)                                                                           \
    X(heif_decoding_options_free)                                                                            \
    X(heif_decode_image)                                                                                     \
    X(heif_image_get_plane_readonly)                                                                         \
    X(heif_image_get_width)                                                                                  \
    X(heif_image_get_height)                                                                                 \
    X(heif_image_release)

struct HeifLibrary {
#define KOYOMIRA_HEIF_POINTER(name) decltype(&::name) name = nullptr;
    KOYOMIRA_HEIF_FUNCTIONS(KOYOMIRA_HEIF_POINTER)
#undef KOYOMIRA_HEIF_POINTER
    QString failure; // empty once every function was found
};

HeifLibrary loadHeifLibrary()
{
    HeifLibrary library;
    // Kept loaded until the program ends: pictures it made may still be
    // let go of.
    void *const handle = ::dlopen(kHeifLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        library.failure = QStringLiteral("%1 could not be loaded").arg(QLatin1StringView(kHeifLibrary));
        return library;
    }
#define KOYOMIRA_HEIF_SYMBOL(name)                                                                           \
    library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                              \
    if (!library.name && library.failure.isEmpty())                                                          \
        library.failure                                                                                      \
            = QStringLiteral("%1 lacks %2").arg(QLatin1StringView(kHeifLibrary), QLatin1StringView(#name));
    KOYOMIRA_HEIF_FUNCTIONS(KOYOMIRA_HEIF_SYMBOL)
#undef KOYOMIRA_HEIF_SYMBOL
    return library;
}
#undef KOYOMIRA_HEIF_FUNCTIONS

// The library, loaded on the first call; a picture that needs it is
// refused where it cannot be loaded.
const HeifLibrary &heifLibrary()
{
    static const HeifLibrary library = loadHeifLibrary();
    if (!library.failure.isEmpty())
        refuse(QStringLiteral("picture cannot be read (%1)").arg(library.failure));
    return library;
}

// Rows converted at a time.
constexpr int kBandRows = 64;

// libheif reads a file a box at a time, many of them a few bytes long:
// each read is served from a window of the file read ahead, so that a box
// costs no system call of its own. Reads larger than the window (the
// coded image data) go to the file directly.
class Reading {
public:
    Reading() = default;
    Reading(QFile *file, qint64 size)
        : file_(file)
        , size_(size)
    {
    }

    qint64 size() const { return size_; }
    qint64 position() const { return position_; }

    bool seek(qint64 position)
    {
        if (position < 0 || position > size_)
            return false;
        position_ = position;
        return true;
    }

    bool read(char *data, qint64 length)
    {
        if (length > size_ - position_)
            return false;
        while (length > 0) {
            if (position_ < windowStart_ || position_ >= windowStart_ + window_.size()) {
                if (!file_->seek(position_))
                    return false;
                if (length >= kWindowBytes) {
                    if (file_->read(data, length) != length)
                        return false;
                    position_ += length;
                    return true;
                }
                window_.resize(qsizetype(std::min(kWindowBytes, size_ - position_)));
                if (file_->read(window_.data(), window_.size()) != window_.size()) {
                    window_.clear();
                    return false;
                }
                windowStart_ = position_;
            }
            const qint64 n = std::min(length, windowStart_ + window_.size() - position_);
            std::memcpy(data, window_.constData() + (position_ - windowStart_), size_t(n));
            data += n;
            length -= n;
            position_ += n;
        }
        return true;
    }

private:
    static constexpr qint64 kWindowBytes = 64 * 1024;
    QFile *file_ = nullptr;
    qint64 size_ = 0;
    qint64 position_ = 0;
    QByteArray window_;
    qint64 windowStart_ = 0;
};

extern "C" {

static int64_t heifPosition(void *userData)
{
    return static_cast<Reading *>(userData)->position();
}

static int heifRead(void *data, size_t size, void *userData)
{
    return static_cast<Reading *>(userData)->read(static_cast<char *>(data), qint64(size)) ? 0 : 1;
}

static int heifSeek(int64_t position, void *userData)
{
    return static_cast<Reading *>(userData)->seek(position) ? 0 : 1;
}

static heif_reader_grow_status heifWaitForSize(int64_t size, void *userData)
{
    return size <= static_cast<Reading *>(userData)->size() ? heif_reader_grow_status_size_reached
                                                            : heif_reader_grow_status_size_beyond_eof;
}

} // extern "C"

constexpr heif_reader kReader{1, heifPosition, heifRead, heifSeek, heifWaitForSize};

struct HeifFile {
    const HeifLibrary &lib = heifLibrary();
    Reading reading;
    heif_context *context = nullptr;
    heif_image_handle *handle = nullptr;
    heif_image *image = nullptr;
    ~HeifFile()
    {
        lib.heif_image_release(image);
        lib.heif_image_handle_release(handle);
        lib.heif_context_free(context);
    }
};

[[noreturn]] void refuseFor(const heif_error &error)
{
    // libheif says a picture would need more than its limits allow as a
    // failed allocation too; that one is the picture's fault.
    if (error.code == heif_error_Memory_allocation_error
        && error.subcode == heif_suberror_Security_limit_exceeded)
        refuse("picture is too large");
    if (error.code == heif_error_Memory_allocation_error)
        throw std::bad_alloc();
    if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype)
        refuse(QStringLiteral("picture cannot be read (%1)").arg(QString::fromUtf8(error.message)));
    if (error.subcode == heif_suberror_End_of_data)
        refuse("picture file is cut short");
    refuse(QStringLiteral("picture cannot be read (%1)").arg(QString::fromUtf8(error.message)));
}

// Opens the file and its primary image; its upright size.
QSize open(QFile &file, HeifFile &heif)
{
    heif.reading = Reading(&file, file.size());
    file.seek(0);
    heif.context = heif.lib.heif_context_alloc();
    if (!heif.context)
        throw std::bad_alloc();
    // libheif refuses larger pictures itself (as many pixels as a square
    // this wide), before it allocates anything for them.
    heif.lib.heif_context_set_maximum_image_size_limit(heif.context, 30000);
    // A grid's tiles decoded one after the other on this thread: no
    // threads started for every picture, and tiles that overlap (in a
    // damaged file) always painted in the same order.
    heif.lib.heif_context_set_max_decoding_threads(heif.context, 0);
    heif_error error = heif.lib.heif_context_read_from_reader(heif.context, &kReader, &heif.reading, nullptr);
    if (error.code != heif_error_Ok)
        refuseFor(error);
    error = heif.lib.heif_context_get_primary_image_handle(heif.context, &heif.handle);
    if (error.code != heif_error_Ok)
        refuseFor(error);
    const QSize size(heif.lib.heif_image_handle_get_width(heif.handle),
        heif.lib.heif_image_handle_get_height(heif.handle));
    if (size.isEmpty())
        refuse("picture has no size");
    checkPictureSize(size);
    return size;
}

} // namespace

PictureInfo probeHeif(QFile &file)
{
    if (const auto layout = heifLayout(file)) {
        PictureInfo info;
        info.size = layout->orientation.upright(layout->stored);
        checkPictureSize(info.size);
        return info;
    }
    HeifFile heif;
    PictureInfo info;
    info.size = open(file, heif);
    return info;
}

QImage readHeif(QFile &file, const PictureRequest &request, const QColor &matte, PictureInfo &info)
{
    if (const auto layout = heifLayout(file))
        return readHeifPictures(file, *layout, request, info);
    file.seek(8);
    const QByteArray brand = file.read(4);
    const QSize canvas = heifLargestCanvas(file);
    HeifFile heif;
    info.size = open(file, heif);
    const QRect region = regionIn(request.region, info.size);
    info.scaledSize = info.size;
    info.scaledRegion = region;

    const bool alpha = heif.lib.heif_image_handle_has_alpha_channel(heif.handle);
    const int depth = std::max(8, heif.lib.heif_image_handle_get_luma_bits_per_pixel(heif.handle));
    // The stored picture (before turning) is as large as the upright one,
    // and a grid or overlay as large as its description says.
    checkPictureSize(canvas.isEmpty() ? QSize(1, 1) : canvas);
    const qint64 pixels
        = std::max(qint64(info.size.width()) * info.size.height(), qint64(canvas.width()) * canvas.height());
    const qint64 sampleBytes = depth > 8 ? 2 : 1;
    checkWorkingMemory(
        pixels * (3 * sampleBytes + (alpha ? 2 * sampleBytes : 0) + (alpha ? 4 : 3)) + kDecoderBytes);

    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options *)> options(
        heif.lib.heif_decoding_options_alloc(), heif.lib.heif_decoding_options_free);
    if (!options)
        throw std::bad_alloc();
    options->ignore_transformations = 0; // turned and mirrored as the file says
    options->convert_hdr_to_8bit = 1;
    // dav1d starts a thread for every processor for every picture, which
    // takes longer than a small picture's decoding: small AVIF pictures go
    // to libaom, on this thread (both decode AV1 exactly: the same pixels).
    if ((brand == "avif" || brand == "avis") && pixels <= qint64(1) << 20)
        options->decoder_id = "aom";
    const heif_error error = heif.lib.heif_decode_image(heif.handle, &heif.image, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    if (error.code != heif_error_Ok)
        refuseFor(error);
    int stride = 0;
    const uint8_t *plane
        = heif.lib.heif_image_get_plane_readonly(heif.image, heif_channel_interleaved, &stride);
    if (!plane || heif.lib.heif_image_get_width(heif.image, heif_channel_interleaved) != info.size.width()
        || heif.lib.heif_image_get_height(heif.image, heif_channel_interleaved) != info.size.height())
        refuse("picture cannot be read (unexpected HEIF image)");

    RegionPixels out(region.size(), matte);
    QImage band(region.width(), std::min(kBandRows, region.height()),
        alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (band.isNull())
        throw std::bad_alloc();
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < region.height(); y += band.height()) {
        const int rows = std::min(band.height(), region.height() - y);
        for (int i = 0; i < rows; ++i) {
            const uint8_t *in
                = plane + qint64(stride) * (region.top() + y + i) + qint64(region.left()) * channels;
            auto *line = reinterpret_cast<QRgb *>(band.scanLine(i));
            for (int x = 0; x < region.width(); ++x, in += channels)
                line[x] = qRgba(in[0], in[1], in[2], alpha ? in[3] : 255);
        }
        out.place(y, band);
    }
    return out.take();
}

} // namespace koyomira::pictures
