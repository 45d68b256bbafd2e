// Where the elements' ink falls, counted from the pictures: the positions
// offered keep every ink pixel on the picture and go no further, and the
// backings cover every ink pixel of months with six week lines.
#include "canvas/element_ink.h"
#include "canvas/painters.h"
#include "canvas/redraw.h"
#include "raster/image_canvas.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace koyomira;
using namespace std::chrono;

namespace {

constexpr QRgb kWhite = 0xffffffff;

struct Shown {
    int year;
    int month; // 1..12
};

// Only the layer at the position, drawn on a white canvas of the size. One
// canvas for all, so that each text is rasterised once.
QImage drawnAlone(
    int layer, QPoint at, QSize size, const CalendarOptions &options, Shown shown, std::int16_t backing = 0)
{
    static ImageCanvas canvas;
    CalendarState state;
    for (int i = 0; i < kLayerCount; ++i)
        state.Layers[i].Hide = 1;
    state.Layers[layer] = {at.x(), at.y(), 0, backing};
    state.Options = options;
    Redraw(canvas, state,
        {.yearText = QString::number(shown.year),
            .monthIndex = shown.month - 1,
            .heightText = QString::number(size.height()),
            .widthText = QString::number(size.width())});
    return canvas.image().copy();
}

struct Ink {
    qint64 count = 0;
    QRect box;
};

Ink inkOf(const QImage &picture)
{
    Ink ink;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (line[x] != kWhite) {
                ++ink.count;
                ink.box |= QRect(x, y, 1, 1);
            }
    }
    return ink;
}

// Months of six week lines from Sunday (2027-01, -05, -10), and one from
// Monday (2027-08 starts on a Sunday).
const std::vector<Shown> kSixWeekMonths{{2027, 1}, {2027, 5}, {2027, 10}};
const Shown kSixWeeksFromMonday{2027, 8};

struct ElementCase {
    const char *name;
    int layer;
    CalendarOptions options;
    std::vector<Shown> shown; // what each element shows over the cases
};

std::vector<ElementCase> elementCases()
{
    std::vector<ElementCase> cases;
    for (int n : {2, 3, 5, 12, 16}) {
        const Scale scale = Scale::of(n).value();
        cases.push_back({"grid", DatesLayer, {.scale = scale}, kSixWeekMonths});
        cases.push_back(
            {"month", MonthLayer, {.scale = scale}, {{2027, 1}, {2027, 4}, {2027, 10}, {2027, 11}}});
        cases.push_back({"year", YearLayer, {.scale = scale}, {{2027, 1}, {1111, 1}, {8888, 1}, {4096, 1}}});
    }
    CalendarOptions monday{.scale = 4};
    monday.mondayFirst = true;
    cases.push_back({"grid from Monday", DatesLayer, monday, {kSixWeeksFromMonday}});
    for (int size : {2, 3}) {
        CalendarOptions large{.scale = 3};
        large.monthSize = size;
        cases.push_back({"large month", MonthLayer, large, {{2027, 10}, {2027, 11}, {2027, 4}}});
    }
    CalendarOptions largeAtOne;
    largeAtOne.monthSize = 3;
    cases.push_back({"large month at x1", MonthLayer, largeAtOne, {{2027, 10}, {2027, 8}}});
    return cases;
}

} // namespace

// At the ends of its ranges every ink pixel of an element is on the picture
// (a larger picture shows no more of it), and the ink touches the edge
// there, so one step further would cut it.
TEST(InkRanges, keepTheWholeInkOnThePictureAndGoNoFurther)
{
    for (const ElementCase &c : elementCases()) {
        SCOPED_TRACE(::testing::Message()
            << c.name << " x" << c.options.scale.value() << " size " << c.options.monthSize);
        ImageCanvas measuring;
        const QRect reach = LayerInkReach(measuring, c.layer, c.options);
        const QSize size(reach.width() + 37, reach.height() + 23);
        measuring.setSize(size.width(), size.height());
        const LayerRange range = RangeForLayer(measuring, c.layer, c.options);
        ASSERT_LT(range.minX, range.maxX);
        ASSERT_LT(range.minY, range.maxY);

        for (const QPoint at : {QPoint(range.minX, range.minY), QPoint(range.maxX, range.maxY)}) {
            bool touchesStart = false;
            bool touchesEnd = false;
            for (const Shown shown : c.shown) {
                const Ink ink = inkOf(drawnAlone(c.layer, at, size, c.options, shown));
                // The same element on a picture larger on every side.
                const QPoint margin(50, 50);
                const Ink whole
                    = inkOf(drawnAlone(c.layer, at + margin, size + QSize(100, 100), c.options, shown));
                EXPECT_EQ(ink.count, whole.count) << "ink cut off at " << at.x() << "," << at.y() << " for "
                                                  << shown.year << "-" << shown.month;
                touchesStart = touchesStart || ink.box.left() == 0 || ink.box.top() == 0;
                touchesEnd = touchesEnd || ink.box.right() == size.width() - 1
                    || ink.box.bottom() == size.height() - 1;
            }
            if (at.x() == range.minX)
                EXPECT_TRUE(touchesStart) << "the least position leaves room before the ink";
            else
                EXPECT_TRUE(touchesEnd) << "the largest position leaves room after the ink";
        }
    }
}

TEST(InkRanges, atTheClassicSizeAreTheClassicOnes)
{
    ImageCanvas canvas;
    for (const QSize size : {QSize(100, 120), QSize(1080, 2400), QSize(30, 20)}) {
        canvas.setSize(size.width(), size.height());
        for (int layer = 0; layer < kLayerCount; ++layer) {
            CalendarOptions options;
            options.mondayFirst = layer == DatesLayer;
            options.monthSize = layer == YearLayer ? 3 : 1; // another element's size
            EXPECT_EQ(
                RangeForLayer(canvas, layer, options), RangeForLayer(layer, size.width(), size.height()))
                << layer << " on " << size.width() << "x" << size.height();
        }
    }
}

// Every pixel the grid's text sets lies on its backing: a panel at every
// scale, and today's box from x2 up (at x1 it keeps its classic area).
TEST(Backings, coverEveryInkPixelOfSixWeekMonths)
{
    struct Style {
        const char *name;
        BackingStyle backing;
        bool rounded;
        int fromScale;
    };
    const Style styles[] = {
        {"box", BackingStyle::Box, false, 2},
        {"black panel", BackingStyle::BlackPanel, false, 1},
        {"rounded white panel", BackingStyle::WhitePanel, true, 1},
    };
    std::vector<Shown> months = kSixWeekMonths;
    ImageCanvas canvas;
    for (const Style &style : styles) {
        for (int n = style.fromScale; n <= Scale::kMax; ++n) {
            for (bool mondayFirst : {false, true}) {
                CalendarOptions options{.scale = Scale::of(n).value()};
                options.backing = style.backing;
                options.panelRounded = style.rounded;
                options.panelOpacity = 100;
                options.mondayFirst = mondayFirst;
                // Every scale for one month, every month at a few; the
                // rounded panel, the same panel with its corners cut, at a few.
                const bool few = n == 2 || n == 7 || n == Scale::kMax;
                if ((mondayFirst || style.rounded) && !few)
                    continue;
                const std::vector<Shown> shown = mondayFirst ? std::vector<Shown>{kSixWeeksFromMonday}
                    : few                                    ? months
                                                             : std::vector<Shown>{months[1]};
                for (const Shown month : shown) {
                    SCOPED_TRACE(::testing::Message() << style.name << " x" << n << " " << month.year << "-"
                                                      << month.month << (mondayFirst ? " from Monday" : ""));
                    const QPoint at(7 * n, 5 * n);
                    const QSize size(100 * n, 60 * n);
                    const QImage text = drawnAlone(DatesLayer, at, size, options, month);

                    // The backing alone, where the redraw puts it.
                    canvas.clear();
                    canvas.setSize(size.width(), size.height());
                    CalendarState state;
                    state.Layers[DatesLayer] = {at.x(), at.y(), 0, 1};
                    state.Options = options;
                    state.CalendarDate
                        = year(month.year) / std::chrono::month(unsigned(month.month)) / day(1);
                    DrawBacking(canvas, state, DatesLayer);
                    if (style.backing == BackingStyle::WhitePanel) {
                        // White on white: the panel is what a black one covers.
                        state.Options.backing = BackingStyle::BlackPanel;
                        canvas.clear();
                        DrawBacking(canvas, state, DatesLayer);
                    }
                    const QImage covered = canvas.image();
                    ASSERT_EQ(covered.size(), text.size());
                    qint64 ink = 0;
                    qint64 bare = 0;
                    for (int y = 0; y < text.height(); ++y) {
                        const auto *drawn = reinterpret_cast<const QRgb *>(text.constScanLine(y));
                        const auto *under = reinterpret_cast<const QRgb *>(covered.constScanLine(y));
                        for (int x = 0; x < text.width(); ++x) {
                            if (drawn[x] == kWhite)
                                continue;
                            ++ink;
                            bare += under[x] == kWhite ? 1 : 0;
                        }
                    }
                    EXPECT_GT(ink, 1000);
                    EXPECT_EQ(bare, 0) << "ink pixels outside the backing";
                }
            }
        }
    }
}

// What the canvas reports as changed (for the view's partial repaints)
// covers every pixel the look's drawing changed: panels, the larger box,
// light text.
TEST(Backings, changedAreaCoversWhatTheyDraw)
{
    ImageCanvas canvas;
    CalendarState state;
    state.Layers = {{20, 300, 0, 1}, {30, 250, 0, 1}, {200, 250, 0, 1}};
    state.Options.scale = 3;
    const RedrawInputs inputs{.yearText = QStringLiteral("2027"),
        .monthIndex = 4,
        .heightText = QStringLiteral("600"),
        .widthText = QStringLiteral("400")};
    Redraw(canvas, state, inputs);
    canvas.takeChangedArea();
    for (const BackingStyle backing :
        {BackingStyle::BlackPanel, BackingStyle::WhitePanel, BackingStyle::Box}) {
        for (const QPoint by : {QPoint(13, 7), QPoint(-40, 21)}) {
            const QImage before = canvas.image().copy();
            state.Options.backing = backing;
            state.Options.panelRounded = by.x() > 0;
            state.Options.colours = by.x() > 0 ? TextColours::Light : TextColours::Classic;
            for (LayerRec &rec : state.Layers) {
                rec.X += by.x();
                rec.Y += by.y();
            }
            Redraw(canvas, state, inputs);
            const QRect changed = canvas.takeChangedArea();
            const QImage after = canvas.image();
            qint64 outside = 0;
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < after.width(); ++x)
                    outside += after.pixel(x, y) != before.pixel(x, y) && !changed.contains(x, y) ? 1 : 0;
            EXPECT_EQ(outside, 0) << "backing " << int(backing);
        }
    }
}
