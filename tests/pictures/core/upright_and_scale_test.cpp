// Pictures read upright, and read reduced: every Exif orientation against
// Qt's reader turning the picture itself, at several regions and scales;
// JPEG's reduced reads give the pixels of a whole reduced decode at every
// region and the content of the full picture, at the smallest scale that
// gives the size asked for.

#include "picture_fixtures.h"
#include "pictures/read/picture_reader.h"
#include "reading_fixture.h"
#include "support/test_pictures.h"

#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace koyomira;
using namespace koyomira::test;

namespace {

std::string sizeText(QSize s)
{
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

std::string rectText(const QRect &r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + sizeText(r.size());
}

// Smooth colours with a few sharp edges, so that a reduced picture can be
// told from a shifted or mirrored one.
QImage smoothPattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double v = double(y) / height;
            int r = int(255 * u);
            int g = int(128 + 100 * std::sin(6.0 * v + 2.0 * u));
            int b = int(255 * v);
            if ((x / 40 + y / 30) % 5 == 0)
                r = 255 - r, g = 30;
            image.setPixel(x, y, qRgb(r, g, b));
        }
    return image;
}

// The mean difference of two pictures of one size, in levels of 255.
double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// The stored picture turned upright by Qt's own turns and mirrors.
QImage turned(const QImage &stored, int orientation)
{
    QTransform quarter;
    quarter.rotate(90);
    switch (orientation) {
    case 2:
        return stored.mirrored(true, false);
    case 3:
        return stored.mirrored(true, true);
    case 4:
        return stored.mirrored(false, true);
    case 5:
        return stored.transformed(quarter).mirrored(true, false);
    case 6:
        return stored.transformed(quarter);
    case 7:
        return stored.transformed(quarter).mirrored(false, true);
    case 8:
        return stored.transformed(quarter).mirrored(true, true);
    default:
        return stored;
    }
}

// Equal pictures, or where they first differ.
::testing::AssertionResult same(const QImage &got, const QImage &expected)
{
    if (got.size() != expected.size())
        return ::testing::AssertionFailure()
            << "size " << sizeText(got.size()) << ", not " << sizeText(expected.size());
    int differing = 0;
    QPoint first;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != expected.pixel(x, y) && !differing++)
                first = QPoint(x, y);
    if (!differing)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << differing << " pixels differ, the first at " << first.x() << "," << first.y();
}

class UprightTest : public test::PictureReadingTest { };

// Each orientation, at full resolution and reduced, at regions of the
// upright picture, against Qt's reader turning the whole picture upright.
TEST_F(UprightTest, everyExifOrientationReadsAsQtTurnsIt)
{
    const QSize stored(203, 131); // odd sizes: a mapping off by one shows
    const QImage image = photoPattern(stored.width(), stored.height(), 7);
    const QString plain = path(u"plain.jpg"_qs);
    writeBytes(plain, encodeJpeg(image, {.hSampling = 2, .vSampling = 1}));

    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const QString name = path(QStringLiteral("o%1.jpg").arg(orientation));
        writeBytes(name, encodeJpeg(image, {.hSampling = 2, .vSampling = 1, .exifOrientation = orientation}));

        QImageReader reader(name);
        reader.setAutoTransform(true);
        const QImage upright = reader.read().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(upright.isNull());
        const QSize size = orientation >= 5 ? stored.transposed() : stored;
        ASSERT_EQ(upright.size(), size) << "Qt does not turn it";
        EXPECT_EQ(ProbePicture(name).size, size);

        const QRect regions[] = {
            {}, QRect(QPoint(0, 0), size), QRect(0, 0, 17, 9),
            QRect(size.width() - 40, size.height() - 33, 40, 33), QRect(37, 21, 90, 61),
            QRect(5, 100, 300, 1), // past the right edge
        };
        for (const QRect &region : regions) {
            SCOPED_TRACE("region " + rectText(region));
            PictureInfo info;
            const QImage got = read(name, {region, {}}, &info);
            const QRect cut
                = region.isEmpty() ? QRect(QPoint(0, 0), size) : region & QRect(QPoint(0, 0), size);
            EXPECT_EQ(info.size, size);
            EXPECT_EQ(info.scaledSize, size);
            EXPECT_EQ(info.scaledRegion, cut);
            EXPECT_TRUE(same(got, upright.copy(cut)));
        }

        // Reduced: the plain file's reduced read, turned as the full one
        // turns into Qt's upright picture.
        ASSERT_TRUE(same(turned(read(plain, {}), orientation), upright));
        for (const QSize atLeast : {QSize(30, 30), QSize(60, 90)}) {
            SCOPED_TRACE("at least " + sizeText(atLeast));
            const QImage reduced = read(plain, {{}, orientation >= 5 ? atLeast.transposed() : atLeast});
            ASSERT_LT(reduced.width(), stored.width());
            const QImage expected = turned(reduced, orientation);
            PictureInfo info;
            EXPECT_TRUE(same(read(name, {{}, atLeast}, &info), expected));
            EXPECT_EQ(info.scaledSize, expected.size());
            EXPECT_EQ(info.scaledRegion, QRect(QPoint(0, 0), expected.size()));

            // A region of it, asked for at that scale (m / 8), is that part
            // of the whole reduced picture.
            int m = 1;
            while ((size.width() * m + 7) / 8 < expected.width())
                ++m;
            const QRect region(size.width() / 3, size.height() / 4, size.width() / 2, size.height() / 2);
            const QImage part = read(name, {region, region.size() * m / 8}, &info);
            EXPECT_EQ(info.scaledSize, expected.size());
            EXPECT_EQ(part.size(), info.scaledRegion.size());
            EXPECT_TRUE(same(part, expected.copy(info.scaledRegion))) << rectText(info.scaledRegion);
        }
    }
}

// HEIF pictures, HEVC and AV1, with and without alpha, turned and mirrored
// by their own boxes: the picture encoded, turned as Qt turns a JPEG, close
// to what was encoded (Qt reads no HEIF to compare with).
TEST_F(UprightTest, heifPicturesReadUprightAndCloseToTheirPicture)
{
    const QImage image = smoothPattern(96, 64).convertToFormat(QImage::Format_ARGB32);
    QImage translucent = image;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            translucent.setPixel(x, y, (image.pixel(x, y) & 0xffffff) | QRgb(x < 48 ? 255 : 0) << 24);
    QImage overMatte(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            overMatte.setPixel(x, y, x < 48 ? image.pixel(x, y) : qRgb(255, 255, 255));
    struct Case {
        const char *name;
        HeifOptions options;
    };
    const Case cases[] = {
        {"HEIC", {}},
        {"HEIC with alpha", {.alpha = true}},
        {"AVIF", {.av1 = true}},
        {"AVIF with alpha", {.av1 = true, .alpha = true}},
        {"HEIC turned 2", {.orientation = 2}},
        {"HEIC turned 3", {.orientation = 3}},
        {"HEIC turned 4", {.orientation = 4}},
        {"HEIC turned 5", {.orientation = 5}},
        {"HEIC turned 6", {.orientation = 6}},
        {"HEIC turned 7", {.orientation = 7}},
        {"AVIF turned 8", {.av1 = true, .orientation = 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = path(QString::fromLatin1(c.name) + u".heic");
        writeBytes(name, encodeHeif(c.options.alpha ? translucent : image, c.options));
        const QImage expected
            = turned((c.options.alpha ? overMatte : image).convertToFormat(QImage::Format_RGB32),
                c.options.orientation);
        EXPECT_EQ(ProbePicture(name).size, expected.size());
        PictureInfo info;
        const QImage got = read(name, {}, &info);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(info.size, expected.size());
        EXPECT_LT(meanDifference(got, expected), 3.0);
        const QRect region(5, 7, 40, 30);
        EXPECT_TRUE(same(read(name, {region, {}}), got.copy(region)));
    }
}

// Reduced reads of JPEGs of every layout: a region is the same part of the
// whole picture at that scale, and the whole is the picture reduced.
TEST_F(UprightTest, reducedJpegRegionsArePartsOfTheWholeReducedPicture)
{
    const QSize full(509, 387);
    const QImage image = smoothPattern(full.width(), full.height());
    struct Case {
        const char *name;
        JpegOptions options;
    };
    const Case cases[] = {
        {"4:2:0", {}},
        {"4:4:4", {.hSampling = 1, .vSampling = 1}},
        {"4:2:2", {.hSampling = 2, .vSampling = 1}},
        {"4:1:1", {.hSampling = 4, .vSampling = 1}},
        {"greyscale", {.colours = JpegColours::Grey}},
        {"CMYK", {.colours = JpegColours::Cmyk}},
        {"progressive", {.progressive = true}},
        {"restart every row", {.restartRows = 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = path(QString::fromLatin1(c.name) + u".jpg");
        writeBytes(name, encodeJpeg(image, c.options));
        const QImage fullPicture = read(name, {});
        for (int m = 1; m <= 8; ++m) {
            SCOPED_TRACE("scale " + std::to_string(m) + "/8");
            const QSize scaled((full.width() * m + 7) / 8, (full.height() * m + 7) / 8);
            PictureInfo info;
            const QImage whole = read(name, {{}, scaled}, &info);
            ASSERT_EQ(whole.size(), scaled);
            EXPECT_EQ(info.scaledSize, scaled);
            const QImage smoothed
                = fullPicture.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // The DCT's reduction is close to Qt's smooth scaling: about 2
            // levels at most scales, up to 10 at 1/8 of 4:1:1 colours; one
            // shifted or turned shows far more.
            EXPECT_LT(meanDifference(whole, smoothed), 10.0);

            for (const QRect region : {QRect(0, 0, 100, 80), QRect(203, 117, 150, 170),
                     QRect(400, 300, 109, 87), QRect(1, 250, 508, 3)}) {
                SCOPED_TRACE(rectText(region));
                const QImage atScale
                    = read(name, {region, (region.size() * m / 8).expandedTo({1, 1})}, &info);
                EXPECT_EQ(info.scaledSize, scaled);
                // It covers the region, and less than a pixel more each side.
                const QRect r = info.scaledRegion;
                EXPECT_TRUE(r.left() * 8 <= region.left() * m && (r.left() + 1) * 8 > region.left() * m
                    && r.top() * 8 <= region.top() * m && (r.top() + 1) * 8 > region.top() * m)
                    << rectText(r);
                EXPECT_TRUE((r.right() + 1) * 8 >= (region.right() + 1) * m
                    && r.right() * 8 < (region.right() + 1) * m
                    && (r.bottom() + 1) * 8 >= (region.bottom() + 1) * m
                    && r.bottom() * 8 < (region.bottom() + 1) * m)
                    << rectText(r);
                EXPECT_TRUE(same(atScale, whole.copy(info.scaledRegion))) << rectText(info.scaledRegion);
            }
        }
    }
}

// WebP reduced by libwebp's own scaling, at the same scales as JPEG.
TEST_F(UprightTest, reducedWebpIsThePictureReduced)
{
    const QImage image = smoothPattern(509, 387);
    for (const bool lossless : {false, true}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        const QString name = path(lossless ? u"lossless.webp"_qs : u"lossy.webp"_qs);
        writeBytes(name, encodeWebp(image, {.lossless = lossless}));
        const QImage full = read(name, {});
        for (const QSize atLeast : {QSize(60, 40), QSize(200, 50), QSize(400, 387)}) {
            PictureInfo info;
            const QImage got = read(name, {{}, atLeast}, &info);
            int m = 1;
            while ((509 * m + 7) / 8 < atLeast.width() || (387 * m + 7) / 8 < atLeast.height())
                ++m;
            EXPECT_EQ(got.size(), QSize((509 * m + 7) / 8, (387 * m + 7) / 8)) << sizeText(atLeast);
            EXPECT_EQ(info.scaledSize, got.size());
            EXPECT_LT(
                meanDifference(got, full.scaled(got.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                4.0);
            const QRect region(100, 50, 300, 200);
            const QImage part = read(name, {region, atLeast / 2}, &info);
            EXPECT_EQ(part.size(), info.scaledRegion.size());
            EXPECT_LT(
                meanDifference(part,
                    full.copy(region).scaled(part.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                4.0);
        }
    }
}

// Every f x f pixels from the top-left corner as one, their rounded mean
// (fewer at the edges): what a box reduction by f must give.
QImage boxReduced(const QImage &full, int f)
{
    QImage out((full.width() + f - 1) / f, (full.height() + f - 1) / f, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            double sum[3] = {};
            int count = 0;
            for (int j = y * f; j < std::min(full.height(), y * f + f); ++j)
                for (int i = x * f; i < std::min(full.width(), x * f + f); ++i, ++count) {
                    const QRgb p = full.pixel(i, j);
                    sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
                }
            out.setPixel(x, y,
                qRgb(int(std::lround(sum[0] / count)), int(std::lround(sum[1] / count)),
                    int(std::lround(sum[2] / count))));
        }
    return out;
}

// PNG, BMP and GIF, whose codecs cannot scale, are reduced by whole boxes:
// the largest factor up to 8 that still gives the size asked for, the exact
// box means of the full picture (over the matte where transparent), and a
// region the same part of the whole reduced picture.
TEST_F(UprightTest, pngBmpAndGifAreReducedByWholeBoxes)
{
    const QSize size(509, 387);
    QImage translucent = smoothPattern(size.width(), size.height()).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            translucent.setPixel(x, y, (translucent.pixel(x, y) & 0xffffff) | QRgb((x * 3 + y) & 0xff) << 24);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    QImage few(size, QImage::Format_RGB32); // few enough colours for a GIF
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            few.setPixel(x, y, qRgb((x / 5 % 8) * 32, (y / 7 % 8) * 32, ((x + y) / 50 % 2) * 255));
    const Case cases[] = {
        {"rgb.png", encodePng(size.width(), size.height(), {})},
        {"rgba16.png", encodePng(size.width(), size.height(), {.colours = PngColours::Rgba, .depth = 16})},
        {"interlaced.png",
            encodePng(size.width(), size.height(), {.colours = PngColours::Palette, .interlaced = true})},
        {"alpha.png",
            [&] {
                const QString name = path(u"alpha-source.png"_qs);
                translucent.save(name);
                QFile f(name);
                f.open(QIODevice::ReadOnly);
                return f.readAll();
            }()},
        {"24.bmp", encodeBmp(size.width(), size.height(), {})},
        {"4.bmp", encodeBmp(size.width(), size.height(), {.bits = 4})},
        {"rle8.bmp", encodeBmp(size.width(), size.height(), {.bits = 8, .data = BmpData::Rle})},
        {"frame.gif",
            encodeGif(few,
                {.screen = QSize(size.width() + 20, size.height()),
                    .offset = QPoint(9, 4),
                    .transparentIndex = 3})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = path(QString::fromLatin1(c.name));
        writeBytes(name, c.bytes);
        PictureInfo info;
        const QImage full = read(name, {}, &info);
        const QSize fullSize = info.size;
        ASSERT_FALSE(full.isNull());
        struct Ask {
            QSize atLeast;
            int factor;
        };
        const int w = fullSize.width(), h = fullSize.height();
        const Ask asks[] = {
            {{(w + 7) / 8, (h + 7) / 8}, 8},
            {{(w + 7) / 8 + 1, 1}, 7},
            {{100, 100}, 3},
            {{1, (h + 1) / 2}, 2},
            {{1, (h + 1) / 2 + 1}, 1},
        };
        for (const Ask &a : asks) {
            SCOPED_TRACE("at least " + sizeText(a.atLeast));
            const QImage reduced = read(name, {{}, a.atLeast}, &info);
            const QImage expected = a.factor == 1 ? full : boxReduced(full, a.factor);
            EXPECT_TRUE(same(reduced, expected));
            EXPECT_EQ(info.scaledSize, expected.size());
            EXPECT_EQ(info.scaledRegion, QRect(QPoint(0, 0), expected.size()));
            const QRect region(w / 3 + 1, h / 4 + 2, w / 2, h / 2);
            const QImage part = read(name, {region, region.size() / a.factor}, &info);
            EXPECT_EQ(info.scaledSize, expected.size());
            EXPECT_TRUE(
                info.scaledRegion.contains(QRect(region.topLeft() / a.factor, region.size() / a.factor)));
            EXPECT_TRUE(same(part, expected.copy(info.scaledRegion))) << rectText(info.scaledRegion);
        }
    }
}

// The scale chosen is the smallest whose region is still at least as large
// as asked, each way; a picture is never enlarged.
TEST_F(UprightTest, theSmallestScaleThatGivesTheSizeAskedForIsRead)
{
    const QString name = path(u"photo.jpg"_qs);
    writeBytes(name, encodeJpeg(smoothPattern(800, 600)));
    struct Case {
        QRect region;
        QSize atLeast;
        QSize got;
    };
    const Case cases[] = {
        {{}, {100, 75}, {100, 75}}, // 1/8
        {{}, {101, 75}, {200, 150}}, // 2/8
        {{}, {100, 76}, {200, 150}}, {{}, {700, 1}, {700, 525}}, // 7/8
        {{}, {799, 599}, {800, 600}}, {{}, {800, 600}, {800, 600}},
        {{}, {5000, 5000}, {800, 600}}, // never enlarged
        {{}, {0, 0}, {800, 600}}, // empty: full resolution
        {{0, 0, 400, 300}, {150, 100}, {150, 113}}, // 3/8 of the region
        {{100, 100, 80, 80}, {10, 10}, {11, 11}}, // 1/8, covering the region
        {{0, 0, 5000, 300}, {100, 300}, {800, 300}}, // cut to the picture
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rectText(c.region) + " at least " + sizeText(c.atLeast));
        PictureInfo info;
        EXPECT_EQ(read(name, {c.region, c.atLeast}, &info).size(), c.got);
        EXPECT_EQ(info.size, QSize(800, 600));
    }
    EXPECT_THROW(ReadPicture(name, {QRect(900, 0, 10, 10), {}}, Qt::white), PictureError);
}

} // namespace
