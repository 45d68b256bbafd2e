#include "pictures/png_writer.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <zlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace koyomira {

namespace {

constexpr int kBytesPerPixel = 3;
// Room before each row, so that the pixel to the left of the first one
// reads as zero, as the filters take it, and vector loads may start there.
constexpr qsizetype kRowPad = 16;

void putBE(uchar *at, quint32 value)
{
    at[0] = uchar(value >> 24);
    at[1] = uchar(value >> 16);
    at[2] = uchar(value >> 8);
    at[3] = uchar(value);
}

bool writeChunk(QIODevice &device, const char type[4], const uchar *data, quint32 length)
{
    uchar head[8];
    putBE(head, length);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, head + 4, 4);
    if (length > 0)
        crc = crc32(crc, data, length);
    uchar tail[4];
    putBE(tail, quint32(crc));
    return device.write(reinterpret_cast<const char *>(head), 8) == 8
        && (length == 0 || device.write(reinterpret_cast<const char *>(data), length) == qint64(length))
        && device.write(reinterpret_cast<const char *>(tail), 4) == 4;
}

int paethPredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Each filter writes n filtered bytes to out from the row cur and the row
// above it, prev; cur[-3..-1] and prev[-3..-1] are zero.
void filterNone(const uchar *cur, const uchar *, uchar *out, qsizetype n)
{
    std::memcpy(out, cur, size_t(n));
}

void filterSub(const uchar *cur, const uchar *, uchar *out, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        out[i] = uchar(cur[i] - cur[i - kBytesPerPixel]);
}

void filterUp(const uchar *cur, const uchar *prev, uchar *out, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        out[i] = uchar(cur[i] - prev[i]);
}

void filterAverage(const uchar *cur, const uchar *prev, uchar *out, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        out[i] = uchar(cur[i] - ((cur[i - kBytesPerPixel] + prev[i]) >> 1));
}

#ifdef __SSE2__
// The Paeth predictor for eight bytes widened to 16 bits.
__m128i paeth16(__m128i a, __m128i b, __m128i c)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
    const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
    const __m128i sum = _mm_add_epi16(bc, ac);
    const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i takeC = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeC, c), _mm_andnot_si128(takeC, b));
    return _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
}
#endif

// Paeth does not depend on its own output when encoding, so sixteen bytes
// are predicted at once.
void filterPaeth(const uchar *cur, const uchar *prev, uchar *out, qsizetype n)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const uchar *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };
    for (; i + 16 <= n; i += 16) {
        const __m128i x = load(cur + i);
        const __m128i a = load(cur + i - kBytesPerPixel);
        const __m128i b = load(prev + i);
        const __m128i c = load(prev + i - kBytesPerPixel);
        const __m128i low
            = paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i high
            = paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_sub_epi8(x, _mm_packus_epi16(low, high)));
    }
#endif
    for (; i < n; ++i)
        out[i] = uchar(cur[i] - paethPredictor(cur[i - kBytesPerPixel], prev[i], prev[i - kBytesPerPixel]));
}

using Filter = void (*)(const uchar *, const uchar *, uchar *, qsizetype);
constexpr std::array<Filter, 5> kFilters{filterNone, filterSub, filterUp, filterAverage, filterPaeth};

// How large a filtered row looks: its bytes taken as signed, summed by
// magnitude.
quint64 rowWeight(const uchar *row, qsizetype n)
{
    quint64 sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += quint64(std::abs(int(static_cast<signed char>(row[i]))));
    return sum;
}

// The zlib header of a small picture's data names the smallest window that
// covers it, as libpng writes it; the stream is the same.
void narrowWindow(uchar *header, qint64 dataBytes)
{
    unsigned cmf = header[0];
    if (dataBytes > 16384 || (cmf & 0x0f) != 8 || (cmf & 0xf0) > 0x70)
        return;
    unsigned info = cmf >> 4;
    qint64 halfWindow = qint64(1) << (info + 7);
    if (dataBytes > halfWindow)
        return;
    do {
        halfWindow >>= 1;
        --info;
    } while (info > 0 && dataBytes <= halfWindow);
    cmf = (cmf & 0x0f) | (info << 4);
    header[0] = uchar(cmf);
    unsigned flags = header[1] & 0xe0;
    flags += 0x1f - ((cmf << 8) + flags) % 0x1f;
    header[1] = uchar(flags);
}

int zlibStrategy(PngStrategy strategy)
{
    switch (strategy) {
    case PngStrategy::Default:
        return Z_DEFAULT_STRATEGY;
    case PngStrategy::Filtered:
        return Z_FILTERED;
    case PngStrategy::Runs:
        return Z_RLE;
    case PngStrategy::HuffmanOnly:
        return Z_HUFFMAN_ONLY;
    }
    return Z_DEFAULT_STRATEGY;
}

// zlib's stream at the settings' level and strategy, ended however the
// writing ends. windowBits as deflateInit2 takes them: negative for a raw
// stream.
class Deflater {
public:
    Deflater(const PngSettings &settings, int windowBits)
    {
        std::memset(&stream_, 0, sizeof stream_);
        started_ = deflateInit2(&stream_, std::clamp(settings.level, 0, 9), Z_DEFLATED, windowBits, 8,
                       zlibStrategy(settings.strategy))
            == Z_OK;
    }
    ~Deflater()
    {
        if (started_)
            deflateEnd(&stream_);
    }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    bool started() const { return started_; }
    z_stream &stream() { return stream_; }

private:
    z_stream stream_;
    bool started_ = false;
};

// A small picture gets a window no larger than it needs, as libpng gives
// it.
int windowBitsFor(qint64 dataBytes)
{
    int windowBits = 15;
    if (dataBytes <= 16384) {
        while (windowBits > 8 && dataBytes + 262 <= (qint64(1) << (windowBits - 1)))
            --windowBits;
    }
    return windowBits;
}

void setError(QString *error, const QString &text)
{
    if (error && !text.isEmpty())
        *error = text;
}

// The filtered rows compressed into IDAT chunks. A failure of the device
// leaves failure empty; one of the compression says what it was.
class ImageData {
public:
    ImageData(QIODevice &device, const PngSettings &settings, qint64 dataBytes)
        : device_(device)
        , deflater_(settings, windowBitsFor(dataBytes))
        , out_(size_t(std::max<qsizetype>(settings.chunkBytes, 64)))
        , dataBytes_(dataBytes)
    {
        if (!deflater_.started())
            failure = QStringLiteral("out of memory");
        z_stream &z = deflater_.stream();
        z.next_out = out_.data();
        z.avail_out = uInt(out_.size());
    }

    bool add(const uchar *bytes, size_t length)
    {
        z_stream &z = deflater_.stream();
        z.next_in = const_cast<uchar *>(bytes);
        z.avail_in = uInt(length);
        while (z.avail_in > 0) {
            if (deflate(&z, Z_NO_FLUSH) != Z_OK) {
                failure = QStringLiteral("the picture could not be compressed");
                return false;
            }
            if (z.avail_out == 0 && !emitChunk())
                return false;
        }
        return true;
    }

    bool finish()
    {
        for (;;) {
            const int status = deflate(&deflater_.stream(), Z_FINISH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                failure = QStringLiteral("the picture could not be compressed");
                return false;
            }
            if (!emitChunk())
                return false;
            if (status == Z_STREAM_END)
                return true;
        }
    }

    QString failure;

private:
    bool emitChunk()
    {
        z_stream &z = deflater_.stream();
        const auto produced = quint32(out_.size() - z.avail_out);
        if (first_ && produced >= 2) {
            narrowWindow(out_.data(), dataBytes_);
            first_ = false;
        }
        if (produced > 0 && !writeChunk(device_, "IDAT", out_.data(), produced))
            return false;
        z.next_out = out_.data();
        z.avail_out = uInt(out_.size());
        return true;
    }

    QIODevice &device_;
    Deflater deflater_;
    std::vector<uchar> out_;
    qint64 dataBytes_;
    bool first_ = true;
};

// zlib's raw stream for the pieces, made afresh for each piece.
class PieceDeflater {
public:
    explicit PieceDeflater(const PngSettings &settings)
        : deflater_(settings, -15)
    {
    }

    // The bytes compressed on their own, ended so that the next piece's can
    // follow them (a sync flush), or the stream's last (the final block).
    std::optional<PngPieces::Piece> compress(const std::vector<uchar> &bytes, bool last)
    {
        z_stream &z = deflater_.stream();
        if (!deflater_.started() || deflateReset(&z) != Z_OK)
            return std::nullopt;
        PngPieces::Piece piece;
        piece.length = qint64(bytes.size());
        piece.adler = quint32(adler32(1L, bytes.data(), uInt(bytes.size())));
        piece.deflated.resize(qsizetype(deflateBound(&z, uLong(bytes.size())) + 16));
        z.next_in = const_cast<uchar *>(bytes.data());
        z.avail_in = uInt(bytes.size());
        z.next_out = reinterpret_cast<Bytef *>(piece.deflated.data());
        z.avail_out = uInt(piece.deflated.size());
        const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (status != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
            return std::nullopt;
        piece.deflated.resize(qsizetype(piece.deflated.size()) - qsizetype(z.avail_out));
        return piece;
    }

private:
    Deflater deflater_;
};

// The image data as IDAT chunks of at most chunkBytes each.
class ChunkedOutput {
public:
    ChunkedOutput(QIODevice &device, qsizetype chunkBytes)
        : device_(device)
        , chunkBytes_(std::max<qsizetype>(chunkBytes, 64))
    {
        buffer_.reserve(size_t(chunkBytes_));
    }

    bool add(const uchar *bytes, qsizetype length)
    {
        while (length > 0) {
            const qsizetype take = std::min(length, chunkBytes_ - qsizetype(buffer_.size()));
            buffer_.insert(buffer_.end(), bytes, bytes + take);
            bytes += take;
            length -= take;
            if (qsizetype(buffer_.size()) == chunkBytes_ && !flush())
                return false;
        }
        return true;
    }

    bool flush()
    {
        if (buffer_.empty())
            return true;
        const bool written = writeChunk(device_, "IDAT", buffer_.data(), quint32(buffer_.size()));
        buffer_.clear();
        return written;
    }

private:
    QIODevice &device_;
    qsizetype chunkBytes_;
    std::vector<uchar> buffer_;
};

} // namespace

struct PngPieces::State {
    std::mutex mutex;
    std::condition_variable made;
    // A deque, so that growing it leaves the pieces already handed out
    // where they are: other pictures read them without the lock.
    std::deque<std::optional<Piece>> pieces;
    std::deque<bool> making;
};

PngPieces::PngPieces()
    : state_(std::make_unique<State>())
{
}

PngPieces::~PngPieces() = default;

const PngPieces::Piece *PngPieces::get(int index, const std::function<std::optional<Piece>()> &make)
{
    std::unique_lock lock(state_->mutex);
    if (size_t(index) >= state_->pieces.size()) {
        state_->pieces.resize(size_t(index) + 1);
        state_->making.resize(size_t(index) + 1);
    }
    state_->made.wait(lock, [&] { return !state_->making[size_t(index)]; });
    if (state_->pieces[size_t(index)])
        return &*state_->pieces[size_t(index)];
    state_->making[size_t(index)] = true;
    lock.unlock();
    std::optional<Piece> piece = make();
    lock.lock();
    state_->making[size_t(index)] = false;
    state_->pieces[size_t(index)] = std::move(piece);
    state_->made.notify_all();
    return state_->pieces[size_t(index)] ? &*state_->pieces[size_t(index)] : nullptr;
}

namespace {

// The zlib header of the image data: 32 KiB window, and the level in the
// flags as zlib writes it.
void zlibHeader(uchar header[2], const PngSettings &settings)
{
    const int level = std::clamp(settings.level, 0, 9);
    const unsigned levelFlags
        = settings.strategy == PngStrategy::HuffmanOnly || settings.strategy == PngStrategy::Runs || level < 2
        ? 0
        : level < 6  ? 1
        : level == 6 ? 2
                     : 3;
    header[0] = 0x78;
    unsigned flags = levelFlags << 6;
    flags += 31 - ((0x78u << 8) + flags) % 31;
    header[1] = uchar(flags);
}

} // namespace

bool WritePng(QIODevice &device, const RowPictureInfo &info, const Rgb32Rows &rowAt,
    const PngSettings &settings, QString *error, const PngSharing &sharing)
{
    const int width = info.width;
    const int height = info.height;
    if (width <= 0 || height <= 0) {
        setError(error, QStringLiteral("the picture is empty"));
        return false;
    }
    const qsizetype rowBytes = qsizetype(width) * kBytesPerPixel;

    static constexpr uchar kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (device.write(reinterpret_cast<const char *>(kSignature), 8) != 8)
        return false;
    uchar header[13] = {};
    putBE(header, quint32(width));
    putBE(header + 4, quint32(height));
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    if (!writeChunk(device, "IHDR", header, sizeof header))
        return false;
    if (info.dotsPerMeterX > 0 || info.dotsPerMeterY > 0) {
        uchar resolution[9] = {};
        putBE(resolution, quint32(std::max(0, info.dotsPerMeterX)));
        putBE(resolution + 4, quint32(std::max(0, info.dotsPerMeterY)));
        resolution[8] = 1; // per metre
        if (!writeChunk(device, "pHYs", resolution, sizeof resolution))
            return false;
    }

    // Two rows (this and the one above), each with zeros before it; the
    // filtered row, its filter's number first; with adaptive filtering one
    // filtered row for each filter.
    const bool adaptive = settings.filter == PngFilter::Adaptive;
    std::vector<uchar> rows(2 * size_t(kRowPad + rowBytes), 0);
    uchar *cur = rows.data() + kRowPad;
    uchar *prev = cur + kRowPad + rowBytes;
    std::vector<uchar> filtered((adaptive ? kFilters.size() : 1) * size_t(1 + rowBytes));

    if (!adaptive && settings.pieceRows > 0) {
        // In pieces of pieceRows rows, each compressed on its own; a piece
        // whose rows and the row before them are another picture's is taken
        // from it. The stream is the pieces one after another.
        PieceDeflater deflater(settings);
        ChunkedOutput out(device, settings.chunkBytes);
        uchar zlibStart[2];
        zlibHeader(zlibStart, settings);
        if (!out.add(zlibStart, 2))
            return false;
        const auto f = size_t(settings.filter);
        const int pieceRows = settings.pieceRows;
        const int pieceCount = (height + pieceRows - 1) / pieceRows;
        quint32 adler = 1;
        std::vector<uchar> bytes;
        for (int p = 0; p < pieceCount; ++p) {
            const int first = p * pieceRows;
            const int last = std::min(height, first + pieceRows) - 1;
            auto make = [&]() -> std::optional<PngPieces::Piece> {
                bytes.resize(size_t(last - first + 1) * size_t(1 + rowBytes));
                std::fill(prev - kRowPad, prev + rowBytes, uchar(0));
                if (first > 0)
                    PackRgb32Row(rowAt(first - 1), prev, width, PackedOrder::Rgb);
                uchar *to = bytes.data();
                for (int y = first; y <= last; ++y) {
                    PackRgb32Row(rowAt(y), cur, width, PackedOrder::Rgb);
                    to[0] = uchar(f);
                    kFilters[f](cur, prev, to + 1, rowBytes);
                    to += 1 + rowBytes;
                    std::swap(cur, prev);
                }
                return deflater.compress(bytes, p == pieceCount - 1);
            };
            std::optional<PngPieces::Piece> own;
            const PngPieces::Piece *piece = nullptr;
            if (sharing.pieces && sharing.sharesRows && sharing.sharesRows(std::max(first - 1, 0), last))
                piece = sharing.pieces->get(p, make);
            else if ((own = make()))
                piece = &*own;
            if (!piece) {
                setError(error, QStringLiteral("the picture could not be compressed"));
                return false;
            }
            adler = quint32(adler32_combine(adler, piece->adler, z_off_t(piece->length)));
            if (!out.add(
                    reinterpret_cast<const uchar *>(piece->deflated.constData()), piece->deflated.size()))
                return false;
        }
        uchar trailer[4];
        putBE(trailer, adler);
        if (!out.add(trailer, 4) || !out.flush())
            return false;
        return writeChunk(device, "IEND", nullptr, 0);
    }

    ImageData data(device, settings, qint64(1 + rowBytes) * height);
    if (!data.failure.isEmpty()) {
        setError(error, data.failure);
        return false;
    }
    for (int y = 0; y < height; ++y) {
        std::swap(cur, prev);
        PackRgb32Row(rowAt(y), cur, width, PackedOrder::Rgb);
        uchar *chosen = filtered.data();
        if (adaptive) {
            quint64 lightest = ~quint64(0);
            for (size_t f = 0; f < kFilters.size(); ++f) {
                uchar *candidate = filtered.data() + f * size_t(1 + rowBytes);
                candidate[0] = uchar(f);
                kFilters[f](cur, prev, candidate + 1, rowBytes);
                const quint64 weight = rowWeight(candidate + 1, rowBytes);
                if (weight < lightest) {
                    lightest = weight;
                    chosen = candidate;
                }
            }
        } else {
            const auto f = size_t(settings.filter);
            chosen[0] = uchar(f);
            kFilters[f](cur, prev, chosen + 1, rowBytes);
        }
        if (!data.add(chosen, size_t(1 + rowBytes))) {
            setError(error, data.failure);
            return false;
        }
    }
    if (!data.finish()) {
        setError(error, data.failure);
        return false;
    }
    return writeChunk(device, "IEND", nullptr, 0);
}

} // namespace koyomira
