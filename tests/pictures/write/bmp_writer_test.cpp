#include "pictures/write/bmp_writer.h"
#include "support/test_files.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace koyomira;
using koyomira::test::FailingBuffer;

namespace {

QImage noise(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

QByteArray qtBmp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "bmp").write(image);
    return bytes;
}

QByteArray ourBmp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(WriteBmp24(buffer, image));
    return bytes;
}

TEST(WriteBmp24, sameBytesAsQtsBmpWriter)
{
    // Widths give every row padding (0 to 3 bytes); 1080 x 400 spans
    // several chunks with a short last one.
    const QSize sizes[] = {{1, 1}, {2, 3}, {3, 2}, {4, 5}, {5, 7}, {90, 130}, {1080, 400}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const QImage image = noise(size.width(), size.height(), quint32(size.width() * 7919 + size.height()));
        EXPECT_EQ(ourBmp(image), qtBmp(image));
    }
}

TEST(WriteBmp24, keepsResolutionAndTakesOtherFormats)
{
    QImage image = noise(33, 17, 5);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(5670);
    EXPECT_EQ(ourBmp(image), qtBmp(image));

    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(ourBmp(argb), qtBmp(image));
}

TEST(WriteBmp24, reportsDeviceThatTakesLess)
{
    const QImage image = noise(1080, 400, 11);
    const qint64 whole = qtBmp(image).size();
    for (qint64 capacity : {qint64(0), qint64(20), qint64(54), qint64(54 + 3240 * 100), whole - 1}) {
        SCOPED_TRACE(capacity);
        FailingBuffer device(capacity);
        device.open(QIODevice::WriteOnly);
        EXPECT_FALSE(WriteBmp24(device, image));
    }
    FailingBuffer roomy(whole);
    roomy.open(QIODevice::WriteOnly);
    EXPECT_TRUE(WriteBmp24(roomy, image));
}

} // namespace
