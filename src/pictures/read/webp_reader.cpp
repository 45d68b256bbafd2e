// WebP through libwebp: the file is held in memory (its RIFF size, within
// the working memory) and decoded with libwebp's own cropping to the
// region, and its own scaling when a reduced picture is asked for. An
// animation shows its first frame over the empty canvas, as libwebp's own
// animation decoder shows it. A still picture in the extended format is
// transparent only where its header says so: without the header's alpha
// flag its alpha is left aside wherever its ALPH chunk lies, as libwebp's
// demuxer and Qt's reader leave it. A lossless picture, or a lossy one's
// alpha, is decoded whole inside libwebp (4 bytes, or 1, a pixel), which
// the working memory must hold besides the file.
//
// libwebp's decoding is exact integer arithmetic, and its SSE2 and SSE4.1
// code gives the same bytes as its C code; dithering, which would add
// noise, is left off, as in Qt's reader, whose pixels these are at full
// resolution.

#include "pictures/read/format_readers.h"
#include "pictures/read/picture_reader.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <webp/decode.h>
#include <webp/demux.h>

namespace koyomira::pictures {

namespace {

// The RIFF header and what the features of a still picture are read from.
constexpr qint64 kHeaderBytes = 64;

// A decoder's buffers besides the pixels: rows of macroblocks, Huffman
// tables, the rescaler.
constexpr qint64 kDecoderBytes = qint64(4) << 20;

quint32 le32(const uchar *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | quint32(p[3]) << 24;
}

struct Demuxer {
    WebPDemuxer *demux = nullptr;
    WebPIterator frame{};
    bool haveFrame = false;
    ~Demuxer()
    {
        if (haveFrame)
            WebPDemuxReleaseIterator(&frame);
        WebPDemuxDelete(demux);
    }
};

// The file, its canvas and the first frame's bitstream.
struct WebPFile {
    QByteArray bytes;
    QSize canvas;
    QRect frame; // on the canvas
    const uint8_t *frameData = nullptr;
    size_t frameBytes = 0;
    WebPBitstreamFeatures features{}; // of the frame's bitstream, all of it
    bool alpha = false; // the frame's alpha shown
    Demuxer demuxer;
};

// Reads the file and finds its first frame; throws for what is no whole
// WebP picture or would take too much memory.
void open(QFile &file, WebPFile &webp, bool headerOnly)
{
    const QByteArray head = file.read(kHeaderBytes);
    if (head.size() < 20)
        refuse("picture file is cut short");
    const qint64 length = qint64(le32(reinterpret_cast<const uchar *>(head.constData()) + 4)) + 8;
    if (length > file.size())
        refuse("picture file is cut short");
    if (length > kPictureWorkingBytes)
        refuse("WebP picture file is larger than the memory allowed");

    WebPBitstreamFeatures &f = webp.features;
    const VP8StatusCode headStatus
        = WebPGetFeatures(reinterpret_cast<const uint8_t *>(head.constData()), size_t(head.size()), &f);
    if (headStatus != VP8_STATUS_OK && headStatus != VP8_STATUS_NOT_ENOUGH_DATA)
        refuse("picture cannot be read (not a WebP bitstream)");
    if (headStatus == VP8_STATUS_OK && !f.has_animation) {
        webp.canvas = QSize(f.width, f.height);
        webp.frame = QRect(QPoint(0, 0), webp.canvas);
        if (headerOnly)
            return;
    } else if (headerOnly && head.size() >= 30 && head.mid(12, 4) == "VP8X") {
        // The canvas's size, as the extended header gives it.
        const auto *p = reinterpret_cast<const uchar *>(head.constData()) + 24;
        webp.canvas = QSize(1 + int(p[0] | p[1] << 8 | p[2] << 16), 1 + int(p[3] | p[4] << 8 | p[5] << 16));
        return;
    }

    file.seek(0);
    webp.bytes = file.read(length);
    if (webp.bytes.size() != length)
        refuse("picture file is cut short");
    const WebPData data{reinterpret_cast<const uint8_t *>(webp.bytes.constData()), size_t(webp.bytes.size())};
    if (webp.canvas.isEmpty()) {
        Demuxer &d = webp.demuxer;
        d.demux = WebPDemux(&data);
        if (!d.demux)
            refuse("picture cannot be read (damaged WebP file)");
        webp.canvas = QSize(int(WebPDemuxGetI(d.demux, WEBP_FF_CANVAS_WIDTH)),
            int(WebPDemuxGetI(d.demux, WEBP_FF_CANVAS_HEIGHT)));
        d.haveFrame = WebPDemuxGetFrame(d.demux, 1, &d.frame);
        if (!d.haveFrame)
            refuse("picture cannot be read (WebP file without a frame)");
        webp.frame = QRect(d.frame.x_offset, d.frame.y_offset, d.frame.width, d.frame.height);
        webp.frameData = d.frame.fragment.bytes;
        webp.frameBytes = d.frame.fragment.size;
        if (WebPGetFeatures(webp.frameData, webp.frameBytes, &f) != VP8_STATUS_OK)
            refuse("picture cannot be read (damaged WebP frame)");
        webp.alpha = f.has_alpha;
    } else {
        webp.frameData = data.bytes;
        webp.frameBytes = data.size;
        // The header alone tells of an ALPH chunk only if it lies within
        // the bytes read first.
        const bool extended = head.mid(12, 4) == "VP8X";
        WebPBitstreamFeatures whole;
        if (extended && WebPGetFeatures(data.bytes, data.size, &whole) == VP8_STATUS_OK)
            f = whole;
        constexpr uchar kAlphaFlag = 0x10;
        webp.alpha = extended ? (uchar(head[20]) & kAlphaFlag) != 0 : f.has_alpha != 0;
    }
    if (webp.canvas.isEmpty())
        refuse("picture has no size");
    checkPictureSize(webp.canvas);
}

// The smallest of the scales m / 8 at which the region is still at least
// atLeast each way; 8 for none asked.
int scaleFor(const QRect &region, QSize atLeast)
{
    if (atLeast.isEmpty())
        return 8;
    for (int m = 1; m < 8; ++m)
        if ((qint64(region.width()) * m + 7) / 8 >= atLeast.width()
            && (qint64(region.height()) * m + 7) / 8 >= atLeast.height())
            return m;
    return 8;
}

} // namespace

PictureInfo probeWebp(QFile &file)
{
    WebPFile webp;
    open(file, webp, true);
    if (webp.canvas.isEmpty())
        refuse("picture has no size");
    checkPictureSize(webp.canvas);
    PictureInfo info;
    info.size = webp.canvas;
    return info;
}

QImage readWebp(QFile &file, const PictureRequest &request, const QColor &matte, PictureInfo &info)
{
    WebPFile webp;
    open(file, webp, false);
    info.size = webp.canvas;
    const QRect region = regionIn(request.region, info.size);

    // At a reduced scale the region is libwebp's crop, scaled: the picture
    // at that scale is m / 8 of the whole, rounded up as JPEG's is.
    const int m = scaleFor(region, request.atLeast);
    const QSize scaledRegion((qint64(region.width()) * m + 7) / 8, (qint64(region.height()) * m + 7) / 8);
    info.scaledSize
        = QSize((qint64(info.size.width()) * m + 7) / 8, (qint64(info.size.height()) * m + 7) / 8);
    info.scaledRegion
        = QRect(QPoint(int(qint64(region.left()) * m / 8), int(qint64(region.top()) * m / 8)), scaledRegion)
        & QRect(QPoint(0, 0), info.scaledSize);

    // The part of the frame under the region, in the frame's pixels, and
    // where it lands in the region at the scale read.
    const QRect under = (region & webp.frame).translated(-webp.frame.topLeft());
    const WebPBitstreamFeatures &f = webp.features;
    const qint64 frameBytes = f.format == 2 ? 4 * qint64(webp.frame.width()) * webp.frame.height()
        : f.has_alpha                       ? qint64(webp.frame.width()) * webp.frame.height()
                                            : 0;
    checkWorkingMemory(webp.bytes.size() + frameBytes + kDecoderBytes);

    RegionPixels out(info.scaledRegion.size(), matte);
    if (under.isEmpty()) { // an animation's first frame beside the region
        QImage empty(info.scaledRegion.size(), QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        out.place(0, empty);
        return out.take();
    }
    const QRect at((under.left() + webp.frame.left() - region.left()) * m / 8,
        (under.top() + webp.frame.top() - region.top()) * m / 8,
        std::max(1, int((qint64(under.width()) * m + 7) / 8)),
        std::max(1, int((qint64(under.height()) * m + 7) / 8)));

    // libwebp crops from an even column and row, and the upsampling of a
    // lossy picture's colours differs at a crop's edges: the crop reaches
    // two pixels beyond the region each way where it can, and the pixels
    // outside the region are left aside.
    constexpr int kMargin = 2;
    const int cropLeft = std::max(0, under.left() - kMargin) & ~1;
    const int cropTop = std::max(0, under.top() - kMargin) & ~1;
    const int cropRight = std::min(webp.frame.width(), under.right() + 1 + kMargin);
    const int cropBottom = std::min(webp.frame.height(), under.bottom() + 1 + kMargin);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        refuse("picture cannot be read (libwebp)");
    config.options.use_cropping = 1;
    config.options.crop_left = cropLeft;
    config.options.crop_top = cropTop;
    config.options.crop_width = cropRight - cropLeft;
    config.options.crop_height = cropBottom - cropTop;
    QSize decoded(config.options.crop_width, config.options.crop_height);
    int skipX = under.left() - cropLeft;
    int skipY = under.top() - cropTop;
    if (m < 8) {
        // Scaled, the crop is the frame's part itself, rounded to even: the
        // odd column or row shows at less than a pixel.
        config.options.crop_left = under.left() & ~1;
        config.options.crop_top = under.top() & ~1;
        config.options.crop_width = under.right() + 1 - config.options.crop_left;
        config.options.crop_height = under.bottom() + 1 - config.options.crop_top;
        decoded = at.size();
        skipX = skipY = 0;
        config.options.use_scaling = 1;
        config.options.scaled_width = decoded.width();
        config.options.scaled_height = decoded.height();
    }
    const bool alpha = webp.alpha;
    QImage pixels(decoded, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (pixels.isNull())
        throw std::bad_alloc();
    config.output.colorspace = MODE_BGRA; // the bytes of (A)RGB32, not premultiplied
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.bits();
    config.output.u.RGBA.stride = int(pixels.bytesPerLine());
    config.output.u.RGBA.size = size_t(pixels.sizeInBytes());
    const VP8StatusCode status = WebPDecode(webp.frameData, webp.frameBytes, &config);
    WebPFreeDecBuffer(&config.output);
    if (status == VP8_STATUS_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (status == VP8_STATUS_NOT_ENOUGH_DATA)
        refuse("picture file is cut short");
    if (status != VP8_STATUS_OK)
        refuse(QStringLiteral("picture cannot be read (WebP status %1)").arg(int(status)));
    if (!alpha && f.has_alpha) // decoded, and left aside
        for (int y = 0; y < pixels.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(pixels.scanLine(y));
            for (int x = 0; x < pixels.width(); ++x)
                line[x] |= 0xff000000u;
        }

    if (at == QRect(QPoint(0, 0), info.scaledRegion.size())) {
        out.place(0, pixels, QPoint(skipX, skipY));
        return out.take();
    }
    // An animation's first frame that covers part of the region shows over
    // the matte; the rest of the region is the matte.
    QImage framed(info.scaledRegion.size(), QImage::Format_ARGB32);
    if (framed.isNull())
        throw std::bad_alloc();
    framed.fill(Qt::transparent);
    for (int y = 0; y < at.height() && at.top() + y < framed.height(); ++y) {
        const int w = std::min(at.width(), framed.width() - at.left());
        std::memcpy(framed.scanLine(at.top() + y) + 4 * at.left(),
            pixels.constScanLine(skipY + y) + 4 * skipX, size_t(w) * 4);
    }
    if (!alpha)
        for (int y = at.top(); y < at.top() + at.height() && y < framed.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(framed.scanLine(y));
            for (int x = at.left(); x < at.left() + at.width() && x < framed.width(); ++x)
                line[x] |= 0xff000000u;
        }
    out.place(0, framed);
    return out.take();
}

} // namespace koyomira::pictures
