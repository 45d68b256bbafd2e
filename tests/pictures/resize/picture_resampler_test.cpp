#include "pictures/resize/picture_resampler.h"

#include "picture_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace koyomira;

namespace {

QImage resized(const QImage &in, QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::magenta);
    ResamplePicture({&in, QPoint(0, 0), in.size()}, size, QRect(QPoint(0, 0), size), out, QPoint(0, 0));
    return out;
}

// A zone plate: rings whose frequency grows from nothing at the centre to
// half a cycle a pixel (the finest a picture holds) in the corners.
QImage zonePlate(int side)
{
    QImage plate(side, side, QImage::Format_RGB32);
    const double corner = std::sqrt(2.0) * side / 2;
    const double k = M_PI / (2 * corner);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double dx = x - side / 2.0 + 0.5;
            const double dy = y - side / 2.0 + 0.5;
            const int v = int(std::lround(127.5 + 127.5 * std::cos(k * (dx * dx + dy * dy))));
            plate.setPixel(x, y, qRgb(v, v, v));
        }
    }
    return plate;
}

double lightOf(int level)
{
    const double v = level / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double levelOf(double light)
{
    return 255 * (light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1 / 2.4) - 0.055);
}

// The mean and spread of the grey levels in a ring around the centre (as
// fractions of the half diagonal), and the level of their mean light.
struct RingLevels {
    double mean = 0;
    double spread = 0;
    double meanLight = 0;
};
RingLevels ringLevels(const QImage &image, double innerFraction, double outerFraction)
{
    const double corner = std::hypot(image.width(), image.height()) / 2;
    const double inner = innerFraction * corner;
    const double outer = outerFraction * corner;
    double sum = 0;
    double squares = 0;
    double light = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double r = std::hypot(x + 0.5 - image.width() / 2.0, y + 0.5 - image.height() / 2.0);
            if (r < inner || r >= outer)
                continue;
            const int v = qGreen(image.pixel(x, y));
            sum += v;
            light += lightOf(v);
            squares += double(v) * v;
            ++n;
        }
    }
    const double mean = sum / n;
    return {mean, std::sqrt(squares / n - mean * mean), levelOf(light / n)};
}

TEST(ResamplePicture, aPlainColourStaysExactlyThatColour)
{
    for (const QRgb colour : {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(1, 128, 254), qRgb(37, 200, 3)}) {
        QImage plain(37, 23, QImage::Format_RGB32);
        plain.fill(colour);
        for (const QSize size : {QSize(5, 3), QSize(36, 22), QSize(37, 23), QSize(80, 41), QSize(300, 7)}) {
            const QImage out = resized(plain, size);
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x)
                    ASSERT_EQ(out.pixel(x, y), colour)
                        << size.width() << "x" << size.height() << " at " << x << "," << y;
        }
    }
}

// Halving a pattern of single black and white pixels averages them as light
// adds up: half the light of white is level 188 in sRGB, not 128.
TEST(ResamplePicture, shrinksInLinearLight)
{
    QImage stripes(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            stripes.setPixel(x, y, (x % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage out = resized(stripes, {32, 32});
    for (int x = 4; x < 28; ++x)
        EXPECT_NEAR(qGreen(out.pixel(x, 16)), 188, 1) << x;
}

// Rings finer than the smaller picture holds must go to an even grey of
// their mean light, not come back as coarser rings (moiré); those it holds
// must stay.
TEST(ResamplePicture, aZonePlateShrinksWithoutMoire)
{
    const QImage plate = zonePlate(512);
    const QImage out = resized(plate, {150, 150});
    // Half a cycle a pixel of the result is reached 150 / 512 of the way
    // out; from about half way, the rings are finer than that.
    const RingLevels beyond = ringLevels(out, 0.5, 1.0);
    EXPECT_LT(beyond.spread, 2.0) << "rings folded back";
    EXPECT_NEAR(beyond.mean, ringLevels(plate, 0.5, 1.0).meanLight, 2.0);
    const RingLevels held = ringLevels(out, 0, 0.15);
    EXPECT_GT(held.spread, 60.0) << "the coarse rings were lost";
}

// Any part, resized alone, and the whole, resized on many threads, are the
// same pixels; enlarging and shrinking, one way and the other.
TEST(ResamplePicture, aPartIsThatPartOfTheWhole)
{
    const QImage photo = test::photoPattern(640, 480, 3);
    for (const QSize size : {QSize(1000, 300), QSize(200, 900), QSize(641, 479)}) {
        const QImage whole = resized(photo, size);
        for (const QRect part :
            {QRect(0, 0, 1, 1), QRect(13, 17, 90, 40), QRect(size.width() - 50, 0, 50, 300)}) {
            // From just the pixels the part needs.
            const QRect footprint = ResampleFootprint(photo.size(), size, part);
            const QImage needed = photo.copy(footprint);
            QImage out(part.size(), QImage::Format_RGB32);
            ResamplePicture({&needed, footprint.topLeft(), photo.size()}, size, part, out, QPoint(0, 0));
            EXPECT_EQ(out, whole.copy(part))
                << size.width() << "x" << size.height() << " part at " << part.x() << "," << part.y();
        }
    }
}

// Made as the source's rows arrive, in any order, on several threads: the
// same pixels as made at once, none from a row before it came. Rows that
// never come leave the output rows that need them as they were.
TEST(PictureResizing, madeAsRowsArriveIsThePictureResizedAtOnce)
{
    const QImage photo = test::photoPattern(640, 480, 3);
    const QSize size(500, 700);
    const QImage whole = resized(photo, size);
    const QRgb untouched = QColor(Qt::magenta).rgb();
    for (const bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "all rows" : "the top half only");
        // The source's rows are black until they come.
        QImage source(photo.size(), QImage::Format_RGB32);
        source.fill(Qt::black);
        uchar *const bits = source.bits();
        QImage out(size, QImage::Format_RGB32);
        out.fill(untouched);
        PictureResizing resizing(
            {&source, QPoint(0, 0), source.size()}, size, QRect(QPoint(0, 0), size), out, QPoint(0, 0));
        ASSERT_GT(resizing.threads(), 1);
        std::vector<std::thread> workers;
        for (int i = 1; i < resizing.threads(); ++i)
            workers.emplace_back([&resizing, i] { resizing.work(i); });
        // Bands of rows, the lower half first, then the upper from the top.
        std::thread rows([&] {
            auto arrive = [&](int top, int bottom) {
                std::memcpy(bits + top * source.bytesPerLine(), photo.constScanLine(top),
                    size_t(bottom - top) * size_t(source.bytesPerLine()));
                resizing.arrived(top, bottom);
            };
            for (int top = 240; top < 480 && complete; top += 37)
                arrive(top, std::min(480, top + 37));
            for (int top = 0; top < 240; top += 16)
                arrive(top, top + 16);
            resizing.finished(complete);
        });
        EXPECT_EQ(resizing.work(0), complete);
        rows.join();
        for (std::thread &worker : workers)
            worker.join();
        if (complete) {
            EXPECT_EQ(out, whole);
            continue;
        }
        // The top rows are the whole's, as far as the rows that came make
        // them (but for a chunk's worth), and the rest untouched.
        int made = 0;
        while (made < size.height() && out.pixel(0, made) != untouched)
            ++made;
        EXPECT_EQ(out.copy(0, 0, size.width(), made), whole.copy(0, 0, size.width(), made));
        for (int y = made; y < size.height(); ++y)
            ASSERT_EQ(out.pixel(size.width() / 2, y), untouched) << y;
        EXPECT_GT(made, size.height() / 3);
        EXPECT_LE(ResampleFootprint(photo.size(), size, QRect(0, made - 1, size.width(), 1)).bottom(), 239);
    }
}

} // namespace
