// The background reader: the same pixels as Qt's own readers for every kind
// of valid file, refusals with a reason for bad ones, memory within the
// stated bound whatever a file claims, and failures remembered by the
// canvas.

#include "files/file_saving.h"
#include "peak_memory.h"
#include "picture_fixtures.h"
#include "pictures/read/format_readers.h"
#include "pictures/read/picture_reader.h"
#include "qt_reference_reading.h"
#include "raster/image_canvas.h"
#include "support/test_files.h"
#include "support/test_pictures.h"

#include <QColorSpace>
#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cctype>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace koyomira;
using namespace koyomira::test;

namespace {

// The JPEG with each restart marker numbered as the one four on, so that
// none is where the decoder expects it.
QByteArray withRestartMarkersRenumbered(QByteArray jpeg)
{
    int renumbered = 0;
    for (qsizetype i = jpeg.indexOf("\xff\xda"); i + 1 < jpeg.size(); ++i)
        if (quint8(jpeg[i]) == 0xff && (quint8(jpeg[i + 1]) & 0xf8) == 0xd0) {
            jpeg[i + 1] = char(0xd0 | ((quint8(jpeg[i + 1]) + 4) & 7));
            ++renumbered;
        }
    EXPECT_GT(renumbered, 4);
    return jpeg;
}

// The JPEG without its second restart marker; the file is otherwise whole.
QByteArray withSecondRestartMarkerDropped(QByteArray jpeg)
{
    const qsizetype at = jpeg.indexOf("\xff\xd1");
    EXPECT_GT(at, 0);
    return jpeg.remove(at, 2);
}

// The GIF with a comment extension of the given length after its header.
QByteArray gifWithComment(const QByteArray &gif, qsizetype length)
{
    const quint8 flags = quint8(gif[10]);
    const qsizetype frame = 13 + ((flags & 0x80) ? 3 * (qsizetype(2) << (flags & 7)) : 0);
    QByteArray comment("\x21\xfe", 2);
    comment.reserve(length + length / 255 + 3);
    for (qsizetype left = length; left > 0; left -= 255) {
        const int n = int(std::min<qsizetype>(left, 255));
        comment.append(char(n));
        comment.append(QByteArray(n, 'c'));
    }
    comment.append('\0');
    return gif.left(frame) + comment + gif.mid(frame);
}

// The regions every file is read at: whole, one short each way, a pixel,
// odd sizes, past the picture, a row, a column.
std::vector<QSize> regionsFor(QSize full)
{
    const int w = full.width();
    const int h = full.height();
    return {full, {w - 1, h - 1}, {1, 1}, {17, 9}, {w / 2 + 3, h / 3 + 1}, {w + 10, h + 10}, {w, 1}, {40, h},
        {std::max(1, w - 33), h}};
}

class PictureReaderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    // Reads the file at every region and compares with Qt's reader.
    void expectAsQt(const QString &name, const QByteArray &bytes, QSize full, const QColor &matte = Qt::white)
    {
        SCOPED_TRACE(name.toStdString());
        writeBytes(path(name), bytes);
        for (const QSize region : regionsFor(full)) {
            SCOPED_TRACE(std::to_string(region.width()) + "x" + std::to_string(region.height()));
            const QImage expected = QtReferenceReading(path(name), region, matte);
            ASSERT_FALSE(expected.isNull()) << "Qt cannot read it";
            QSize reported;
            QImage got;
            try {
                got = ReadPicture(path(name), region, matte, &reported);
            } catch (const PictureError &error) {
                FAIL() << "refused: " << error.what();
            }
            EXPECT_EQ(reported, full);
            ASSERT_EQ(got.format(), QImage::Format_RGB32);
            ASSERT_EQ(got.size(), expected.size());
            if (got != expected) {
                int differing = 0;
                QPoint first(-1, -1);
                for (int y = 0; y < got.height(); ++y)
                    for (int x = 0; x < got.width(); ++x)
                        if (got.pixel(x, y) != expected.pixel(x, y)) {
                            if (!differing++)
                                first = QPoint(x, y);
                        }
                ADD_FAILURE() << differing << " pixels differ, the first at " << first.x() << ","
                              << first.y();
            }
        }
    }
};

// ---------------------------------------------------------------------------
// The same pixels as Qt's readers

TEST_F(PictureReaderTest, jpegOfEveryKindReadsAsQtReadsIt)
{
    const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    struct Case {
        const char *name;
        JpegOptions options;
        QSize size;
    };
    const Case cases[] = {
        {"4:2:0", {}, {333, 257}},
        {"4:4:4", {.hSampling = 1, .vSampling = 1}, {333, 257}},
        {"4:2:2", {.hSampling = 2, .vSampling = 1}, {333, 257}},
        {"4:4:0", {.hSampling = 1, .vSampling = 2}, {333, 257}},
        {"4:1:1", {.hSampling = 4, .vSampling = 1}, {333, 257}},
        {"greyscale", {.colours = JpegColours::Grey}, {333, 257}},
        {"RGB", {.colours = JpegColours::Rgb}, {301, 99}},
        {"CMYK (Adobe)", {.colours = JpegColours::Cmyk}, {301, 99}},
        {"YCCK (Adobe)", {.colours = JpegColours::Ycck}, {301, 99}},
        {"progressive 4:2:0", {.progressive = true}, {333, 257}},
        {"progressive 4:4:4", {.hSampling = 1, .vSampling = 1, .progressive = true}, {333, 257}},
        {"progressive 4:2:2", {.hSampling = 2, .vSampling = 1, .progressive = true}, {333, 257}},
        {"progressive greyscale", {.colours = JpegColours::Grey, .progressive = true}, {333, 257}},
        {"progressive CMYK", {.colours = JpegColours::Cmyk, .progressive = true}, {301, 99}},
        {"one component a scan", {.separateScans = true}, {333, 257}},
        {"arithmetic", {.arithmetic = true}, {333, 257}},
        {"arithmetic progressive", {.progressive = true, .arithmetic = true}, {333, 257}},
        {"restart every row", {.restartRows = 1}, {333, 257}},
        {"low quality", {.quality = 20}, {333, 257}},
        {"colour profile", {.iccProfile = icc}, {200, 150}},
        {"greyscale with a colour profile", {.colours = JpegColours::Grey, .iccProfile = icc}, {200, 150}},
        {"Exif orientation 1", {.exifOrientation = 1}, {200, 150}},
        {"turned by Exif", {.exifOrientation = 6}, {200, 150}},
        {"one pixel", {}, {1, 1}},
        {"narrow", {}, {7, 300}},
        {"wide", {}, {1500, 40}},
        {"wide progressive", {.progressive = true}, {1500, 40}},
    };
    for (const Case &c : cases) {
        const QImage image = photoPattern(c.size.width(), c.size.height(), 3);
        expectAsQt(QString::fromLatin1(c.name) + u".jpg", encodeJpeg(image, c.options),
            c.options.exifOrientation >= 5 ? c.size.transposed() : c.size);
    }
}

TEST_F(PictureReaderTest, bmpOfEveryKindReadsAsQtReadsIt)
{
    struct Case {
        const char *name;
        BmpOptions options;
    };
    const Case cases[] = {
        {"24 bits", {}},
        {"32 bits", {.bits = 32}},
        {"16 bits 5-5-5", {.bits = 16}},
        {"16 bits 5-6-5", {.bits = 16, .data = BmpData::Bitfields, .masks = {0xF800, 0x07E0, 0x001F, 0}}},
        {"32 bits with masks", {.bits = 32, .data = BmpData::Bitfields}},
        {"8 bits", {.bits = 8}},
        {"8 bits, 20 colours", {.bits = 8, .colours = 20}},
        {"4 bits", {.bits = 4}},
        {"1 bit", {.bits = 1}},
        {"v4 with alpha",
            {.headerBytes = 108,
                .bits = 32,
                .data = BmpData::Bitfields,
                .masks = {0xff0000, 0xff00, 0xff, 0xff000000}}},
        {"v5 with alpha",
            {.headerBytes = 124,
                .bits = 32,
                .data = BmpData::Bitfields,
                .masks = {0xff0000, 0xff00, 0xff, 0xff000000}}},
        {"v5 32 bits", {.headerBytes = 124, .bits = 32, .masks = {0xff0000, 0xff00, 0xff, 0xff000000}}},
        {"v5 8 bits", {.headerBytes = 124, .bits = 8}},
        {"OS-2 24 bits", {.headerBytes = 12}},
        {"OS-2 8 bits", {.headerBytes = 12, .bits = 8}},
        {"OS-2 1 bit", {.headerBytes = 12, .bits = 1}},
        {"top-down 24 bits", {.topDown = true}},
        {"top-down 8 bits", {.bits = 8, .topDown = true}},
        {"top-down 1 bit", {.bits = 1, .topDown = true}},
        {"top-down v5 with alpha",
            {.headerBytes = 124,
                .bits = 32,
                .data = BmpData::Bitfields,
                .topDown = true,
                .masks = {0xff0000, 0xff00, 0xff, 0xff000000}}},
        {"gap before the pixels", {.gapBytes = 100}},
        {"8 bits, gap before the pixels", {.bits = 8, .gapBytes = 37}},
        {"64-byte header", {.headerBytes = 64}},
        {"run-length 8 bits", {.bits = 8, .data = BmpData::Rle}},
        {"run-length 8 bits, 16 colours", {.bits = 8, .data = BmpData::Rle, .colours = 16}},
        {"run-length 4 bits", {.bits = 4, .data = BmpData::Rle}},
    };
    for (const Case &c : cases) {
        for (const QSize size : {QSize(67, 45), QSize(1, 1), QSize(5, 3), QSize(33, 17)}) {
            const QString name = QStringLiteral("%1 %2x%3.bmp")
                                     .arg(QString::fromLatin1(c.name))
                                     .arg(size.width())
                                     .arg(size.height());
            expectAsQt(name, encodeBmp(size.width(), size.height(), c.options, unsigned(size.width())), size,
                QColor(10, 20, 30));
        }
    }
}

TEST_F(PictureReaderTest, gifOfEveryKindReadsAsQtReadsIt)
{
    QImage image(41, 29, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int i = (x + 2 * y) % 100;
            image.setPixel(x, y, qRgb(i * 2, 255 - i, (i * 5) % 256));
        }
    struct Case {
        const char *name;
        GifOptions options;
        QSize full;
    };
    const Case cases[] = {
        {"plain", {}, {41, 29}},
        {"transparent", {.transparentIndex = 3}, {41, 29}},
        {"interlaced", {.interlaced = true}, {41, 29}},
        {"frame inside a larger screen", {.screen = {80, 60}, .offset = {7, 5}}, {80, 60}},
        {"transparent frame inside a larger screen",
            {.screen = {80, 60}, .offset = {7, 5}, .transparentIndex = 0}, {80, 60}},
        {"restoring frame", {.restoreDisposal = true}, {41, 29}},
        {"local colours", {.localColours = true}, {41, 29}},
        {"two frames", {.secondFrame = true}, {41, 29}},
        {"empty screen", {.screen = {0, 0}, .offset = {3, 2}}, {44, 31}},
        {"unlikely large screen", {.screen = {3000, 3000}}, {41, 29}},
    };
    for (const Case &c : cases)
        expectAsQt(
            QString::fromLatin1(c.name) + u".gif", encodeGif(image, c.options), c.full, QColor(200, 0, 90));
}

TEST_F(PictureReaderTest, pngOfEveryKindReadsAsQtReadsIt)
{
    struct Case {
        const char *name;
        PngOptions options;
    };
    const Case cases[] = {
        {"RGB", {}},
        {"RGB, 16 bits", {.depth = 16}},
        {"RGBA", {.colours = PngColours::Rgba}},
        {"RGBA, 16 bits", {.colours = PngColours::Rgba, .depth = 16}},
        {"RGB with a transparent colour", {.transparentColour = true}},
        {"grey", {.colours = PngColours::Grey}},
        {"grey, 16 bits", {.colours = PngColours::Grey, .depth = 16}},
        {"grey, 1 bit", {.colours = PngColours::Grey, .depth = 1}},
        {"grey, 2 bits", {.colours = PngColours::Grey, .depth = 2}},
        {"grey, 4 bits, with a transparent grey",
            {.colours = PngColours::Grey, .depth = 4, .transparentColour = true}},
        {"grey with alpha", {.colours = PngColours::GreyAlpha}},
        {"grey with alpha, 16 bits", {.colours = PngColours::GreyAlpha, .depth = 16}},
        {"palette", {.colours = PngColours::Palette}},
        {"palette with alpha", {.colours = PngColours::Palette, .transparentColour = true}},
        {"palette, 1 bit", {.colours = PngColours::Palette, .depth = 1}},
        {"palette, 4 bits, with alpha",
            {.colours = PngColours::Palette, .depth = 4, .transparentColour = true}},
        {"interlaced", {.interlaced = true}},
        {"interlaced RGBA, 16 bits", {.colours = PngColours::Rgba, .depth = 16, .interlaced = true}},
        {"interlaced palette, 2 bits", {.colours = PngColours::Palette, .depth = 2, .interlaced = true}},
        {"with a gamma", {.gamma = 1 / 2.2}},
    };
    for (const Case &c : cases)
        for (const QSize size : {QSize(67, 45), QSize(1, 1), QSize(150, 70)})
            expectAsQt(QStringLiteral("%1 %2x%3.png")
                           .arg(QString::fromLatin1(c.name))
                           .arg(size.width())
                           .arg(size.height()),
                encodePng(size.width(), size.height(), c.options), size, QColor(30, 60, 90));
}

TEST_F(PictureReaderTest, webpOfEveryKindReadsAsQtReadsIt)
{
    if (!QImageReader::supportedImageFormats().contains("webp"))
        GTEST_SKIP() << "Qt reads no WebP here (qt6-image-formats-plugins)";
    QImage image = photoPattern(67, 45, 2).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (image.pixel(x, y) & 0xffffff) | QRgb((x * 9 + y * 3) % 256) << 24);
    struct Case {
        const char *name;
        WebpOptions options;
        QSize full;
    };
    const Case cases[] = {
        {"lossy", {}, {67, 45}},
        {"lossy with alpha", {.alpha = true}, {67, 45}},
        {"lossless", {.lossless = true}, {67, 45}},
        {"lossless with alpha", {.lossless = true, .alpha = true}, {67, 45}},
        {"animation", {.canvas = {67, 45}, .moreFrames = 2}, {67, 45}},
        {"animation, a smaller first frame with alpha",
            {.alpha = true, .canvas = {90, 70}, .offset = {10, 6}, .moreFrames = 1}, {90, 70}},
        {"animation after an unknown chunk", {.canvas = {67, 45}, .moreFrames = 1, .unknownChunk = "later"},
            {67, 45}},
        {"lossy with alpha past an unknown chunk", {.alpha = true, .unknownChunk = QByteArray(41, 'u')},
            {67, 45}},
        // Without the header's alpha flag a still picture is opaque, its
        // alpha left aside wherever it lies.
        {"lossy with alpha, no alpha flag", {.alpha = true, .noAlphaFlag = true}, {67, 45}},
        {"lossless with alpha, no alpha flag", {.lossless = true, .alpha = true, .noAlphaFlag = true},
            {67, 45}},
    };
    for (const Case &c : cases)
        expectAsQt(
            QString::fromLatin1(c.name) + u".webp", encodeWebp(image, c.options), c.full, QColor(30, 60, 90));
    // A small ALPH chunk, within the first bytes read.
    QImage flat = photoPattern(16, 16).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < flat.height(); ++y)
        for (int x = 0; x < flat.width(); ++x)
            flat.setPixel(x, y, (flat.pixel(x, y) & 0xffffff) | 0x80000000u);
    const QByteArray small = encodeWebp(flat, {.alpha = true, .noAlphaFlag = true});
    ASSERT_LT(small.indexOf("VP8 "), 64);
    expectAsQt(u"small lossy with alpha, no alpha flag.webp"_qs, small, {16, 16}, QColor(30, 60, 90));
}

// Qt leaves an animation's canvas unpainted without the header's alpha
// flag (and draws the frame as opaque): the first frame shows as libwebp's
// own animation decoder shows it, over the matte where it is transparent or
// does not reach, whatever chunk comes before it.
TEST_F(PictureReaderTest, webpAnimationWithoutTheAlphaFlagShowsItsFirstFrameAsLibwebpDoes)
{
    QImage image = photoPattern(40, 30, 2).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (image.pixel(x, y) & 0xffffff) | QRgb((x * 9 + y * 3) % 256) << 24);
    const QColor matte(30, 60, 90);
    struct Case {
        const char *name;
        WebpOptions options;
    };
    const Case cases[] = {
        {"a smaller first frame",
            {.canvas = {50, 40}, .offset = {4, 2}, .moreFrames = 1, .noAlphaFlag = true}},
        {"a smaller first frame after an unknown chunk",
            {.canvas = {50, 40}, .moreFrames = 1, .noAlphaFlag = true, .unknownChunk = "ANMF, once"}},
        {"a first frame with alpha over the canvas",
            {.alpha = true, .canvas = {40, 30}, .moreFrames = 1, .noAlphaFlag = true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray webp = encodeWebp(image, c.options);
        const QString name = path(QString::fromLatin1(c.name) + u".webp");
        writeBytes(name, webp);
        EXPECT_TRUE(QtReferenceReading(name, c.options.canvas, matte).isNull());
        const QImage expected = webpFirstFrameAsLibwebpShowsIt(webp, matte);
        for (const QSize region : regionsFor(c.options.canvas)) {
            SCOPED_TRACE(std::to_string(region.width()) + "x" + std::to_string(region.height()));
            QSize reported;
            const QImage got = ReadPicture(name, region, matte, &reported);
            EXPECT_EQ(reported, c.options.canvas);
            EXPECT_EQ(got, expected.copy(QRect(QPoint(0, 0), region.boundedTo(c.options.canvas))));
        }
    }
}

// Qt's reader garbles 16-bit RGB with a transparent colour (it takes the
// rows for RGBA): the colour shows the matte, the rest as without it.
TEST_F(PictureReaderTest, pngOf16BitColoursWithATransparentOneShowsTheMatteThere)
{
    const QColor matte(30, 60, 90);
    writeBytes(path(u"opaque.png"_qs), encodePng(67, 45, {.depth = 16}));
    writeBytes(path(u"transparent.png"_qs), encodePng(67, 45, {.depth = 16, .transparentColour = true}));
    QImage expected = QtReferenceReading(path(u"opaque.png"_qs), {67, 45});
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 67; ++x)
            if ((x + y) % 17 == 0) // where the fixture puts the colour
                expected.setPixel(x, y, matte.rgb());
    EXPECT_EQ(ReadPicture(path(u"transparent.png"_qs), PictureRequest{}, matte), expected);
}

// Large BMPs are read in bands; the seams must not show.
TEST_F(PictureReaderTest, bmpReadInBandsReadsAsQtReadsItWhole)
{
    struct Case {
        const char *name;
        BmpOptions options;
    };
    const Case cases[] = {
        {"24 bits", {}},
        {"8 bits", {.bits = 8}},
        {"1 bit", {.bits = 1}},
        {"top-down 24 bits", {.topDown = true}},
        {"v5 with alpha",
            {.headerBytes = 124,
                .bits = 32,
                .data = BmpData::Bitfields,
                .masks = {0xff0000, 0xff00, 0xff, 0xff000000}}},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name) + u".bmp";
        SCOPED_TRACE(name.toStdString());
        writeBytes(path(name), encodeBmp(2100, 1100, c.options, 7));
        for (const QSize region : {QSize(2048, 1030), QSize(2100, 1100), QSize(1000, 2500)}) {
            const QImage expected = QtReferenceReading(path(name), region, QColor(40, 50, 60));
            ASSERT_FALSE(expected.isNull());
            EXPECT_EQ(ReadPicture(path(name), region, QColor(40, 50, 60)), expected)
                << region.width() << "x" << region.height();
        }
    }
}

// A large JPEG read is shared between decoders that take bands of its rows,
// each skipping the rows above its band: however many, the pixels are those
// of one decoder, and a damaged or cut file fails as with one.
TEST_F(PictureReaderTest, jpegDecodedInBandsGivesThePixelsOfOneDecoder)
{
    struct Case {
        const char *name;
        JpegOptions options;
    };
    const Case cases[] = {
        {"4:2:0", {}},
        {"4:2:2", {.hSampling = 2, .vSampling = 1}},
        {"4:4:4", {.hSampling = 1, .vSampling = 1}},
        {"4:1:1", {.hSampling = 4, .vSampling = 1}},
        {"greyscale", {.colours = JpegColours::Grey}},
        {"CMYK", {.colours = JpegColours::Cmyk}},
        {"restart every row", {.restartRows = 1}},
        {"arithmetic", {.arithmetic = true}},
        {"turned (6)", {.exifOrientation = 6}},
        {"turned (3)", {.exifOrientation = 3}},
    };
    const QImage photo = photoPattern(420, 700, 3);
    auto readIn = [&](const QString &name, const PictureRequest &request, int bands, PictureInfo *info) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        return pictures::readJpeg(file, request, *info, bands);
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name) + u".jpg";
        SCOPED_TRACE(c.name);
        writeBytes(path(name), encodeJpeg(photo, c.options));
        const PictureInfo probed = ProbePicture(path(name));
        const QRect part(QPoint(37, 61), probed.size * 2 / 3);
        for (const PictureRequest &request : {PictureRequest{}, PictureRequest{part, {}},
                 PictureRequest{{}, probed.size * 3 / 8}, PictureRequest{part, part.size() * 5 / 8}}) {
            SCOPED_TRACE(request.region.isEmpty() ? "whole" : "part");
            PictureInfo one;
            const QImage expected = readIn(name, request, 1, &one);
            ASSERT_FALSE(expected.isNull());
            for (int bands = 2; bands <= 4; ++bands) {
                PictureInfo info;
                EXPECT_EQ(readIn(name, request, bands, &info), expected) << bands << " bands";
                EXPECT_EQ(info.scaledRegion, one.scaledRegion);
            }
        }
    }

    // Cut short in the last band, and damaged in the second (a restart
    // marker out of turn, past the middle of the rows): the same reason as
    // one decoder gives.
    const QByteArray jpeg = encodeJpeg(photo, {.restartRows = 1});
    writeBytes(path(u"cut.jpg"_qs), jpeg.left(jpeg.size() * 19 / 20));
    QByteArray damaged = jpeg;
    for (qsizetype at = damaged.size() * 3 / 5; at + 1 < damaged.size(); ++at) {
        if (quint8(damaged[at]) == 0xff && (quint8(damaged[at + 1]) & 0xf8) == 0xd0) {
            damaged[at + 1] = char(0xd0 | ((quint8(damaged[at + 1]) + 3) & 7));
            break;
        }
    }
    writeBytes(path(u"damaged.jpg"_qs), damaged);
    for (const QString &name : {u"cut.jpg"_qs, u"damaged.jpg"_qs}) {
        SCOPED_TRACE(name.toStdString());
        std::string reasons[2];
        for (int i = 0; i < 2; ++i) {
            try {
                PictureInfo info;
                readIn(name, {}, i == 0 ? 1 : 3, &info);
                ADD_FAILURE() << "not refused";
            } catch (const PictureError &error) {
                reasons[i] = error.what();
            }
        }
        EXPECT_EQ(reasons[1], reasons[0]);
    }
}

// A region anywhere in the picture is that part of the whole picture read:
// BMP rows start mid-byte at 1 and 4 bits, and every kind is cut alike.
TEST_F(PictureReaderTest, regionsAnywhereArePartsOfTheWholePicture)
{
    const QImage image = photoPattern(67, 45, 5);
    const QImage few = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"24.bmp", encodeBmp(67, 45, {})},
        {"16.bmp", encodeBmp(67, 45, {.bits = 16})},
        {"8.bmp", encodeBmp(67, 45, {.bits = 8})},
        {"4.bmp", encodeBmp(67, 45, {.bits = 4})},
        {"1.bmp", encodeBmp(67, 45, {.bits = 1})},
        {"top-down 4.bmp", encodeBmp(67, 45, {.bits = 4, .topDown = true})},
        {"alpha.bmp",
            encodeBmp(67, 45,
                {.headerBytes = 124,
                    .bits = 32,
                    .data = BmpData::Bitfields,
                    .masks = {0xff0000, 0xff00, 0xff, 0xff000000}})},
        {"run-length.bmp", encodeBmp(67, 45, {.bits = 8, .data = BmpData::Rle})},
        {"transparent.gif", encodeGif(few.convertToFormat(QImage::Format_RGB32), {.transparentIndex = 3})},
        {"photo.jpg", encodeJpeg(image)},
        {"alpha.png", encodePng(67, 45, {.colours = PngColours::Rgba})},
        {"interlaced.png",
            encodePng(67, 45, {.colours = PngColours::Palette, .depth = 4, .interlaced = true})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(QString::fromLatin1(c.name)), c.bytes);
        const QImage whole
            = ReadPicture(path(QString::fromLatin1(c.name)), PictureRequest{}, QColor(9, 8, 7));
        for (const QRect region : {QRect(1, 1, 9, 5), QRect(3, 0, 64, 45), QRect(13, 7, 30, 30),
                 QRect(66, 44, 1, 1), QRect(50, 20, 100, 100)}) {
            PictureInfo info;
            const QImage got
                = ReadPicture(path(QString::fromLatin1(c.name)), {region, {}}, QColor(9, 8, 7), &info);
            const QRect cut = region & QRect(0, 0, 67, 45);
            EXPECT_EQ(info.scaledRegion, cut);
            EXPECT_EQ(got, whole.copy(cut)) << region.x() << "," << region.y();
        }
        EXPECT_THROW(ReadPicture(path(QString::fromLatin1(c.name)), {QRect(67, 0, 5, 5), {}}, Qt::white),
            PictureError);
    }
}

// ---------------------------------------------------------------------------
// Refusals

TEST_F(PictureReaderTest, damagedAndHostilePicturesAreRefusedWithTheirReason)
{
    const QImage photo = photoPattern(300, 200, 1);
    const QByteArray jpeg = encodeJpeg(photo);
    const QByteArray progressive = encodeJpeg(photo, {.progressive = true});
    const QByteArray arithmetic = encodeJpeg(photo, {.arithmetic = true});
    const QByteArray arithmeticProgressive = encodeJpeg(photo, {.progressive = true, .arithmetic = true});
    const QByteArray gif
        = encodeGif(quadrants(60, 40, qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), qRgb(0, 0, 0)));
    const QByteArray bmp = encodeBmp(60, 40, {});
    const QByteArray png = encodePng(60, 40, {});
    QByteArray pngBadData = png;
    pngBadData[pngBadData.indexOf("IDAT") + 20] ^= 0x55; // the checksum no longer matches
    QByteArray pngHuge = png; // IHDR's width and height, then its checksum
    pngHuge.replace(16, 8, QByteArray::fromHex("0000753100007530"));
    pngHuge.replace(29, 4, QByteArray::fromHex("068704d3"));
    const QByteArray webp = encodeWebp(photo);
    const QByteArray lossless = encodeWebp(photo, {.lossless = true});
    QByteArray webpHuge = lossless; // VP8L's 14-bit width and height less one
    {
        const quint32 bits = 16382u | 16382u << 14;
        for (int i = 0; i < 4; ++i)
            webpHuge[21 + i] = char((bits >> (8 * i)) & 0xff);
    }
    const QByteArray heic = encodeHeif(photo);
    QByteArray gifScreen = gif;
    gifScreen[6] = gifScreen[7] = gifScreen[8] = gifScreen[9] = char(0xff);

    struct Case {
        const char *name;
        QByteArray bytes;
        const char *because;
    };
    const Case cases[] = {
        {"cut.jpg", jpeg.left(jpeg.size() / 2), "cut short"},
        {"cut-progressive.jpg", progressive.left(progressive.size() * 2 / 3), "cut short"},
        {"header-only.jpg", jpeg.left(300), "cut short"},
        {"cut-arithmetic.jpg", arithmetic.left(arithmetic.size() / 2), "cut short"},
        {"cut-arithmetic-progressive.jpg", arithmeticProgressive.left(arithmeticProgressive.size() * 2 / 3),
            "cut short"},
        {"restart markers renumbered.jpg",
            withRestartMarkersRenumbered(encodeJpeg(photo, {.restartRows = 1})),
            "damaged (Corrupt JPEG data: found marker"},
        {"a restart marker dropped.jpg",
            withSecondRestartMarkerDropped(encodeJpeg(photo, {.restartRows = 1})),
            "damaged (Corrupt JPEG data"},
        {"cut.gif", gif.left(gif.size() / 2), "cut short"},
        {"cut.bmp", bmp.left(bmp.size() - 10), "cut short"},
        {"cut-os2.bmp", encodeBmp(60, 40, {.headerBytes = 12}).chopped(3), "cut short"},
        {"cut-run-length.bmp", encodeBmp(60, 40, {.bits = 4, .data = BmpData::Rle}).chopped(40), "cut short"},
        {"cut.png", png.left(png.size() / 2), "cut short"},
        {"cut-header.png", png.left(30), "cut short"},
        {"damaged.png", pngBadData, "cannot be read"},
        {"claiming 30001 x 30000.png", pngHuge, "too large"},
        {"cut.webp", webp.left(webp.size() / 2), "cut short"},
        {"cut lossless.webp", lossless.left(lossless.size() / 2), "cut short"},
        {"lossless claiming 16383 x 16383.webp", webpHuge, "MB to decode"},
        {"cut.heic", heic.left(heic.size() / 2), "cut short"},
        {"header only.heic", heic.left(40), "cannot be read"},
        {"mp4 header.heic",
            QByteArray("\0\0\0\x18"
                       "ftypisom\0\0\0\0isommp41",
                24),
            "not a BMP"},
        {"text.jpg", "this is not a picture", "not a BMP, JPEG, GIF, PNG, WebP, HEIF or AVIF picture"},
        {"empty.gif", {}, "not a BMP, JPEG, GIF, PNG, WebP, HEIF or AVIF picture"},
        {"huge.bmp", bmpHeaderClaiming(60000, 60000), "too large"},
        {"large.bmp", bmpHeaderClaiming(20000, 20000), "too large"},
        {"claiming 16000 x 16000.bmp", bmpHeaderClaiming(16000, 16000), "cut short"},
        {"run-length claiming 16000 x 16000.bmp",
            [] {
                QByteArray b = encodeBmp(16, 16, {.bits = 8, .data = BmpData::Rle});
                b[18] = b[22] = char(0x80);
                b[19] = b[23] = char(0x3e); // 16000
                return b;
            }(),
            "MB to decode"},
        {"progressive claiming 30000 x 30000.jpg", withJpegSize(progressive, 30000, 30000), "MB to decode"},
        {"one component a scan, claiming 20000 x 20000.jpg",
            withJpegSize(encodeJpeg(photo, {.separateScans = true}), 20000, 20000), "MB to decode"},
        {"baseline claiming 30000 x 30000.jpg", withJpegSize(jpeg, 30000, 30000), "cut short"},
        {"baseline claiming 30001 x 30000.jpg", withJpegSize(jpeg, 30001, 30000), "too large"},
        {"a scan for every coefficient.jpg",
            encodeJpeg(photoPattern(64, 64), {.colours = JpegColours::Grey, .everyCoefficientAScan = true}),
            "more than 100 scans"},
        {"screen of 65535 x 65535.gif", gifScreen, "MB to decode"},
        {"expanding for ever.gif", gifExpandingForEver(), "far longer than its size"},
        // Past the bound the walk stops: it never comes to where the file
        // ends, at 16.5 MB in the comment.
        {"a comment of 17 MB, cut short.gif", gifWithComment(gif, 17 << 20).left(33 << 19),
            "too much data before its first frame"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(QString::fromUtf8(c.name)), c.bytes);
        try {
            ReadPicture(path(QString::fromUtf8(c.name)), {120, 100}, Qt::white);
            ADD_FAILURE() << "read";
        } catch (const PictureError &error) {
            EXPECT_NE(std::string(error.what()).find(c.because), std::string::npos) << error.what();
        }
    }
}

// A FIFO put in place of the picture after the caller looked at it, just
// before it is opened, is refused for what it is instead of waited on.
TEST_F(PictureReaderTest, aFifoSwappedInBeforeTheOpenIsRefusedWithoutWaiting)
{
    const QString file = path(u"swapped.jpg"_qs);
    writeBytes(file, encodeJpeg(photoPattern(40, 30)));
    const QByteArray name = QFile::encodeName(file);
    std::thread writer;
    SetBeforeOpenHookForTesting([&](const QByteArray &opened) {
        if (opened != name || writer.joinable())
            return;
        ::unlink(name.constData());
        makeFifo(file);
        // Should the open wait after all, a writer comes and goes, so that
        // the test fails rather than hangs.
        writer = std::thread([&name] {
            const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        });
    });
    QString reason;
    try {
        ReadPicture(file, {40, 30}, Qt::white);
    } catch (const PictureError &error) {
        reason = QString::fromUtf8(error.what());
    }
    SetBeforeOpenHookForTesting({});
    ASSERT_TRUE(writer.joinable()) << "the file was opened without the hook";
    // The writer still waits for a reader when none ever came: this one lets
    // it go.
    const int reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    ::close(reader);
    EXPECT_EQ(reason, u"is not a regular file"_qs);
}

// What Qt's reader shows today for a JPEG that ends after the rows the
// canvas needs still shows.
TEST_F(PictureReaderTest, jpegCutShortBelowTheRegionStillShows)
{
    const QByteArray jpeg = encodeJpeg(photoPattern(200, 400, 2));
    writeBytes(path(u"cut.jpg"_qs), jpeg.left(jpeg.size() * 3 / 4));
    const QImage expected = QtReferenceReading(path(u"cut.jpg"_qs), {120, 100});
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(ReadPicture(path(u"cut.jpg"_qs), {120, 100}, Qt::white), expected);
    EXPECT_THROW(ReadPicture(path(u"cut.jpg"_qs), {200, 400}, Qt::white), PictureError);
}

// ---------------------------------------------------------------------------
// Memory within the bound, whatever the file claims

struct Hostile {
    const char *name;
    QSize region; // the top-left region read, or the size the picture is read reduced to
    bool shows;
    const char *because; // when refused
    bool whole = false; // the whole picture reduced to at least the region's size
};

class PictureMemoryTest : public PictureReaderTest {
protected:
    // Reads the picture in a child process; its peak memory may rise by the
    // region's pixels plus the working memory, and a little for the
    // allocator.
    void expectWithinBound(const Hostile &h, const std::function<std::string(const QImage &)> &check = {})
    {
        SCOPED_TRACE(h.name);
        const QString file = path(QString::fromUtf8(h.name));
        const ChildOutcome outcome = runInChild([&]() -> std::string {
            try {
                const QImage got = h.whole ? ReadPicture(file, {{}, h.region}, Qt::white)
                                           : ReadPicture(file, h.region, Qt::white);
                if (h.whole && (got.width() < h.region.width() || got.width() > 2 * h.region.width()))
                    return "not reduced to the size asked for";
                return check ? check(got) : std::string("shown");
            } catch (const PictureError &error) {
                return std::string("refused: ") + error.what();
            }
        });
        ASSERT_TRUE(outcome.finished);
        // A whole picture reduced comes at most twice as large each way.
        const long long regionKib = 4LL * h.region.width() * h.region.height() / 1024 * (h.whole ? 4 : 1);
        const long long boundKib = regionKib + kPictureWorkingBytes / 1024 + 24 * 1024;
        EXPECT_LE(outcome.peakGrowthKib, boundKib + sanitizerAllowanceKib(boundKib)) << outcome.said;
        if (h.shows)
            EXPECT_EQ(outcome.said, "shown");
        else
            EXPECT_NE(outcome.said.find(h.because), std::string::npos) << outcome.said;
        std::printf(
            "[ peak    ] %-48s +%lld MB: %s\n", h.name, outcome.peakGrowthKib / 1024, outcome.said.c_str());
    }
};

TEST_F(PictureMemoryTest, hostileHeadersAndLengthsStayWithinTheBound)
{
    const QImage small = photoPattern(300, 400, 4);
    writeBytes(path(u"progressive 4:2:0 claiming 30000 x 30000.jpg"_qs),
        withJpegSize(encodeJpeg(small, {.progressive = true}), 30000, 30000));
    writeBytes(path(u"progressive 4:4:4 claiming 30000 x 30000.jpg"_qs),
        withJpegSize(encodeJpeg(small, {.hSampling = 1, .vSampling = 1, .progressive = true}), 30000, 30000));
    writeBytes(path(u"progressive CMYK claiming 30000 x 30000.jpg"_qs),
        withJpegSize(encodeJpeg(small, {.colours = JpegColours::Cmyk, .progressive = true}), 30000, 30000));
    writeBytes(
        path(u"baseline claiming 30000 x 30000.jpg"_qs), withJpegSize(encodeJpeg(small), 30000, 30000));
    writeBytes(path(u"progressive 2000 x 1500.jpg"_qs),
        encodeJpeg(photoPattern(2000, 1500, 1), {.hSampling = 1, .vSampling = 1, .progressive = true}));
    writeBytes(path(u"expanding for ever.gif"_qs), gifExpandingForEver());
    writeBytes(path(u"BMP claiming 16000 x 16000.bmp"_qs), bmpHeaderClaiming(16000, 16000));
    {
        // A valid GIF and then 3 GiB of nothing (a sparse file).
        const QString padded = path(u"padded to 3 GiB.gif"_qs);
        writeBytes(padded,
            encodeGif(photoPattern(8, 8)
                          .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
                          .convertToFormat(QImage::Format_RGB32)));
        ASSERT_EQ(::truncate(QFile::encodeName(padded).constData(), off_t(3) << 30), 0);
    }

    const Hostile cases[] = {
        {"progressive 4:2:0 claiming 30000 x 30000.jpg", {100, 120}, false, "MB to decode"},
        {"progressive 4:4:4 claiming 30000 x 30000.jpg", {100, 120}, false, "MB to decode"},
        {"progressive CMYK claiming 30000 x 30000.jpg", {100, 120}, false, "MB to decode"},
        {"baseline claiming 30000 x 30000.jpg", {1080, 2400}, false, "cut short"},
        {"progressive 2000 x 1500.jpg", {1080, 2400}, true, ""},
        {"expanding for ever.gif", {100, 120}, false, "far longer"},
        {"BMP claiming 16000 x 16000.bmp", {1080, 2400}, false, "cut short"},
        {"padded to 3 GiB.gif", {100, 120}, true, ""},
    };
    for (const Hostile &h : cases)
        expectWithinBound(h);
}

// A PNG of width x height 8-bit RGB pixels claimed, whose IDAT holds the
// zero rows of the first `rows` only, compressed a thousand to one.
QByteArray pngBomb(int width, int height, int rows, bool interlaced)
{
    auto chunk = [](QByteArray &out, const char *type, const QByteArray &data) {
        QByteArray body = QByteArray(type, 4) + data;
        const quint32 length = quint32(data.size());
        const quint32 crc
            = quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
        for (const quint32 v : {length})
            out += QByteArray::fromHex(QByteArray::number(v, 16).rightJustified(8, '0'));
        out += body;
        out += QByteArray::fromHex(QByteArray::number(crc, 16).rightJustified(8, '0'));
    };
    QByteArray ihdr = QByteArray::fromHex(QByteArray::number(width, 16).rightJustified(8, '0'))
        + QByteArray::fromHex(QByteArray::number(height, 16).rightJustified(8, '0'));
    ihdr += QByteArray::fromHex(interlaced ? "0802000001" : "0802000000");
    z_stream z{};
    deflateInit(&z, 9);
    const QByteArray row(3 * width + 1, '\0');
    QByteArray idat;
    std::vector<Bytef> buffer(1 << 20);
    for (int y = 0; y < rows; ++y) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
        z.avail_in = uInt(row.size());
        while (z.avail_in > 0) {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, Z_NO_FLUSH);
            idat.append(
                reinterpret_cast<const char *>(buffer.data()), qsizetype(buffer.size() - z.avail_out));
        }
    }
    z.next_out = buffer.data();
    z.avail_out = uInt(buffer.size());
    deflate(&z, Z_SYNC_FLUSH); // not finished: the rest is missing
    idat.append(reinterpret_cast<const char *>(buffer.data()), qsizetype(buffer.size() - z.avail_out));
    deflateEnd(&z);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    return png;
}

// A photo's worth of pixels to be hidden behind false sizes.
const QImage &smallPhoto()
{
    static const QImage photo = photoPattern(300, 200, 3);
    return photo;
}

// Grids as cameras write them, of a few 512 x 512 tiles (smooth, so that
// they decode fast) shown over and over.
QByteArray heifGrid(const HeifGridOptions &options)
{
    static const std::vector<QImage> tiles = [] {
        std::vector<QImage> made;
        for (int i = 0; i < 2; ++i) {
            QImage tile(512, 512, QImage::Format_RGB32);
            for (int y = 0; y < 512; ++y)
                for (int x = 0; x < 512; ++x)
                    tile.setPixel(x, y, qRgb(x / 2, (y / 2 + 60 * i) & 0xff, (x + y) / 4));
            made.push_back(tile);
        }
        return made;
    }();
    return encodeHeifGrid(tiles, options);
}

// A hostile file and how it is read.
struct HostileFile {
    Hostile read;
    QByteArray (*bytes)();
};

// PNG, WebP and HEIF files that claim far more than they hold, or hold far
// more than they show: refused with their reason, or shown, within the
// bound. Each case makes its own file only.
const HostileFile kHostilePngWebpAndHeif[] = {
    {{"PNG claiming 30000 x 30000, 700 rows of zeros.png", {1080, 600}, true, ""},
        [] { return pngBomb(30000, 30000, 700, false); }},
    {{"interlaced PNG claiming 30000 x 30000.png", {1080, 2400}, false, "cut short"},
        [] { return pngBomb(30000, 30000, 700, true); }},
    {{"lossy WebP claiming 16383 x 16383.webp", {1080, 2400}, false, "cut short"},
        [] {
            QByteArray lossyHuge = encodeWebp(smallPhoto()); // the VP8 frame's 14-bit sizes
            lossyHuge[26] = lossyHuge[28] = char(0xff);
            lossyHuge[27] = lossyHuge[29] = char(0x3f);
            return lossyHuge;
        }},
    {{"lossless WebP claiming 16383 x 16383.webp", {1080, 2400}, false, "MB to decode"},
        [] {
            QByteArray losslessHuge = encodeWebp(smallPhoto(), {.lossless = true});
            const quint32 bits = 16382u | 16382u << 14;
            for (int i = 0; i < 4; ++i)
                losslessHuge[21 + i] = char((bits >> (8 * i)) & 0xff);
            return losslessHuge;
        }},
    {{"WebP animation of 3000 frames.webp", {1080, 2400}, true, ""},
        [] {
            return encodeWebp(photoPattern(64, 48), {.canvas = {64, 48}, .moreFrames = 3000});
        }},
    {{"HEIC whose ispe claims 20000 x 20000.heic", {1080, 2400}, true, ""},
        [] {
            // The spatial extent alone: the picture is as large as its coded
            // picture says.
            QByteArray heifHuge = encodeHeif(smallPhoto());
            const qsizetype ispe = heifHuge.indexOf("ispe");
            heifHuge.replace(ispe + 8, 8, QByteArray::fromHex("00004e2000004e20")); // 20000 x 20000
            return heifHuge;
        }},
    // Beyond libheif's own limit, which it reports as a failed allocation:
    // a picture refused, not memory run out (AVIF, which libheif decodes).
    {{"AVIF claiming 100000 x 100000.avif", {1080, 2400}, false, "too large"},
        [] {
            QByteArray avifHuge = encodeHeif(smallPhoto(), {.av1 = true});
            avifHuge.replace(avifHuge.indexOf("ispe") + 8, 8, QByteArray::fromHex("000186a0000186a0"));
            return avifHuge;
        }},
    {{"HEIC 800 x 600.heic", {800, 600}, true, ""}, [] { return encodeHeif(photoPattern(800, 600, 2)); }},
    // A phone's photo, whole, for a 1080 x 2400 screen filled (at least
    // 1600 x 2400 of its 4000 x 6000 pixels): 2000 x 3000.
    {{"HEIC of 24 MP, 12 x 8 tiles, portrait.heic", {1600, 2400}, true, "", true},
        [] {
            return heifGrid({.columns = 12, .rows = 8, .size = {6000, 4000}, .quarters = 3});
        }},
    {{"HEIC grid of 29696 x 29696 pixels.heic", {1080, 2400}, true, ""},
        [] {
            return heifGrid({.columns = 58, .rows = 58, .size = {29696, 29696}});
        }},
    {{"HEIC grid whose tiles are cut short.heic", {2048, 2048}, false, "cut short"},
        [] {
            QByteArray cut = heifGrid({.columns = 4, .rows = 4, .size = {2048, 2048}});
            cut.chop(cut.size() / 3);
            return cut;
        }},
    // A grid whose description claims far more than its tiles and its
    // ispe: libheif would make a picture of the description's size.
    {{"HEIC grid describing 16000 x 16000.heic", {1080, 2400}, false, "MB to decode"},
        [] {
            QByteArray claiming = heifGrid({.columns = 2, .rows = 2, .size = {1000, 700}});
            const qsizetype idat = claiming.indexOf("idat");
            claiming.replace(idat + 8, 4, QByteArray::fromHex("3e803e80")); // 16000 x 16000
            return claiming;
        }},
    {{"GIF screen of 65535 x 65535.gif", {1080, 2400}, false, "MB to decode"},
        [] {
            QByteArray gifScreen
                = encodeGif(photoPattern(40, 30)
                                .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
                                .convertToFormat(QImage::Format_RGB32));
            gifScreen[6] = gifScreen[7] = gifScreen[8] = gifScreen[9] = char(0xff);
            return gifScreen;
        }},
};

// A case is shown by its file's name.
void PrintTo(const HostileFile &file, std::ostream *out)
{
    *out << file.read.name;
}

class HostilePicture : public PictureMemoryTest, public ::testing::WithParamInterface<HostileFile> { };

TEST_P(HostilePicture, staysWithinTheBound)
{
    writeBytes(path(QString::fromUtf8(GetParam().read.name)), GetParam().bytes());
    expectWithinBound(GetParam().read);
}

// The case's file name, in the letters and digits a test's name may have.
std::string hostileFileName(const ::testing::TestParamInfo<HostileFile> &info)
{
    std::string name;
    for (const char *c = info.param.read.name; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    PngWebpAndHeif, HostilePicture, ::testing::ValuesIn(kHostilePngWebpAndHeif), hostileFileName);

// Below the rows it holds, the PNG is cut short: a region there is refused
// as such, without decoding more than the file has.
TEST_F(PictureMemoryTest, pngBelowTheRowsItHoldsIsCutShort)
{
    const QString bomb = path(u"PNG claiming 30000 x 30000, 700 rows of zeros.png"_qs);
    writeBytes(bomb, pngBomb(30000, 30000, 700, false));
    try {
        ReadPicture(bomb, {QRect(29000, 29000, 100, 100), {}}, Qt::white);
        ADD_FAILURE() << "read";
    } catch (const PictureError &error) {
        EXPECT_NE(std::string(error.what()).find("cut short"), std::string::npos) << error.what();
    }
}

// Past Qt's own allocation limit of 128 MB the photo still shows: a
// 100-megapixel JPEG, and a 100-megapixel BMP (which has no partial read in
// Qt), on a canvas of 8192 x 4097.
TEST_F(PictureMemoryTest, hundredMegapixelPhotosShowOnALargeCanvas)
{
    const QSize canvas(8192, 4097);
    const QString jpegName = u"100 MP.jpg"_qs;
    // Encoded as far as the canvas reaches, with a header for all of it.
    writeBytes(path(jpegName), withJpegSize(encodeLargeJpeg(8200, 4192), 8200, 12200));
    expectWithinBound({"100 MP.jpg", canvas, true, ""}, [&](const QImage &got) -> std::string {
        if (got.size() != canvas)
            return "wrong size";
        // Compared with Qt's reader clipped to two corners of it.
        for (const QRect corner : {QRect(0, 0, 300, 200), QRect(7800, 3900, 392, 197)}) {
            QImageReader reader(path(jpegName));
            reader.setClipRect(corner);
            if (got.copy(corner) != reader.read().convertToFormat(QImage::Format_RGB32))
                return "pixels differ";
        }
        return "shown";
    });

    // 10000 x 10000 at 24 bits, zero but for two rows of the region.
    const QString bmpName = u"100 MP.bmp"_qs;
    {
        QByteArray head = bmpHeaderClaiming(10000, 10000).left(54);
        QFile file(path(bmpName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(head);
        const qint64 rowBytes = 30000;
        for (const int y : {0, 4096}) {
            QByteArray row(rowBytes, '\0');
            for (int x = 0; x < 10000; ++x) {
                row[3 * x] = char(x & 0xff);
                row[3 * x + 1] = char((x >> 8) & 0xff);
                row[3 * x + 2] = char(y ? 0x33 : 0x5a);
            }
            file.seek(54 + (9999 - y) * rowBytes);
            file.write(row);
        }
        ASSERT_TRUE(file.resize(54 + rowBytes * 10000));
    }
    expectWithinBound({"100 MP.bmp", canvas, true, ""}, [&](const QImage &got) -> std::string {
        if (got.size() != canvas)
            return "wrong size";
        for (const int x : {0, 1, 300, 8191})
            for (const int y : {0, 4096}) {
                if (got.pixel(x, y) != qRgb(y ? 0x33 : 0x5a, (x >> 8) & 0xff, x & 0xff))
                    return "pixel differs at " + std::to_string(x) + "," + std::to_string(y);
            }
        if (got.pixel(500, 2000) != qRgb(0, 0, 0))
            return "not black between";
        return "shown";
    });

    // And the canvas takes them at that size.
    for (const QString &name : {jpegName, bmpName}) {
        SCOPED_TRACE(name.toStdString());
        const ChildOutcome outcome = runInChild([&]() -> std::string {
            ImageCanvas c;
            c.setSize(canvas.width(), canvas.height());
            c.setBackground(path(name));
            return c.backgroundPath() == path(name) && c.backgroundError().isEmpty() ? "shown" : "not shown";
        });
        EXPECT_EQ(outcome.said, "shown");
    }
}

} // namespace
