// The calendar at a larger scale, and the holidays option: every length of
// the calendar N times its classic length, holidays in the Sunday colour.
#include "canvas/painters.h"
#include "canvas/redraw.h"
#include "raster/calendar_font.h"
#include "raster/image_canvas.h"
#include "support/qt_printers.h"
#include "support/recording_canvas.h"

#include <QFontMetrics>
#include <QRect>

#include <gtest/gtest.h>

#include <set>

using namespace koyomira;
using namespace std::chrono;
using koyomira::test::PrintedText;
using koyomira::test::RecordingCanvas;

namespace {

constexpr QRgb kWhite = 0xffffffff;

RedrawInputs inputsFor(int year, int monthIndex, int width, int height)
{
    return {
        .yearText = QString::number(year),
        .monthIndex = monthIndex,
        .heightText = QString::number(height),
        .widthText = QString::number(width),
    };
}

CalendarState onlyLayer(int layer, LayerRec rec, CalendarOptions options = {})
{
    CalendarState state;
    for (int i = 0; i < kLayerCount; ++i)
        state.Layers[i].Hide = 1;
    state.Layers[layer] = rec;
    state.Options = options;
    return state;
}

// The bounding box of what is not white within an area of the picture.
QRect inkIn(const QImage &image, const QRect &area)
{
    QRect ink;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (image.pixel(x, y) != kWhite)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

TEST(Scale, isOneOfTheStepsOrNothingWhereItEnters)
{
    EXPECT_EQ(Scale().value(), 1) << "the classic size";
    for (long long n : {1, 2, Scale::kMax})
        EXPECT_EQ(Scale::of(n).value().value(), n);
    for (long long n : {0LL, -5LL, Scale::kMax + 1LL, 1LL << 40})
        EXPECT_FALSE(Scale::of(n)) << n;
    EXPECT_EQ(Scale::fromText(u" 6 ").value().value(), 6);
    for (QStringView text : {u"", u"0", u"+3", u"3x", u"2.5", u"99999999999"})
        EXPECT_FALSE(Scale::fromText(text)) << text.toString().toStdString();
}

TEST(Scale, extentsAndRangesAreScaleTimesTheClassicOnes)
{
    for (int n : {1, 2, 3, 12}) {
        SCOPED_TRACE(n);
        const Scale scale = Scale::of(n).value();
        EXPECT_EQ(LayerExtent(DatesLayer, scale).width, 81 * n);
        EXPECT_EQ(LayerExtent(DatesLayer, scale).height, 42 * n);
        EXPECT_EQ(LayerExtent(MonthLayer, scale).width, 21 * n);
        EXPECT_EQ(LayerExtent(YearLayer, scale).height, 11 * n);
        EXPECT_EQ(RangeForLayer(DatesLayer, 1080, 2400, scale).maxX, 1080 - 81 * n);
        EXPECT_EQ(RangeForLayer(YearLayer, 1080, 2400, scale).maxY, 2400 - 11 * n);
    }

    // The selected layer is held inside the canvas by its scaled extent.
    LayerRec rec{900, 2300, 0, 0}; // both beyond ranges of more than 999
    EXPECT_TRUE(ClampLayerToCanvas(rec, DatesLayer, 1080, 2400, 4));
    EXPECT_EQ(rec.X, 1080 - 81 * 4);
    EXPECT_EQ(rec.Y, 2400 - 42 * 4);
}

TEST(Scale, redrawSetsFacesAtScaleTimesTheirSizeAndTheShadowScalePixelsRight)
{
    for (int scale : {1, 3}) {
        SCOPED_TRACE(scale);
        RecordingCanvas canvas;
        CalendarState state;
        state.Options.scale = Scale::of(scale).value();
        for (int i = 0; i < kLayerCount; ++i)
            state.Layers[i] = {30, 40 * i, 0, 0};
        Redraw(canvas, state, inputsFor(2002, 4, 600, 600));

        std::set<int> shadowXs;
        std::set<int> mainXs;
        for (const PrintedText &p : canvas.printed) {
            EXPECT_EQ(p.scale, scale) << p.text.toStdString();
            // Each line starts at the layer's X, plus the shadow's offset.
            if (p.x == 30)
                mainXs.insert(p.y);
            if (p.x == 30 + scale) {
                EXPECT_EQ(p.colour, kShadowGrey);
                shadowXs.insert(p.y);
            }
        }
        EXPECT_EQ(shadowXs, mainXs) << "every line has its shadow, scale pixels to the right";
        // The dates grid's lines lie 7 x scale apart.
        std::set<int> gridLineTops;
        for (const PrintedText &p : canvas.printed)
            if (p.points == 6 && p.x == 30)
                gridLineTops.insert(p.y);
        ASSERT_EQ(gridLineTops.size(), 6u); // the header and five weeks of May 2002
        int expected = 0;
        for (int top : gridLineTops) {
            EXPECT_EQ(top, expected);
            expected += 7 * scale;
        }
    }
}

TEST(Scale, facesAreScaleTimesTheClassicPixelSizesAndStayDualWidth)
{
    const QFont grid = CalendarFont::forPixels(CalendarFont::pixelSizeForPoints(6) * 3);
    EXPECT_EQ(grid.pixelSize(), 24);
    EXPECT_TRUE(CalendarFont::isDualWidth(grid)) << grid.family().toStdString();
    EXPECT_EQ(QFontMetrics(grid).horizontalAdvance(QStringLiteral("・ ")), 36) << "cell pitch 12 x 3";
}

// On pixels, at scale 3: cells 36 pixels apart, lines 21 apart. August 2026
// starts on a Saturday: six placeholders lead its first week, five trail its
// sixth, each the same dot.
TEST(Scale, gridCellsAndLinesLieScaleTimesApartOnThePicture)
{
    constexpr int scale = 3;
    constexpr int x0 = 10;
    constexpr int y0 = 10;
    ImageCanvas canvas;
    CalendarState state = onlyLayer(DatesLayer, {x0, y0, 0, 0}, {.scale = scale});
    Redraw(canvas, state, inputsFor(2026, 7, 300, 200));
    const QImage picture = canvas.image();

    // The dot of the cell in column c (1..7) of week line r (1..6); the top
    // rows of a line are left out, where the line above reaches into it.
    auto dot
        = [&](int c, int r) { return inkIn(picture, QRect(x0 + 36 * (c - 1), y0 + 21 * r + 4, 36, 17)); };
    const QRect first = dot(1, 1);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LE(first.width(), 12) << "a dot, not a digit";
    for (int c = 2; c <= 6; ++c)
        EXPECT_EQ(dot(c, 1), first.translated(36 * (c - 1), 0)) << "column " << c;
    for (int c = 3; c <= 7; ++c)
        EXPECT_EQ(dot(c, 6), first.translated(36 * (c - 1), 21 * 5)) << "column " << c;
}

TEST(Scale, backingBoxCoversTheScaledExtentBothCornersIncluded)
{
    ImageCanvas canvas;
    canvas.setSize(300, 200);
    LayerTable layers;
    layers[DatesLayer] = {10, 20, 0, 1};
    DrawBacking(canvas, layers, DatesLayer, 3);
    const QImage &picture = canvas.image();
    EXPECT_EQ(inkIn(picture, picture.rect()), QRect(10, 20, 81 * 3 + 1, 42 * 3 + 1));
    EXPECT_EQ(picture.pixel(10, 20), qRgb(200, 200, 200));
    EXPECT_EQ(picture.pixel(10 + 243, 20 + 126), qRgb(200, 200, 200));
}

// Scaled up, glyph edges are anti-aliased, yet the text's own colours and
// the shadow's grey stay exact where the glyphs cover a pixel whole, and
// nothing but blends of those colours with the background appears.
TEST(Scale, antialiasedTextKeepsExactColoursAtGlyphCores)
{
    ImageCanvas canvas;
    CalendarState state = onlyLayer(DatesLayer, {4, 4, 0, 0}, {.scale = 4});
    Redraw(canvas, state, inputsFor(2002, 4, 360, 220));
    const QImage &picture = canvas.image();
    int red = 0, blue = 0, black = 0, grey = 0, blends = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (p == qRgb(255, 0, 0))
                ++red;
            else if (p == qRgb(0, 0, 255))
                ++blue;
            else if (p == qRgb(0, 0, 0))
                ++black;
            else if (p == qRgb(200, 200, 200))
                ++grey;
            else if (p != kWhite)
                ++blends;
        }
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 100);
    EXPECT_GT(black, 400);
    EXPECT_GT(grey, 100);
    EXPECT_GT(blends, 100) << "the edges are anti-aliased";
}

TEST(Holidays, mayTwentyTwentySixHasItsGoldenWeekInRedAndItsShadowGrey)
{
    RecordingCanvas canvas;
    CalendarState state = onlyLayer(DatesLayer, {0, 0, 0, 0}, {.holidays = true});
    state.CalendarDate = year_month_day{year(2026), May, day(1)};
    DrawLayerText(canvas, 0, DatesLayer, state);
    RecordingCanvas shadow;
    DrawLayerText(shadow, 1, DatesLayer, state);

    std::map<QString, Rgb> colours;
    for (const PrintedText &p : canvas.printed)
        colours[p.text] = p.colour;
    for (const char *day : {"03 ", "04 ", "05 ", "06 "})
        EXPECT_EQ(colours[QString::fromLatin1(day)], kRed) << day;
    EXPECT_EQ(colours[QStringLiteral("07 ")], kBlack);
    EXPECT_EQ(colours[QStringLiteral("09 ")], kBlue) << "a Saturday that is no holiday";
    EXPECT_EQ(colours[QStringLiteral("日")], kRed);
    EXPECT_EQ(colours[QStringLiteral(" 月 火 水 木 金 ")], kBlack) << "the header is unchanged";
    for (const PrintedText &p : shadow.printed)
        EXPECT_EQ(p.colour, kShadowGrey);

    // Against the grid without the option, only the holidays change, a
    // Saturday among them (4 May 2019, in the ten-day Golden Week), and
    // never a placeholder.
    state.CalendarDate = year_month_day{year(2019), May, day(1)};
    RecordingCanvas with;
    DrawLayerText(with, 0, DatesLayer, state);
    state.Options.holidays = false;
    RecordingCanvas without;
    DrawLayerText(without, 0, DatesLayer, state);
    ASSERT_EQ(with.printed.size(), without.printed.size());
    QStringList changed;
    for (size_t i = 0; i < with.printed.size(); ++i) {
        if (with.printed[i].colour == without.printed[i].colour)
            continue;
        EXPECT_EQ(with.printed[i].colour, kRed);
        changed << with.printed[i].text.trimmed();
    }
    EXPECT_EQ(changed,
        (QStringList{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"), QStringLiteral("04"),
            QStringLiteral("06")}))
        << "5 May 2019 is a Sunday, red anyway";
}

TEST(Holidays, optionOnChangesOnlyTheHolidayCellsAndOffChangesNothing)
{
    auto picture = [](CalendarOptions options) {
        ImageCanvas canvas;
        CalendarState state = onlyLayer(DatesLayer, {0, 0, 0, 1}, options);
        Redraw(canvas, state, inputsFor(2026, 4, 100, 60));
        return canvas.image().copy();
    };
    const QImage classic = picture({});
    const QImage withHolidays = picture({.holidays = true});
    // Monday 4 to Wednesday 6 May: the second week line, columns 2 to 4.
    QRect changed;
    for (int y = 0; y < classic.height(); ++y)
        for (int x = 0; x < classic.width(); ++x)
            if (classic.pixel(x, y) != withHolidays.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_GE(changed.left(), 12);
    EXPECT_LT(changed.right(), 48);
    EXPECT_GE(changed.top(), 14);
    EXPECT_LT(changed.bottom(), 22);
    EXPECT_EQ(picture({.holidays = false}), classic);
}

} // namespace
