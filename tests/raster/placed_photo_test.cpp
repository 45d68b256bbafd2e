// The photo filled or fitted into the canvas, zoomed and moved: where known
// pixels of it land, what shows beside it, and that a moved photo painted in
// part is the photo painted whole.

#include "canvas/redraw.h"
#include "picture_fixtures.h"
#include "raster/image_canvas.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace koyomira;

namespace {

// A 300 x 200 photo, grey but for three blocks of 20 x 20 pixels, each in
// a colour of its own, centred on these points of the photo.
constexpr QRgb kRed = 0xffe01010;
constexpr QRgb kGreen = 0xff10d010;
constexpr QRgb kBlue = 0xff1010e0;
const QPoint kRedAt(30, 40);
const QPoint kGreenAt(260, 160);
const QPoint kBlueAt(150, 100);

QString writeMarkedPhoto(const QString &path)
{
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(qRgb(128, 128, 128));
    QPainter painter(&photo);
    for (const auto &[colour, at] : {std::pair{kRed, kRedAt}, {kGreen, kGreenAt}, {kBlue, kBlueAt}})
        painter.fillRect(QRect(at - QPoint(10, 10), QSize(20, 20)), QColor::fromRgb(colour));
    painter.end();
    photo.save(path, "PNG");
    return path;
}

// The centre of the pixels of a colour (within a few levels), if any.
std::optional<QPointF> centreOf(const QImage &image, QRgb colour)
{
    double x = 0;
    double y = 0;
    int n = 0;
    for (int j = 0; j < image.height(); ++j) {
        for (int i = 0; i < image.width(); ++i) {
            const QRgb p = image.pixel(i, j);
            if (std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour))
                    + std::abs(qBlue(p) - qBlue(colour))
                < 12) {
                x += i + 0.5;
                y += j + 0.5;
                ++n;
            }
        }
    }
    if (n == 0)
        return std::nullopt;
    return QPointF(x / n, y / n);
}

class PlacedPhotoTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    const QString photo = writeMarkedPhoto(dir.filePath(QStringLiteral("marked.png")));

    QImage shown(QSize canvasSize, const PhotoPlacement &placement)
    {
        ImageCanvas canvas;
        canvas.setSize(canvasSize.width(), canvasSize.height());
        canvas.setBackground(photo, placement);
        canvas.clear();
        return canvas.image();
    }
};

void expectAt(const QImage &image, QRgb colour, QPointF expected, const char *what)
{
    const std::optional<QPointF> found = centreOf(image, colour);
    ASSERT_TRUE(found) << what << " is not shown";
    EXPECT_NEAR(found->x(), expected.x(), 1.0) << what;
    EXPECT_NEAR(found->y(), expected.y(), 1.0) << what;
}

// Each expected place follows from the photo's scale and from which of its
// points is at the canvas's centre: canvas = centre + (photo - point) * s.
TEST_F(PlacedPhotoTest, knownPixelsLandWhereThePlacementPutsThem)
{
    // Filling 120 x 160: the photo's height meets the canvas's (s = 0.8),
    // centred; the blocks near its left and right edges are cut off.
    QImage image = shown({120, 160}, {.fit = PhotoFit::Fill});
    expectAt(image, kBlue, {60, 80}, "the middle block");
    EXPECT_FALSE(centreOf(image, kRed));
    EXPECT_FALSE(centreOf(image, kGreen));

    // Fitting: its width meets the canvas's (s = 0.4), 80 high and centred,
    // with the margins in their colour.
    image = shown({120, 160}, {.fit = PhotoFit::Fit, .marginColour = 0xff336699});
    expectAt(image, kRed, {60 + (30 - 150) * 0.4, 80 + (40 - 100) * 0.4}, "the top-left block");
    expectAt(image, kGreen, {60 + (260 - 150) * 0.4, 80 + (160 - 100) * 0.4}, "the bottom-right block");
    expectAt(image, kBlue, {60, 80}, "the middle block");
    for (const QPoint margin : {QPoint(0, 0), QPoint(119, 39), QPoint(5, 120), QPoint(119, 159)})
        EXPECT_EQ(image.pixel(margin), 0xff336699) << margin.x() << "," << margin.y();
    EXPECT_NE(image.pixel(5, 40), 0xff336699) << "the photo's first row";

    // Filled at 200 % (s = 1.6) with (240, 140) at the centre.
    const PhotoPlacement moved{.fit = PhotoFit::Fill, .zoom = 200, .panX = 300000, .panY = 200000};
    image = shown({120, 160}, moved);
    expectAt(image, kGreen, {60 + (260 - 240) * 1.6, 80 + (160 - 140) * 1.6}, "the zoomed block");
    // The same on a canvas twice the size (s = 3.2): the same point at its
    // centre.
    image = shown({240, 320}, moved);
    expectAt(
        image, kGreen, {120 + (260 - 240) * 3.2, 160 + (160 - 140) * 3.2}, "the block on a larger canvas");

    // Asked to centre the red block's point, the photo stops at its corner.
    image = shown({120, 160}, {.fit = PhotoFit::Fill, .zoom = 200, .panX = -400000, .panY = -300000});
    expectAt(image, kRed, {30 * 1.6, 40 * 1.6}, "the block near the corner");
}

TEST_F(PlacedPhotoTest, blurredMarginsShowTheBlurredPhotoBesideIt)
{
    const QImage image = shown({120, 160}, {.fit = PhotoFit::Fit, .blurredMargins = true});
    // Over the margins the grey of the photo, soft: neighbours differ little,
    // and no block's colour shows whole.
    int steepest = 0;
    for (int y = 1; y < 40; ++y) {
        for (int x = 1; x < 120; ++x) {
            const QRgb p = image.pixel(x, y);
            steepest = std::max({steepest, std::abs(qGreen(p) - qGreen(image.pixel(x - 1, y))),
                std::abs(qGreen(p) - qGreen(image.pixel(x, y - 1)))});
            ASSERT_LT(std::abs(qGreen(p) - 128), 60) << x << "," << y;
        }
    }
    EXPECT_LE(steepest, 6);
    EXPECT_EQ(image.copy(0, 40, 120, 80), shown({120, 160}, {.fit = PhotoFit::Fit}).copy(0, 40, 120, 80))
        << "the photo itself is as on a plain margin";
}

// The window moves the photo a few pixels at a time and paints only the new
// edge and the calendar's place; every step must be the picture drawn anew,
// on a small canvas and on one large enough to be moved and painted in
// bands of rows on several threads.
TEST_F(PlacedPhotoTest, aMovedPhotoPaintedInPartIsThePhotoPaintedWhole)
{
    // Detail everywhere, so that any pixel left behind shows.
    const QString detailed = dir.filePath(QStringLiteral("detailed.png"));
    test::photoPattern(300, 200, 5).save(detailed, "PNG");
    CalendarState state;
    state.BackgroundPath = detailed;
    state.Layers[DatesLayer] = {10, 60, 0, 1};
    state.Layers[YearLayer] = {40, 20, 0, 0};
    for (const QSize canvas : {QSize(120, 160), QSize(1200, 1000)}) {
        const RedrawInputs inputs{.yearText = QStringLiteral("2027"),
            .monthIndex = 4,
            .heightText = QString::number(canvas.height()),
            .widthText = QString::number(canvas.width())};
        ImageCanvas moving;
        for (const PhotoPlacement start : {PhotoPlacement{.fit = PhotoFit::Fill, .zoom = 250},
                 PhotoPlacement{.fit = PhotoFit::Fit, .zoom = 180, .blurredMargins = true}}) {
            state.Options.photo = start;
            Redraw(moving, state, inputs);
            for (const QPoint by : {QPoint(3, 0), QPoint(-7, 5), QPoint(0, -40), QPoint(2, 37),
                     QPoint(500, 500), QPoint(-2, -1)}) {
                state.Options.photo = PhotoMovedBy({300, 200}, canvas, state.Options.photo, by);
                Redraw(moving, state, inputs);
                ImageCanvas fresh;
                Redraw(fresh, state, inputs);
                ASSERT_EQ(moving.image(), fresh.image())
                    << canvas.width() << "x" << canvas.height() << " moved by " << by.x() << "," << by.y();
            }
        }
    }
}

} // namespace
