// HEIC pictures, decoded here from their HEVC pictures: the colours libheif
// gives for every matrix, range, chroma format and depth (within a level),
// single pictures and grids, turned and mirrored as libheif turns them; a
// region and a reduced picture are parts of the whole.

#include "picture_fixtures.h"
#include "pictures/read/picture_reader.h"
#include "reading_fixture.h"
#include "support/test_pictures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace koyomira;
using namespace koyomira::test;

namespace {

// libheif's own decoding of the file, to 8-bit RGB, turned as it turns it.
QImage libheifPicture(const QString &file)
{
    std::unique_ptr<heif_context, void (*)(heif_context *)> context(heif_context_alloc(), heif_context_free);
    if (heif_context_read_from_file(context.get(), QFile::encodeName(file).constData(), nullptr).code)
        return {};
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &handle).code)
        return {};
    heif_decoding_options *options = heif_decoding_options_alloc();
    options->convert_hdr_to_8bit = 1;
    heif_image *image = nullptr;
    const heif_error error
        = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options);
    heif_decoding_options_free(options);
    heif_image_handle_release(handle);
    if (error.code)
        return {};
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    QImage out(heif_image_get_width(image, heif_channel_interleaved),
        heif_image_get_height(image, heif_channel_interleaved), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const uint8_t *p = plane + qint64(y) * stride + 3 * x;
            out.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    heif_image_release(image);
    return out;
}

struct Difference {
    int most = 0;
    qint64 differing = 0; // channel values
    qint64 values = 0;
};

Difference difference(const QImage &a, const QImage &b)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int v : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                d.most = std::max(d.most, std::abs(v));
                d.differing += v != 0;
                ++d.values;
            }
        }
    return d;
}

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

class HeifPicturesTest : public test::PictureReadingTest { };

// Every kind of picture libheif's encoder writes, and grids: the size
// libheif decodes, and its colours within a level, rarely off by one at
// all (libheif rounds floating point, this integer arithmetic).
TEST_F(HeifPicturesTest, coloursAreLibheifsWithinALevel)
{
    const QImage odd = photoPattern(203, 131, 3);
    std::vector<QImage> tiles;
    for (int i = 0; i < 3; ++i)
        tiles.push_back(photoPattern(64, 64, 10 + i));
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"4:2:0", encodeHeif(odd)},
        {"4:2:2", encodeHeif(odd, {.chroma = "422"})},
        {"4:4:4", encodeHeif(odd, {.chroma = "444"})},
        {"BT.709, limited range", encodeHeif(odd, {.matrix = 1, .fullRange = false})},
        {"BT.601, limited range", encodeHeif(odd, {.matrix = 6, .fullRange = false})},
        {"BT.2020", encodeHeif(odd, {.matrix = 9})},
        {"chromaticity-derived, P3", encodeHeif(odd, {.matrix = 12, .primaries = 12})},
        {"GBR", encodeHeif(odd, {.chroma = "444", .matrix = 0})},
        {"10 bits", encodeHeif(odd, {.depth = 10})},
        {"10 bits, limited range", encodeHeif(odd, {.depth = 10, .matrix = 1, .fullRange = false})},
        {"turned 6", encodeHeif(odd, {.orientation = 6})},
        {"mirrored 2", encodeHeif(odd, {.orientation = 2})},
        {"mirrored 4", encodeHeif(odd, {.orientation = 4})},
        {"transposed 5", encodeHeif(odd, {.orientation = 5})},
        {"grid", encodeHeifGrid(tiles, {.columns = 3, .rows = 2, .size = {150, 100}})},
        {"grid turned, its own colours limited",
            encodeHeifGrid(tiles,
                {.columns = 3,
                    .rows = 2,
                    .size = {150, 100},
                    .quarters = 3,
                    .matrix = 1,
                    .fullRange = false})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = path(QString::fromLatin1(c.name) + u".heic");
        writeBytes(name, c.bytes);
        const QImage expected = libheifPicture(name);
        ASSERT_FALSE(expected.isNull());
        PictureInfo info;
        const QImage got = read(name, {}, &info);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(ProbePicture(name).size, expected.size());
        const Difference d = difference(got, expected);
        EXPECT_LE(d.most, 1);
        EXPECT_LT(d.differing * 1000, d.values) << d.differing << " of " << d.values;
    }
}

// A grid read in parts (across its tiles' edges) and reduced by boxes:
// every part is that part of the whole picture, the reduced picture is the
// boxes of the stored picture turned upright, and a part of it that part.
TEST_F(HeifPicturesTest, regionsAndReducedPicturesArePartsOfTheWhole)
{
    std::vector<QImage> tiles;
    for (int i = 0; i < 4; ++i)
        tiles.push_back(photoPattern(64, 64, 30 + i));
    const QString plain = path(u"plain.heic"_qs);
    const QString turned = path(u"turned.heic"_qs);
    writeBytes(plain, encodeHeifGrid(tiles, {.columns = 4, .rows = 3, .size = {250, 180}}));
    writeBytes(turned, encodeHeifGrid(tiles, {.columns = 4, .rows = 3, .size = {250, 180}, .quarters = 3}));
    const QImage stored = read(plain, {});
    ASSERT_EQ(stored.size(), QSize(250, 180));
    QTransform quarter;
    quarter.rotate(90);
    auto upright
        = [&](const QImage &image) { return image.transformed(quarter); }; // irot 3: a quarter clockwise
    const QImage whole = read(turned, {});
    ASSERT_EQ(whole, upright(stored));

    for (const QRect region :
        {QRect(0, 0, 180, 250), QRect(63, 60, 10, 9), QRect(1, 127, 178, 2), QRect(100, 0, 80, 250)}) {
        PictureInfo info;
        EXPECT_EQ(read(turned, {region, {}}, &info), whole.copy(region));
        EXPECT_EQ(info.scaledRegion, region);
    }
    struct Ask {
        QSize atLeast;
        int factor;
    };
    for (const Ask a : {Ask{{23, 32}, 8}, Ask{{60, 60}, 3}, Ask{{90, 125}, 2}, Ask{{91, 1}, 1}}) {
        SCOPED_TRACE("factor " + std::to_string(a.factor));
        PictureInfo info;
        const QImage reduced = read(turned, {{}, a.atLeast}, &info);
        const QImage expected = a.factor == 1 ? whole : upright(boxReduced(stored, a.factor));
        EXPECT_EQ(reduced, expected);
        EXPECT_EQ(info.scaledSize, expected.size());
        const QRect region(40, 70, 100, 120);
        const QImage part = read(turned, {region, region.size() / a.factor}, &info);
        EXPECT_EQ(info.scaledSize, expected.size());
        EXPECT_EQ(part, expected.copy(info.scaledRegion));
    }
}

} // namespace
