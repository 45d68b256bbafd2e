// The encoders of the pictures koyomira-render writes: rows packed into
// three bytes a pixel, PNG decoded back to the very pixels, JPEG byte for
// byte as Qt's writer makes it, and pictures sharing rows with another.

#include "pictures/core/picture_rows.h"
#include "pictures/write/jpeg_writer.h"
#include "pictures/write/picture_format.h"
#include "pictures/write/png_writer.h"
#include "support/qt_printers.h"
#include "support/test_files.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

using namespace koyomira;
using koyomira::test::FailingBuffer;

namespace {

// Noise over gradients and flat patches, so that every filter and every
// choice of Paeth's predictor has something to do.
QImage testPicture(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint32 r = random.generate();
            if ((x / 8 + y / 8) % 3 == 0)
                row[x] = 0xff000000u | (r & 0xffffffu);
            else if ((x / 8 + y / 8) % 3 == 1)
                row[x] = qRgb((x * 5 + y) & 0xff, (y * 3) & 0xff, (x * y) & 0xff);
            else
                row[x] = qRgb(200, 200, 200 + int(r % 3));
        }
    }
    return image;
}

RowPictureInfo infoOf(const QImage &image)
{
    return {image.width(), image.height(), image.dotsPerMeterX(), image.dotsPerMeterY()};
}

Rgb32Rows rowsOf(const QImage &image)
{
    return [&image](int y) { return image.constScanLine(y); };
}

template <typename Write> QByteArray written(Write write)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(write(buffer));
    return bytes;
}

QByteArray qtJpeg(const QImage &image)
{
    return written([&](QIODevice &device) {
        QImageWriter writer(&device, "jpeg");
        writer.setQuality(kJpegQuality);
        return writer.write(image);
    });
}

QImage decoded(const QByteArray &bytes)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(bytes));
    return image.convertToFormat(QImage::Format_RGB32);
}

struct Chunk {
    QByteArray type;
    QByteArray data;
    bool crcRight = false;
};

// The chunks of a PNG after its signature; empty if the signature is wrong.
std::vector<Chunk> chunksOf(const QByteArray &png)
{
    std::vector<Chunk> chunks;
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return chunks;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const auto length = qFromBigEndian<quint32>(png.constData() + at);
        if (at + 12 + qsizetype(length) > png.size())
            break;
        Chunk chunk{png.mid(at + 4, 4), png.mid(at + 8, length), false};
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(png.constData() + at + 4), 4 + length);
        chunk.crcRight = quint32(crc) == qFromBigEndian<quint32>(png.constData() + at + 8 + length);
        chunks.push_back(chunk);
        at += 12 + length;
    }
    return chunks;
}

TEST(PackRgb32Row, vectorPathGivesThePlainBytesAtEveryWidthAndAlignment)
{
    const QImage source = testPicture(80, 1, 3);
    for (const PackedOrder order : {PackedOrder::Bgr, PackedOrder::Rgb}) {
        for (int width = 0; width <= 70; ++width) {
            for (int offset = 0; offset < 4; ++offset) {
                SCOPED_TRACE(std::to_string(width) + " pixels at +" + std::to_string(offset));
                const uchar *in = source.constScanLine(0) + 4 * offset;
                // A byte past the row on either side shows a write beyond it.
                std::vector<uchar> plain(size_t(3 * width + 2), 0xAB);
                std::vector<uchar> fast(size_t(3 * width + 2 + offset), 0xAB);
                PackRgb32RowPlain(in, plain.data() + 1, width, order);
                PackRgb32Row(in, fast.data() + 1 + offset, width, order);
                EXPECT_EQ(std::vector<uchar>(fast.begin() + offset, fast.end()), plain);
            }
        }
    }
    const uchar pixel[4] = {0x10, 0x20, 0x30, 0xff}; // blue, green, red, alpha
    uchar out[3];
    PackRgb32Row(pixel, out, 1, PackedOrder::Bgr);
    EXPECT_EQ((std::vector<uchar>(out, out + 3)), (std::vector<uchar>{0x10, 0x20, 0x30}));
    PackRgb32Row(pixel, out, 1, PackedOrder::Rgb);
    EXPECT_EQ((std::vector<uchar>(out, out + 3)), (std::vector<uchar>{0x30, 0x20, 0x10}));
}

// The pixels are those of Qt's own PNG writer's file of the picture, in
// every layout: pieces of one row or a few, and chunks of a few bytes.
TEST(WritePng, decodesToThePixelsOfQtsOwnPngAtEveryLayout)
{
    const PngLayout layouts[] = {kPngLayout, {64, 1}, {1000, 7}};
    // Widths below, at and past the sixteen bytes done at once, and an odd
    // tail; a tall one spans many IDAT chunks.
    const QSize sizes[] = {{1, 1}, {2, 3}, {5, 4}, {6, 2}, {11, 9}, {17, 5}, {33, 40}, {700, 300}};
    for (const PngLayout &layout : layouts) {
        for (const QSize size : sizes) {
            SCOPED_TRACE("chunks of " + std::to_string(layout.chunkBytes) + ", pieces of "
                + std::to_string(layout.pieceRows) + ", " + std::to_string(size.width()) + "x"
                + std::to_string(size.height()));
            const QImage image = testPicture(size.width(), size.height(), quint32(size.width() * 31 + 7));
            const QByteArray png = written([&](QIODevice &device) {
                return WritePng(device, infoOf(image), rowsOf(image), nullptr, {}, layout);
            });
            const QByteArray qt
                = written([&](QIODevice &device) { return QImageWriter(&device, "png").write(image); });
            EXPECT_EQ(decoded(png), decoded(qt));
            EXPECT_EQ(decoded(png), image);
        }
    }
}

TEST(WritePng, chunksAreInOrderWithRightChecksumsAndTheResolution)
{
    QImage image = testPicture(700, 300, 9);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(5670);
    const QByteArray png
        = written([&](QIODevice &device) { return EncodePicture(device, image, PictureFormat::Png); });
    const std::vector<Chunk> chunks = chunksOf(png);
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.front().data.toHex(), QByteArray("000002bc0000012c0802000000"))
        << "700 x 300, 8-bit RGB, no interlace";
    EXPECT_EQ(chunks[1].type, "pHYs");
    EXPECT_EQ(chunks[1].data.toHex(), QByteArray("00000b130000162601"));
    for (size_t i = 2; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].type, "IDAT");
        EXPECT_LE(chunks[i].data.size(), kPngLayout.chunkBytes);
    }
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.isEmpty());
    for (const Chunk &chunk : chunks)
        EXPECT_TRUE(chunk.crcRight) << chunk.type.toStdString();
    qsizetype length = 8;
    for (const Chunk &chunk : chunks)
        length += 12 + chunk.data.size();
    EXPECT_EQ(length, png.size()) << "nothing after IEND";
    QImage back;
    ASSERT_TRUE(back.loadFromData(png));
    EXPECT_EQ(back.dotsPerMeterX(), 2835);
    EXPECT_EQ(back.dotsPerMeterY(), 5670);
}

TEST(WriteJpeg, sameBytesAsQtsJpegWriter)
{
    // Sizes that fill no whole block, and resolutions Qt writes in dots per
    // inch (96, 72, 300 dpi) or per centimetre (50).
    const struct {
        QSize size;
        int dotsPerMeter;
    } cases[] = {
        {{1, 1}, 3780},
        {{7, 5}, 3780},
        {{16, 16}, 2835},
        {{17, 33}, 11811},
        {{90, 130}, 5000},
        {{300, 200}, 3780},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) + " at "
            + std::to_string(c.dotsPerMeter));
        QImage image = testPicture(c.size.width(), c.size.height(), quint32(c.dotsPerMeter));
        image.setDotsPerMeterX(c.dotsPerMeter);
        image.setDotsPerMeterY(c.dotsPerMeter);
        const QByteArray ours
            = written([&](QIODevice &device) { return EncodePicture(device, image, PictureFormat::Jpeg); });
        EXPECT_EQ(ours, qtJpeg(image));
    }
}

TEST(PictureEncoders, reportDeviceThatTakesLess)
{
    const QImage image = testPicture(300, 200, 4);
    for (const PictureFormat format : {PictureFormat::Bmp, PictureFormat::Png, PictureFormat::Jpeg}) {
        const qint64 whole
            = written([&](QIODevice &device) { return EncodePicture(device, image, format); }).size();
        for (const qint64 capacity : {qint64(0), qint64(10), whole / 2, whole - 1}) {
            SCOPED_TRACE(std::to_string(int(format)) + " into " + std::to_string(capacity) + " bytes");
            FailingBuffer device(capacity);
            device.open(QIODevice::WriteOnly);
            QString error;
            EXPECT_FALSE(EncodePicture(device, image, format, &error));
            EXPECT_FALSE(error.isEmpty());
        }
        FailingBuffer roomy(whole);
        roomy.open(QIODevice::WriteOnly);
        EXPECT_TRUE(EncodePicture(roomy, image, format));
    }
}

TEST(PictureRows, sharesTheRowsThatAreTheSameAndKeepsTheOthers)
{
    const QImage base = testPicture(40, 30, 1);
    QImage changed = base.copy();
    for (const int y : {0, 3, 4, 29})
        changed.setPixel(y % 40, y, qRgb(1, 2, 3));
    changed.setDotsPerMeterX(2835);

    const PictureRows rows = PictureRows::sharing(base, changed);
    EXPECT_EQ(rows.ownBytes(), 4 * 40 * 4) << "four rows of their own";
    EXPECT_EQ(rows.info().dotsPerMeterX, 2835) << "the picture's own resolution";
    for (int y = 0; y < 30; ++y) {
        EXPECT_EQ(std::memcmp(rows.row(y), changed.constScanLine(y), 40 * 4), 0) << y;
        EXPECT_EQ(rows.row(y) == base.constScanLine(y), y != 0 && y != 3 && y != 4 && y != 29) << y;
    }

    // Rows outside the ones compared are taken for the same.
    const PictureRows within = PictureRows::sharing(base, changed, 2, 10);
    EXPECT_EQ(within.ownBytes(), 2 * 40 * 4) << "rows 3 and 4";
    EXPECT_EQ(within.row(0), base.constScanLine(0));
    EXPECT_EQ(within.row(29), base.constScanLine(29));

    // The same picture shares every row; one of another size none.
    EXPECT_EQ(PictureRows::sharing(base, base.copy()).ownBytes(), 0);
    const QImage other = testPicture(40, 31, 2);
    const PictureRows whole = PictureRows::sharing(base, other);
    EXPECT_EQ(whole.ownBytes(), 40 * 31 * 4);
    EXPECT_EQ(std::memcmp(whole.row(30), other.constScanLine(30), 40 * 4), 0);

    // Each encoder writes the shared picture as it writes the whole one.
    for (const PictureFormat format : {PictureFormat::Bmp, PictureFormat::Png, PictureFormat::Jpeg}) {
        EXPECT_EQ(written([&](QIODevice &device) { return EncodePicture(device, rows, format); }),
            written([&](QIODevice &device) { return EncodePicture(device, changed, format); }))
            << int(format);
    }
}

TEST(PngPieces, aPieceStaysWhereItWasHandedOutWhileLaterOnesAreMadeAndAFailedOneIsMadeAgain)
{
    // Other pictures read a piece without the lock, so making later pieces
    // must not move it.
    PngPieces pieces;
    int made = 0;
    auto piece = [&made](char fill) {
        return [&made, fill](int) -> std::optional<PngPieces::Piece> {
            ++made;
            PngPieces::Piece result;
            result.deflated = QByteArray(64, fill);
            result.length = 64;
            return result;
        };
    };
    const PngPieces::Piece *first = pieces.get(0, piece('a'));
    ASSERT_NE(first, nullptr);
    for (int index = 1; index < 300; ++index)
        ASSERT_NE(pieces.get(index, piece('b')), nullptr);
    EXPECT_EQ(pieces.get(0, piece('c')), first) << "made once, and still where it was";
    EXPECT_EQ(first->deflated, QByteArray(64, 'a'));
    EXPECT_EQ(made, 300);

    EXPECT_EQ(pieces.get(400, [](int) { return std::optional<PngPieces::Piece>(); }), nullptr);
    const PngPieces::Piece *again = pieces.get(400, piece('d'));
    ASSERT_NE(again, nullptr) << "a piece that failed is made by the next picture";
    EXPECT_EQ(again->deflated, QByteArray(64, 'd'));
}

// A picture that finds its piece being made makes the next ones it shares
// that nobody has started, and takes the one it waited for when it is done.
TEST(PngPieces, aWaitingPictureMakesTheNextPiecesNobodyStarted)
{
    PngPieces pieces;
    std::mutex mutex;
    std::condition_variable changed;
    bool firstStarted = false;
    bool letFirstFinish = false;
    auto pieceOf = [](char fill) {
        PngPieces::Piece piece;
        piece.deflated = QByteArray(8, fill);
        return piece;
    };
    std::thread first([&] {
        pieces.get(0, [&](int index) -> std::optional<PngPieces::Piece> {
            EXPECT_EQ(index, 0);
            std::unique_lock lock(mutex);
            firstStarted = true;
            changed.notify_all();
            changed.wait(lock, [&] { return letFirstFinish; });
            return pieceOf('a');
        });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return firstStarted; });
    }
    std::vector<int> madeBySecond;
    const PngPieces::Piece *got = pieces.get(
        0,
        [&](int index) -> std::optional<PngPieces::Piece> {
            madeBySecond.push_back(index);
            if (index == 4) { // the last one it can make: now the first may finish
                const std::lock_guard lock(mutex);
                letFirstFinish = true;
                changed.notify_all();
            }
            return pieceOf('b');
        },
        [](int index) { return index != 2; }, 5);
    first.join();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->deflated, QByteArray(8, 'a')) << "the piece it waited for";
    EXPECT_EQ(madeBySecond, (std::vector<int>{1, 3, 4})) << "all but the one it does not share";
    EXPECT_EQ(
        pieces.get(3, [](int) { return std::optional<PngPieces::Piece>(); })->deflated, QByteArray(8, 'b'));
}

} // namespace
