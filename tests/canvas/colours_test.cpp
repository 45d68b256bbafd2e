// The text's colours: the light ones read over black, 自動 picks for each
// element what reads over the photo under it (measured from the picture,
// not assumed), and weeks from Monday keep Sundays red.
#include "canvas/luminance.h"
#include "canvas/painters.h"
#include "canvas/redraw.h"
#include "raster/image_canvas.h"
#include "support/recording_canvas.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace koyomira;
using namespace std::chrono;
using koyomira::test::PrintedText;
using koyomira::test::RecordingCanvas;

namespace {

// A photo of noise around a level, as a night sky (with stars) or an
// overcast day; written as a BMP so that it reads back exactly.
QString writePhoto(const QString &path, int level, bool stars)
{
    QImage photo(1080, 2400, QImage::Format_RGB32);
    std::mt19937 random(level);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::uniform_int_distribution<int> sky(0, 400);
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const int v = std::clamp(level + noise(random), 0, 255);
            line[x] = stars && sky(random) == 0 ? qRgb(255, 255, 240) : qRgb(v, v, std::min(255, v + 10));
        }
    }
    EXPECT_TRUE(photo.save(path, "BMP"));
    return path;
}

CalendarState phoneState(const QString &photo, TextColours colours)
{
    CalendarState state;
    state.Layers = {{100, 1500, 0, 0}, {120, 1400, 0, 0}, {500, 1400, 0, 0}};
    state.BackgroundPath = photo;
    state.Options.scale = 8;
    state.Options.colours = colours;
    return state;
}

const RedrawInputs kPhone{.yearText = QStringLiteral("2027"),
    .monthIndex = 9,
    .heightText = QStringLiteral("2400"),
    .widthText = QStringLiteral("1080")};

} // namespace

TEST(LightColours, eachReadsOverBlackAtBetterThanFourAndAHalf)
{
    for (const Rgb colour :
        {kLightPalette.weekday, kLightPalette.sunday, kLightPalette.saturday, kLightPalette.labels})
        EXPECT_GE(ContrastRatio(colour, kBlack), 4.5)
            << int(colour.r) << "," << int(colour.g) << "," << int(colour.b);
    EXPECT_LT(ContrastRatio(kLightPalette.shadow, kBlack), 1.5) << "a dark shadow";
    // The luminance is the guidelines' own: white on black is 21 : 1.
    EXPECT_NEAR(ContrastRatio(Rgb{255, 255, 255}, kBlack), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(kRed, Rgb{255, 255, 255}), 4.0, 0.01);
}

// Over a dark photo 自動 takes the light colours, over a light one today's;
// each element's text against the median of the photo under its ink pixels
// reads at 4.5 : 1 or better.
TEST(AutomaticColours, eachElementReadsOverThePhotoUnderItsInk)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        QString photo;
        TextPalette expected;
    } photos[] = {
        {"night sky", writePhoto(dir.filePath(QStringLiteral("night.bmp")), 18, true), kLightPalette},
        {"overcast day", writePhoto(dir.filePath(QStringLiteral("day.bmp")), 225, false), kClassicPalette},
    };
    for (const auto &photo : photos) {
        SCOPED_TRACE(photo.name);
        ImageCanvas canvas;
        CalendarState bare = phoneState(photo.photo, TextColours::Automatic);
        for (LayerRec &rec : bare.Layers)
            rec.Hide = 1;
        Redraw(canvas, bare, kPhone);
        const QImage under = canvas.image().copy();

        for (int layer = 0; layer < kLayerCount; ++layer) {
            SCOPED_TRACE(layer);
            CalendarState state = phoneState(photo.photo, TextColours::Automatic);
            for (int other = 0; other < kLayerCount; ++other)
                state.Layers[other].Hide = other == layer ? 0 : 1;
            Redraw(canvas, state, kPhone);
            const QImage drawn = canvas.image();
            const TextPalette palette = PaletteFor(canvas, layer, state);
            EXPECT_EQ(palette, photo.expected);

            // The photo's luminance under every pixel the element's text set.
            std::vector<int> luminances;
            for (int y = 0; y < drawn.height(); ++y) {
                const auto *text = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
                const auto *behind = reinterpret_cast<const QRgb *>(under.constScanLine(y));
                for (int x = 0; x < drawn.width(); ++x)
                    if (text[x] != behind[x])
                        luminances.push_back(RelativeLuminance({std::uint8_t(qRed(behind[x])),
                            std::uint8_t(qGreen(behind[x])), std::uint8_t(qBlue(behind[x]))}));
            }
            ASSERT_GT(luminances.size(), 500u);
            std::nth_element(
                luminances.begin(), luminances.begin() + luminances.size() / 2, luminances.end());
            const int median = luminances[luminances.size() / 2];
            const Rgb text = layer == DatesLayer ? palette.weekday : palette.labels;
            const double ratio = ContrastRatio(RelativeLuminance(text), median);
            EXPECT_GE(ratio, 4.5) << "median luminance " << median;
            RecordProperty(
                std::string(photo.name) + " layer " + std::to_string(layer), std::to_string(ratio));
        }
    }
}

// The user's colours, the shadow pass in theirs.
TEST(OwnColours, everyPartTakesItsColour)
{
    RecordingCanvas main;
    RecordingCanvas shadow;
    CalendarState state;
    state.Options.colours = TextColours::Own;
    state.Options.holidays = true;
    state.Options.own = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}};
    state.CalendarDate = year(2026) / May / day(1);
    for (int layer = 0; layer < kLayerCount; ++layer) {
        DrawLayerText(main, 0, layer, state);
        DrawLayerText(shadow, 1, layer, state);
    }
    for (const PrintedText &p : shadow.printed)
        EXPECT_EQ(p.colour, (Rgb{13, 14, 15})) << p.text.toStdString();
    bool sawHoliday = false;
    bool sawSaturday = false;
    for (const PrintedText &p : main.printed) {
        if (p.points != 6) {
            EXPECT_EQ(p.colour, (Rgb{10, 11, 12}));
        }
        sawHoliday = sawHoliday || (p.text == u"04 " && p.colour == Rgb{4, 5, 6});
        sawSaturday = sawSaturday || (p.text == u"02 " && p.colour == Rgb{7, 8, 9});
    }
    EXPECT_TRUE(sawHoliday) << "4 May 2026, a holiday, in the Sunday colour";
    EXPECT_TRUE(sawSaturday);
}

// Weeks from Monday: the header reads 月 .. 金 土 日 over the same columns,
// Sundays are red in the last column and Saturdays blue before them.
TEST(MondayFirst, headerAndCellsFollowAndSundaysStayRed)
{
    RecordingCanvas canvas;
    CalendarState state;
    state.Options.mondayFirst = true;
    state.CalendarDate = year(2027) / August / day(1); // a Sunday
    DrawLayerText(canvas, 0, DatesLayer, state);
    ASSERT_GE(canvas.printed.size(), 4u);
    const std::vector<PrintedText> header(canvas.printed.begin(), canvas.printed.begin() + 4);
    EXPECT_EQ(header[0].text, QStringLiteral("月 火 水 木 金 "));
    EXPECT_EQ(header[0].colour, kBlack);
    EXPECT_EQ(header[1].text, QStringLiteral("土"));
    EXPECT_EQ(header[1].colour, kBlue);
    EXPECT_EQ(header[3].text, QStringLiteral("日"));
    EXPECT_EQ(header[3].colour, kRed);
    EXPECT_EQ(header[3].x, 18 * 4) << "over the seventh column, as 土 is over the seventh from Sunday";

    std::vector<PrintedText> cells(canvas.printed.begin() + 4, canvas.printed.end());
    // Six placeholders, then the 1st, a Sunday, in the last column and red.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cells[size_t(i)].text, QStringLiteral("・ ")) << i;
    EXPECT_EQ(cells[6].text, QStringLiteral("01 "));
    EXPECT_EQ(cells[6].colour, kRed);
    EXPECT_EQ(cells[5].colour, kBlue) << "the Saturday before it";
    EXPECT_EQ(cells[7].text, QStringLiteral("02 "));
    EXPECT_EQ(cells[7].colour, kBlack) << "Monday the 2nd starts the next line";
    EXPECT_EQ(WeekLines(state.CalendarDate, true), 6);
    EXPECT_EQ(WeekLines(state.CalendarDate, false), 5);
    EXPECT_EQ(cells.size(), 42u);

    // A month from a Monday has no leading placeholder.
    RecordingCanvas monday;
    state.CalendarDate = year(2027) / February / day(1);
    DrawLayerText(monday, 0, DatesLayer, state);
    EXPECT_EQ(monday.printed[4].text, QStringLiteral("01 "));
    EXPECT_EQ(WeekLines(state.CalendarDate, true), 4);
}
