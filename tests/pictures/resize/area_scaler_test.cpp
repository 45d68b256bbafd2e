// Scaling a picture down for a view, part by part.

#include "pictures/resize/area_scaler.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <string>

using namespace koyomira;

namespace {

QImage noise(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

QImage scaledWhole(const QImage &source, QSize target)
{
    const AreaScaler scaler(source.size(), target);
    QImage out(target, QImage::Format_RGB32);
    out.fill(Qt::black);
    scaler.scale(source, out, out.rect());
    return out;
}

TEST(AreaScaler, averagesTheAreaEachPixelCovers)
{
    // Halving: each pixel is the mean of four; a third of a pixel's share
    // each way at 3:2.
    QImage source(4, 2, QImage::Format_RGB32);
    const QRgb pixels[] = {qRgb(0, 0, 0), qRgb(100, 40, 8), qRgb(255, 255, 255), qRgb(255, 255, 255),
        qRgb(20, 0, 0), qRgb(0, 40, 0), qRgb(0, 0, 0), qRgb(1, 1, 1)};
    for (int i = 0; i < 8; ++i)
        source.setPixel(i % 4, i / 4, pixels[i]);
    const QImage half = scaledWhole(source, {2, 1});
    EXPECT_EQ(half.pixel(0, 0), qRgb(30, 20, 2));
    EXPECT_EQ(half.pixel(1, 0), qRgb(128, 128, 128));

    const QImage flat = scaledWhole(QImage(noise({1, 1}, 1).scaled(7, 5)), {3, 2});
    EXPECT_EQ(flat.pixel(2, 1), noise({1, 1}, 1).pixel(0, 0)) << "one colour stays itself";
}

// After the source changes in a rectangle, making again just the target
// pixels targetRect names gives the whole picture scaled again, and no
// pixel outside it changes: a view can rescale only what changed.
TEST(AreaScaler, aPartMadeAgainIsTheWholeMadeAgain)
{
    const struct {
        QSize source;
        QSize target;
    } cases[] = {{{540, 1200}, {203, 451}}, {{37, 53}, {11, 7}}, {{20, 20}, {20, 20}}, {{1441, 3203}, {1, 2}},
        {{64, 64}, {32, 16}}};
    const QRect changes[] = {{0, 0, 1, 1}, {5, 3, 7, 9}, {10, 20, 400, 300}, {-5, -5, 3000, 3000}};
    for (const auto &c : cases) {
        for (const QRect &change : changes) {
            SCOPED_TRACE(std::to_string(c.source.width()) + "x" + std::to_string(c.source.height()) + " to "
                + std::to_string(c.target.width()) + "x" + std::to_string(c.target.height()) + ", change at "
                + std::to_string(change.x()) + "," + std::to_string(change.y()));
            const QImage before = noise(c.source, 5);
            const AreaScaler scaler(c.source, c.target);
            QImage view = scaledWhole(before, c.target);
            const QImage old = view.copy();

            QImage after = before.copy();
            const QRect within = change.intersected(after.rect());
            for (int y = within.top(); y <= within.bottom(); ++y) {
                for (int x = within.left(); x <= within.right(); ++x)
                    after.setPixel(x, y, ~after.pixel(x, y) | 0xff000000u);
            }
            const QRect part = scaler.targetRect(change);
            scaler.scale(after, view, part);
            const QImage whole = scaledWhole(after, c.target);
            ASSERT_EQ(view, whole);
            // Nothing beyond the part could have changed.
            for (int y = 0; y < whole.height(); ++y) {
                for (int x = 0; x < whole.width(); ++x) {
                    if (!part.contains(x, y)) {
                        ASSERT_EQ(whole.pixel(x, y), old.pixel(x, y)) << x << "," << y;
                    }
                }
            }
        }
    }
}

} // namespace
