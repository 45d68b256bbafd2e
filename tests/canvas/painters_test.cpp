#include "canvas/painters.h"
#include "support/recording_canvas.h"

#include <gtest/gtest.h>

#include <map>

using namespace koyomira;
using namespace std::chrono;
using koyomira::test::PrintedText;
using koyomira::test::RecordingCanvas;

namespace {

CalendarState stateFor(int y, unsigned m)
{
    CalendarState state;
    state.CalendarDate = year_month_day{year(y), month(m), day(1)};
    return state;
}

// The grid as text, one string per drawn line, keyed by line top.
std::vector<QString> gridLines(const std::vector<PrintedText> &printed)
{
    std::map<int, QString> lines;
    for (const PrintedText &p : printed)
        lines[p.y] += p.text;
    std::vector<QString> out;
    for (const auto &[y, text] : lines)
        out.push_back(text);
    return out;
}

struct GridCase {
    const char *name;
    int year;
    unsigned month;
    int weekLines;
    int leadingPlaceholders;
    int trailingPlaceholders;
};

void PrintTo(const GridCase &c, std::ostream *os)
{
    *os << c.name;
}

class DatesGrid : public ::testing::TestWithParam<GridCase> { };

TEST_P(DatesGrid, hasCompleteWeekLinesAndPlaceholdersOnlyOutsideTheMonth)
{
    const GridCase &c = GetParam();
    RecordingCanvas canvas;
    DrawLayerText(canvas, 0, DatesLayer, stateFor(c.year, c.month));

    const auto lines = gridLines(canvas.printed);
    ASSERT_EQ(static_cast<int>(lines.size()), 1 + c.weekLines);
    EXPECT_EQ(lines[0], QStringLiteral("日 月 火 水 木 金 土"));

    QString cells;
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), 7 * 3 - lines[i].count(u'・')) << "line " << i << " is not 7 cells";
        cells += lines[i];
    }
    const QString dot = QStringLiteral("・ ");
    int leading = 0;
    while (cells.mid(leading * 2, 2) == dot)
        ++leading;
    EXPECT_EQ(leading, c.leadingPlaceholders);
    EXPECT_EQ(cells.count(u'・'), c.leadingPlaceholders + c.trailingPlaceholders);
    const int days = DaysInMonth(stateFor(c.year, c.month).CalendarDate);
    EXPECT_TRUE(cells.contains(QStringLiteral("%1 ").arg(days)));
    EXPECT_FALSE(cells.contains(QStringLiteral("%1 ").arg(days + 1)));
}

INSTANTIATE_TEST_SUITE_P(Months, DatesGrid,
    ::testing::Values(GridCase{"firstIsSunday_Sep2002", 2002, 9, 5, 0, 5},
        GridCase{"firstIsSaturday_Jun2002", 2002, 6, 6, 6, 6},
        GridCase{"commonFebruaryFromSunday_Feb2015", 2015, 2, 4, 0, 0},
        GridCase{"leapFebruaryFromSunday_Feb2004", 2004, 2, 5, 0, 6},
        GridCase{"lastIsSaturday_Aug2002", 2002, 8, 5, 4, 0},
        GridCase{"thirtyOneDaysFromSaturday_Mar2003", 2003, 3, 6, 6, 5}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST(DatesGridDetail, august2002_matchesTheLayoutCellByCell)
{
    RecordingCanvas canvas;
    CalendarState state = stateFor(2002, 8);
    state.Layers[DatesLayer] = {10, 20, 0, 0};
    DrawLayerText(canvas, 0, DatesLayer, state);

    const auto lines = gridLines(canvas.printed);
    const std::vector<QString> expected{
        QStringLiteral("日 月 火 水 木 金 土"),
        QStringLiteral("・ ・ ・ ・ 01 02 03 "),
        QStringLiteral("04 05 06 07 08 09 10 "),
        QStringLiteral("11 12 13 14 15 16 17 "),
        QStringLiteral("18 19 20 21 22 23 24 "),
        QStringLiteral("25 26 27 28 29 30 31 "),
    };
    EXPECT_EQ(lines, expected);

    // Header pieces and their colours, on the origin line.
    ASSERT_GE(canvas.printed.size(), 3u);
    EXPECT_EQ(canvas.printed[0].text, QStringLiteral("日"));
    EXPECT_EQ(canvas.printed[0].colour, kRed);
    EXPECT_EQ(canvas.printed[1].colour, kBlack);
    EXPECT_EQ(canvas.printed[2].text, QStringLiteral("土"));
    EXPECT_EQ(canvas.printed[2].colour, kBlue);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(canvas.printed[i].y, 20);
        EXPECT_EQ(canvas.printed[i].points, 6);
    }
    EXPECT_EQ(canvas.printed[0].x, 10);

    // First week: red dot under 日, black dots, 03 in blue under 土; lines 7 px apart.
    const PrintedText *cells = &canvas.printed[3];
    EXPECT_EQ(cells[0].text, QStringLiteral("・ "));
    EXPECT_EQ(cells[0].colour, kRed);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(cells[i].colour, kBlack);
    EXPECT_EQ(cells[6].text, QStringLiteral("03 "));
    EXPECT_EQ(cells[6].colour, kBlue);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(cells[i].y, 27);
        EXPECT_EQ(cells[i].x, 10 + 12 * i) << "cells are three half-widths apart";
        EXPECT_TRUE(cells[i].stayOnLine);
    }
    EXPECT_EQ(cells[7].y, 34);
    EXPECT_EQ(canvas.printed.back().text, QStringLiteral("31 "));
    EXPECT_EQ(canvas.printed.back().colour, kBlue);
}

TEST(DatesGridDetail, leapFebruaryFromSunday_endsWith29UnderSundayThenSixPlaceholders)
{
    RecordingCanvas canvas;
    DrawLayerText(canvas, 0, DatesLayer, stateFor(2004, 2));
    const auto lines = gridLines(canvas.printed);
    EXPECT_EQ(lines.back(), QStringLiteral("29 ・ ・ ・ ・ ・ ・ "));
    const auto &last = canvas.printed[canvas.printed.size() - 7];
    EXPECT_EQ(last.text, QStringLiteral("29 "));
    EXPECT_EQ(last.colour, kRed);
}

TEST(ShadowPass, everyPieceIsGreyAndOnePixelRight)
{
    for (int layer : {DatesLayer, MonthLayer, YearLayer}) {
        CalendarState state = stateFor(2002, 5);
        state.Layers[layer] = {30, 40, 0, 0};
        RecordingCanvas mainPass;
        RecordingCanvas shadowPass;
        DrawLayerText(mainPass, 0, layer, state);
        DrawLayerText(shadowPass, 1, layer, state);

        ASSERT_EQ(mainPass.printed.size(), shadowPass.printed.size()) << "layer " << layer;
        bool sawColour = false;
        for (size_t i = 0; i < mainPass.printed.size(); ++i) {
            const PrintedText &m = mainPass.printed[i];
            const PrintedText &s = shadowPass.printed[i];
            EXPECT_EQ(s.text, m.text);
            EXPECT_EQ(s.x, m.x + 1);
            EXPECT_EQ(s.y, m.y) << "no vertical shift";
            EXPECT_EQ(s.colour, kShadowGrey);
            sawColour = sawColour || !(m.colour == kShadowGrey);
        }
        EXPECT_TRUE(sawColour);
    }
}

TEST(Labels, monthAndYearTextsFontsAndLineEnd)
{
    struct Case {
        int layer;
        int year;
        unsigned month;
        QString text;
        int points;
    };
    const Case cases[] = {
        {MonthLayer, 2002, 5, QStringLiteral(" 05 "), 8},
        {MonthLayer, 2002, 1, QStringLiteral(" 01 "), 8},
        {MonthLayer, 2002, 12, QStringLiteral(" 12 "), 8},
        {YearLayer, 2002, 5, QStringLiteral("-2002-"), 10},
        {YearLayer, 50, 5, QStringLiteral("-0050-"), 10},
        {YearLayer, 7, 5, QStringLiteral("-0007-"), 10},
    };
    for (const Case &c : cases) {
        RecordingCanvas canvas;
        CalendarState state = stateFor(c.year, c.month);
        state.Layers[c.layer] = {-3, 7, 0, 1};
        DrawLayerText(canvas, 0, c.layer, state);
        ASSERT_EQ(canvas.printed.size(), 1u);
        const PrintedText &p = canvas.printed[0];
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.points, c.points);
        EXPECT_EQ(p.colour, kBlack);
        EXPECT_FALSE(p.stayOnLine);
        EXPECT_EQ(p.x, -3);
        EXPECT_EQ(p.y, 7);
    }
}

TEST(HiddenLayer, drawsNothingInEitherPassNorABox)
{
    for (int layer : {DatesLayer, MonthLayer, YearLayer}) {
        CalendarState state = stateFor(2002, 5);
        state.Layers[layer] = {0, 0, 1, 1};
        RecordingCanvas canvas;
        DrawLayerText(canvas, 0, layer, state);
        DrawLayerText(canvas, 1, layer, state);
        DrawBacking(canvas, state.Layers, layer);
        EXPECT_TRUE(canvas.calls.isEmpty()) << canvas.calls.join(u',').toStdString();
    }
}

TEST(Backing, boxCoversTheExtentWithBothCornersInMergePenNotThenCopy)
{
    struct Case {
        int layer;
        int w, h;
    };
    for (const Case c : {Case{DatesLayer, 81, 42}, Case{MonthLayer, 21, 8}, Case{YearLayer, 45, 11}}) {
        LayerTable layers;
        layers[c.layer] = {5, 6, 0, 1};
        RecordingCanvas canvas;
        DrawBacking(canvas, layers, c.layer);
        ASSERT_EQ(canvas.filled.size(), 1u);
        const auto &f = canvas.filled[0];
        EXPECT_EQ(f.x1, 5);
        EXPECT_EQ(f.y1, 6);
        EXPECT_EQ(f.x2, 5 + c.w);
        EXPECT_EQ(f.y2, 6 + c.h);
        EXPECT_EQ(f.colour, kShadowGrey);
        EXPECT_EQ(f.mode, RasterMode::MergePenNot);
        EXPECT_EQ(canvas.rasterMode(), RasterMode::Copy);
    }

    LayerTable none;
    none[DatesLayer] = {0, 0, 0, 0};
    RecordingCanvas canvas;
    DrawBacking(canvas, none, DatesLayer);
    EXPECT_TRUE(canvas.filled.empty());

    LayerTable hideTwo; // Hide only counts when it is 1
    hideTwo[DatesLayer] = {0, 0, 2, -1};
    DrawBacking(canvas, hideTwo, DatesLayer);
    EXPECT_EQ(canvas.filled.size(), 1u);
}

TEST(ExtremePositions, stayFarOffCanvasWithoutOverflow)
{
    CalendarState state = stateFor(2002, 5);
    state.Layers[DatesLayer] = {INT32_MAX, INT32_MIN, 0, 1};
    RecordingCanvas canvas;
    DrawBacking(canvas, state.Layers, DatesLayer);
    DrawLayerText(canvas, 1, DatesLayer, state);
    ASSERT_FALSE(canvas.printed.empty());
    EXPECT_GT(canvas.printed[0].x, 100000);
    EXPECT_LT(canvas.printed[0].y, -100000);
    EXPECT_GT(canvas.filled[0].x2, canvas.filled[0].x1 - 1);
}

TEST(CalendarFacts, daysAndFirstWeekday)
{
    EXPECT_EQ(DaysInMonth(year_month_day{year(2000), February, day(1)}), 29);
    EXPECT_EQ(DaysInMonth(year_month_day{year(1900), February, day(1)}), 28);
    EXPECT_EQ(DaysInMonth(year_month_day{year(2004), February, day(1)}), 29);
    EXPECT_EQ(DaysInMonth(year_month_day{year(2002), April, day(1)}), 30);
    EXPECT_EQ(FirstWeekday(year_month_day{year(2002), August, day(1)}), 5); // Thursday
    EXPECT_EQ(FirstWeekday(year_month_day{year(2002), September, day(1)}), 1); // Sunday
    EXPECT_EQ(FirstWeekday(year_month_day{year(2002), June, day(1)}), 7); // Saturday
}

} // namespace
