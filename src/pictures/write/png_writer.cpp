#include "pictures/write/png_writer.h"

#include <QIODevice>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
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

// zlib's raw stream for the pieces (level 6, runs only), reset for each
// piece.
class PieceDeflater {
public:
    PieceDeflater()
    {
        std::memset(&stream_, 0, sizeof stream_);
        const int status = deflateInit2(&stream_, 6, Z_DEFLATED, -15, 8, Z_RLE);
        if (status == Z_MEM_ERROR)
            throw std::bad_alloc();
        started_ = status == Z_OK;
    }
    ~PieceDeflater()
    {
        if (started_)
            deflateEnd(&stream_);
    }
    PieceDeflater(const PieceDeflater &) = delete;
    PieceDeflater &operator=(const PieceDeflater &) = delete;

    // A piece of `length` filtered bytes, compressed on its own and ended so
    // that the next piece's can follow it (a sync flush), or the stream's
    // last (the final block). Its bytes are given a row at a time, so that
    // no writer holds a piece's filtered rows: zlib takes in what it is
    // given and waits for more before it looks at the last bytes, so the
    // stream is that of the bytes given at once.
    bool start(qint64 length)
    {
        if (!started_ || deflateReset(&stream_) != Z_OK)
            return false;
        piece_ = PngPieces::Piece();
        piece_.length = length;
        piece_.adler = quint32(adler32(1L, nullptr, 0));
        // Room for the worst case; only what is written of it is touched.
        piece_.deflated.resize(qsizetype(deflateBound(&stream_, uLong(length)) + 16));
        stream_.next_out = reinterpret_cast<Bytef *>(piece_.deflated.data());
        stream_.avail_out = uInt(piece_.deflated.size());
        return true;
    }
    bool add(const uchar *bytes, size_t length)
    {
        piece_.adler = quint32(adler32(piece_.adler, bytes, uInt(length)));
        return deflateSome(bytes, length, Z_NO_FLUSH);
    }
    std::optional<PngPieces::Piece> finish(bool last)
    {
        if (!deflateSome(nullptr, 0, last ? Z_FINISH : Z_SYNC_FLUSH))
            return std::nullopt;
        piece_.deflated.resize(qsizetype(piece_.deflated.size()) - qsizetype(stream_.avail_out));
        return std::move(piece_);
    }

private:
    bool deflateSome(const uchar *bytes, size_t length, int flush)
    {
        z_stream &z = stream_;
        z.next_in = const_cast<uchar *>(bytes);
        z.avail_in = uInt(length);
        const int status = deflate(&z, flush);
        const int wanted = flush == Z_FINISH ? Z_STREAM_END : Z_OK;
        // Z_BUF_ERROR: nothing could be done yet, which for bytes given
        // that zlib keeps for later is no fault.
        return z.avail_in == 0 && (status == wanted || (flush == Z_NO_FLUSH && status == Z_BUF_ERROR));
    }

    z_stream stream_;
    bool started_ = false;
    PngPieces::Piece piece_;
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

void setError(QString *error, const QString &text)
{
    if (error && !text.isEmpty())
        *error = text;
}

} // namespace

struct PngPieces::State {
    std::mutex mutex;
    std::condition_variable made;
    // A deque, so that growing it leaves the pieces already handed out
    // where they are: other pictures read them without the lock.
    std::deque<std::optional<Piece>> pieces;
    std::deque<bool> making;

    void reach(int index)
    {
        if (size_t(index) >= pieces.size()) {
            pieces.resize(size_t(index) + 1);
            making.resize(size_t(index) + 1);
        }
    }
};

PngPieces::PngPieces()
    : state_(std::make_unique<State>())
{
}

PngPieces::~PngPieces() = default;

const PngPieces::Piece *PngPieces::get(
    int index, const Make &make, const std::function<bool(int index)> &shares, int count)
{
    State &s = *state_;
    std::unique_lock lock(s.mutex);
    // Makes a piece outside the lock and hands it to everyone. One that
    // fails to be made for want of memory is left for another to make, so
    // that no one waits for it for ever.
    auto makeHere = [&](int i) {
        s.making[size_t(i)] = true;
        lock.unlock();
        std::optional<Piece> piece;
        try {
            piece = make(i);
        } catch (...) {
            lock.lock();
            s.making[size_t(i)] = false;
            s.made.notify_all();
            throw;
        }
        lock.lock();
        s.making[size_t(i)] = false;
        s.pieces[size_t(i)] = std::move(piece);
        s.made.notify_all();
    };
    s.reach(index);
    int ahead = index + 1; // the pieces before it were looked at already
    for (;;) {
        if (s.pieces[size_t(index)])
            return &*s.pieces[size_t(index)];
        if (!s.making[size_t(index)]) {
            makeHere(index);
            return s.pieces[size_t(index)] ? &*s.pieces[size_t(index)] : nullptr;
        }
        for (; shares && ahead < count; ++ahead) {
            s.reach(ahead);
            if (!s.pieces[size_t(ahead)] && !s.making[size_t(ahead)] && shares(ahead))
                break;
        }
        if (shares && ahead < count)
            makeHere(ahead++);
        else
            s.made.wait(lock);
    }
}

bool WritePng(QIODevice &device, const RowPictureInfo &info, const Rgb32Rows &rowAt, QString *error,
    const PngSharing &sharing, const PngLayout &layout)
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

    // The image data in pieces of pieceRows rows, each compressed on its
    // own; a piece whose rows and the row before them are another
    // picture's is taken from it. The stream is the zlib header (a 32 KiB
    // window; the flags zlib writes for its runs-only strategy), the
    // pieces one after another, and the checksum of them all.
    PieceDeflater deflater;
    ChunkedOutput out(device, layout.chunkBytes);
    static constexpr uchar kZlibHeader[2] = {0x78, 0x01};
    if (!out.add(kZlibHeader, 2))
        return false;
    // Two rows (this and the one above), each with zeros before it.
    std::vector<uchar> rows(2 * size_t(kRowPad + rowBytes), 0);
    uchar *cur = rows.data() + kRowPad;
    uchar *prev = cur + kRowPad + rowBytes;
    // A filtered row, its filter's number first.
    std::vector<uchar> filtered(size_t(1 + rowBytes));
    const int pieceRows = std::max(layout.pieceRows, 1);
    const int pieceCount = (height + pieceRows - 1) / pieceRows;
    auto firstRow = [pieceRows](int p) { return p * pieceRows; };
    auto lastRow = [pieceRows, height](int p) { return std::min(height, (p + 1) * pieceRows) - 1; };
    const PngPieces::Make make = [&](int p) -> std::optional<PngPieces::Piece> {
        const int first = firstRow(p);
        const int last = lastRow(p);
        constexpr uchar kPaeth = 4;
        if (!deflater.start(qint64(last - first + 1) * qint64(filtered.size())))
            return std::nullopt;
        std::fill(prev - kRowPad, prev + rowBytes, uchar(0));
        if (first > 0)
            PackRgb32Row(rowAt(first - 1), prev, width, PackedOrder::Rgb);
        filtered[0] = kPaeth;
        for (int y = first; y <= last; ++y) {
            PackRgb32Row(rowAt(y), cur, width, PackedOrder::Rgb);
            filterPaeth(cur, prev, filtered.data() + 1, rowBytes);
            if (!deflater.add(filtered.data(), filtered.size()))
                return std::nullopt;
            std::swap(cur, prev);
        }
        return deflater.finish(p == pieceCount - 1);
    };
    std::function<bool(int)> shares;
    if (sharing.pieces && sharing.sharesRows)
        shares = [&](int p) { return sharing.sharesRows(std::max(firstRow(p) - 1, 0), lastRow(p)); };

    quint32 adler = 1;
    for (int p = 0; p < pieceCount; ++p) {
        std::optional<PngPieces::Piece> own;
        const PngPieces::Piece *piece = nullptr;
        if (shares && shares(p))
            piece = sharing.pieces->get(p, make, shares, pieceCount);
        else if ((own = make(p)))
            piece = &*own;
        if (!piece) {
            setError(error, QStringLiteral("the picture could not be compressed"));
            return false;
        }
        adler = quint32(adler32_combine(adler, piece->adler, z_off_t(piece->length)));
        if (!out.add(reinterpret_cast<const uchar *>(piece->deflated.constData()), piece->deflated.size()))
            return false;
    }
    uchar trailer[4];
    putBE(trailer, adler);
    if (!out.add(trailer, 4) || !out.flush())
        return false;
    return writeChunk(device, "IEND", nullptr, 0);
}

} // namespace koyomira
