#include "canvas/painters.h"
#include "canvas/redraw.h"
#include "support/recording_canvas.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace koyomira;
using koyomira::test::RecordingCanvas;

namespace {

RedrawInputs inputs(const char16_t *year = u"2002", int monthIndex = 4, const char16_t *height = u"120",
    const char16_t *width = u"100")
{
    return {
        .yearText = QString::fromUtf16(year),
        .monthIndex = monthIndex,
        .heightText = QString::fromUtf16(height),
        .widthText = QString::fromUtf16(width),
    };
}

TEST(Redraw, runsItsStepsInOrder)
{
    RecordingCanvas canvas;
    CalendarState state;
    QStringList log;
    state.RefreshLayerControls
        = [&] { log << QStringLiteral("refresh@") + QString::number(canvas.calls.size()); };
    state.BackgroundPath = QStringLiteral("/pictures/bg.jpg");
    for (int layer = 0; layer < 3; ++layer)
        state.Layers[layer].Backing = 1;

    Redraw(canvas, state, inputs());

    ASSERT_GE(canvas.calls.size(), 4);
    EXPECT_EQ(canvas.calls[0], QStringLiteral("clear"));
    EXPECT_EQ(canvas.calls[1], QStringLiteral("setSize"));
    EXPECT_EQ(canvas.calls[2], QStringLiteral("setSize"));
    EXPECT_EQ(canvas.calls[3], QStringLiteral("setBackground"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("refresh@2"), QStringLiteral("refresh@3")}))
        << "refreshed after the clear and again after the resize, both on the new size";
    EXPECT_EQ(canvas.width(), 100);
    EXPECT_EQ(canvas.height(), 120);
    EXPECT_EQ(canvas.backgroundPath, state.BackgroundPath);
    EXPECT_EQ(state.CalendarDate,
        (std::chrono::year_month_day{std::chrono::year(2002), std::chrono::May, std::chrono::day(1)}));

    // All boxes before any text, three of them.
    const auto firstPrint = canvas.calls.indexOf(QStringLiteral("print"));
    EXPECT_EQ(canvas.calls.lastIndexOf(QStringLiteral("fillRect")), firstPrint - 2);
    EXPECT_EQ(canvas.calls.count(QStringLiteral("fillRect")), 3);

    // Per layer: shadow pass three times, then main pass three times.
    const auto &p = canvas.printed;
    const auto gridPrints = p.size() - 12; // the two labels print once per call
    ASSERT_EQ(gridPrints % 6, 0u);
    const size_t perGrid = gridPrints / 6;
    for (size_t call = 0; call < 6; ++call) {
        const auto &first = p[call * perGrid];
        EXPECT_EQ(first.x, call < 3 ? 1 : 0) << call;
        EXPECT_EQ(first.colour == kShadowGrey, call < 3) << call;
    }
    const size_t labels = 6 * perGrid;
    for (size_t i = 0; i < 12; ++i) {
        const auto &label = p[labels + i];
        EXPECT_EQ(label.text, i < 6 ? QStringLiteral(" 05 ") : QStringLiteral("-2002-"));
        EXPECT_EQ(label.x, (i % 6) < 3 ? 1 : 0);
    }
}

TEST(Redraw, monthIndexPicksTheMonth)
{
    for (auto [index, label] : {std::pair{0, u" 01 "}, {11, u" 12 "}}) {
        RecordingCanvas canvas;
        CalendarState state;
        Redraw(canvas, state, inputs(u"2002", index));
        EXPECT_EQ(state.CalendarDate.month(), std::chrono::month(unsigned(index + 1)));
        bool found = false;
        for (const auto &p : canvas.printed)
            found = found || p.text == QString::fromUtf16(label);
        EXPECT_TRUE(found);
    }
}

TEST(Redraw, invalidDateStopsAfterTheResizeLeavingTheCanvasCleared)
{
    for (const char16_t *year : {u"", u"0", u"abc", u"2002x", u"10000", u"-5"}) {
        RecordingCanvas canvas;
        CalendarState state;
        int refreshes = 0;
        state.RefreshLayerControls = [&] { ++refreshes; };
        EXPECT_THROW(Redraw(canvas, state, inputs(year)), CanvasError);
        EXPECT_EQ(canvas.calls,
            (QStringList{QStringLiteral("clear"), QStringLiteral("setSize"), QStringLiteral("setSize")}));
        EXPECT_EQ(refreshes, 2);
    }
    RecordingCanvas canvas;
    CalendarState state;
    EXPECT_THROW(Redraw(canvas, state, inputs(u"2002", 12)), CanvasError);
    EXPECT_THROW(Redraw(canvas, state, inputs(u"2002", -1)), CanvasError);
}

TEST(Redraw, badSizesStopAtTheResize)
{
    struct Case {
        const char16_t *height;
        const char16_t *width;
        bool fails;
        int w, h;
    };
    const Case cases[] = {
        {u"-1", u"100", true, 0, 0},
        {u"120", u"-5", true, 0, 0},
        {u"99999", u"100", true, 0, 0},
        {u"120", u"99999999999999999999", true, 0, 0},
        {u"abc", u"", false, 0, 0},
        {u"120×160", u" 80", false, 80, 120},
        {u"8192", u"1", false, 1, 8192},
    };
    for (const Case &c : cases) {
        RecordingCanvas canvas;
        CalendarState state;
        int refreshes = 0;
        state.RefreshLayerControls = [&] { ++refreshes; };
        if (c.fails) {
            EXPECT_THROW(Redraw(canvas, state, inputs(u"2002", 4, c.height, c.width)), CanvasError);
            EXPECT_EQ(canvas.calls, QStringList{QStringLiteral("clear")});
            EXPECT_EQ(refreshes, 1) << "the controls are refreshed before the failure";
        } else {
            Redraw(canvas, state, inputs(u"2002", 4, c.height, c.width));
            EXPECT_EQ(canvas.width(), c.w);
            EXPECT_EQ(canvas.height(), c.h);
        }
    }
}

TEST(Redraw, selectedLayerIsHeldInsideTheNewCanvasNotThePreviousOne)
{
    // As after loading an arrangement for a 2000-wide picture into a window
    // whose canvas is still 100 wide.
    RecordingCanvas canvas;
    canvas.setSize(100, 120);
    CalendarState state;
    state.Layers[DatesLayer].X = 1500;
    state.RefreshLayerControls
        = [&] { ClampLayerToCanvas(state.Layers[DatesLayer], DatesLayer, canvas.width(), canvas.height()); };
    Redraw(canvas, state, inputs(u"2002", 4, u"120", u"2000"));
    EXPECT_EQ(state.Layers[DatesLayer].X, 1500);

    Redraw(canvas, state, inputs(u"2002", 4, u"120", u"100"));
    EXPECT_EQ(state.Layers[DatesLayer].X, 19);
}

TEST(Redraw, brokenBackgroundIsIgnoredAndHiddenLayersDrawNothing)
{
    RecordingCanvas canvas;
    canvas.failBackground = true;
    CalendarState state;
    state.BackgroundPath = QStringLiteral("broken.jpg");
    for (int layer = 0; layer < 3; ++layer)
        state.Layers[layer] = {0, 0, 1, 1};
    Redraw(canvas, state, inputs());
    EXPECT_EQ(canvas.calls,
        (QStringList{QStringLiteral("clear"), QStringLiteral("setSize"), QStringLiteral("setSize"),
            QStringLiteral("setBackground")}));
}

TEST(LayerTable, threeLayersRangeCheckedAndTwelveByteRecords)
{
    LayerTable layers;
    EXPECT_EQ(layers.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(layers[i], LayerRec{});
    EXPECT_THROW(layers[3], std::out_of_range);
    EXPECT_THROW(layers[-1], std::out_of_range);
    EXPECT_THROW(LayerExtent(3), std::out_of_range);
    EXPECT_EQ(LayerExtent(DatesLayer).width, 81);
    EXPECT_EQ(LayerExtent(DatesLayer).height, 42);
    EXPECT_EQ(LayerExtent(MonthLayer).width, 21);
    EXPECT_EQ(LayerExtent(YearLayer).height, 11);
}

TEST(LayerRange, followsTheCanvasAndClampsOnlyWhatIsShownAboveTheMaximum)
{
    EXPECT_EQ(RangeForLayer(DatesLayer, 100, 120).maxX, 19);
    EXPECT_EQ(RangeForLayer(DatesLayer, 100, 120).maxY, 78);
    EXPECT_EQ(RangeForLayer(YearLayer, 100, 120).maxX, 55);
    EXPECT_EQ(RangeForLayer(DatesLayer, 50, 30).maxX, 0) << "a canvas smaller than the element offers 0";
    EXPECT_EQ(RangeForLayer(DatesLayer, 50, 30).maxY, 0);

    struct Case {
        LayerRec before;
        int canvasW, canvasH;
        LayerRec after;
    };
    const Case cases[] = {
        {{50, 10, 0, 0}, 100, 120, {19, 10, 0, 0}}, {{19, 78, 0, 0}, 100, 120, {19, 78, 0, 0}},
        {{30, 30, 0, 0}, 50, 30, {0, 0, 0, 0}},
        {{-7, -3, 0, 0}, 100, 120, {-7, -3, 0, 0}}, // negative positions stay
        {{5000, 4000, 0, 0}, 8000, 8000, {5000, 4000, 0, 0}}, // inside a range beyond 999
        {{5000, 10, 0, 0}, 100, 120, {19, 10, 0, 0}},
        {{1500, 2300, 0, 0}, 1080, 2400, {999, 2300, 0, 0}}, // X beyond a range of 999, Y inside 2358
        {{999, 1000, 0, 0}, 1080, 1041, {999, 999, 0, 0}}, // shown as 999, above 998
    };
    for (const Case &c : cases) {
        LayerRec rec = c.before;
        ClampLayerToCanvas(rec, DatesLayer, c.canvasW, c.canvasH);
        EXPECT_EQ(rec, c.after) << c.before.X << "," << c.before.Y;
    }
}

} // namespace
