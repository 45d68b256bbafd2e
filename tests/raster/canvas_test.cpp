#include "canvas/redraw.h"
#include "raster/calendar_font.h"
#include "raster/image_canvas.h"
#include "support/qt_printers.h"
#include "support/test_pictures.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

using namespace koyomira;
using namespace koyomira::test;

namespace {

constexpr QRgb kWhite = 0xffffffff;
constexpr QRgb kGrey = 0xffc8c8c8;

QRgb rgb(int r, int g, int b)
{
    return qRgb(r, g, b);
}

class CanvasTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    RedrawInputs inputs(int width = 100, int height = 120) const
    {
        return {
            .yearText = QStringLiteral("2002"),
            .monthIndex = 4,
            .heightText = QString::number(height),
            .widthText = QString::number(width),
        };
    }
};

TEST_F(CanvasTest, fontIsDualWidthAtTheGridSizeAndDrawnWithoutAntialiasing)
{
    EXPECT_EQ(CalendarFont::pixelSizeForPoints(6), 8);
    EXPECT_EQ(CalendarFont::pixelSizeForPoints(8), 11);
    EXPECT_EQ(CalendarFont::pixelSizeForPoints(10), 13);
    const QFont grid = CalendarFont::forPoints(6);
    EXPECT_TRUE(CalendarFont::isDualWidth(grid)) << grid.family().toStdString();
    EXPECT_EQ(grid.pixelSize(), 8);
    EXPECT_TRUE(grid.styleStrategy() & QFont::NoAntialias);
    EXPECT_EQ(QFontMetrics(grid).horizontalAdvance(QStringLiteral("・ ")), 12);
}

TEST_F(CanvasTest, printAdvancesByTheTextWidthOrToTheNextLine)
{
    ImageCanvas canvas;
    canvas.setSize(100, 100);
    canvas.setFontSize(6, 1);
    canvas.moveTo(10, 20);
    canvas.print(QStringLiteral("日"), true);
    canvas.print(QStringLiteral(" 月"), true);
    canvas.setForeColor(kRed);
    canvas.print(QStringLiteral("0"), false);
    canvas.print(QStringLiteral("1"), true);

    // Glyph pixels start at or right of x=10, and the "0" starts at 10+8+12.
    const QImage &img = canvas.image();
    int firstRedX = 100;
    int firstRedY = 100;
    int secondLineRed = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if (img.pixel(x, y) == rgb(255, 0, 0)) {
                if (y < 20 + 8) {
                    firstRedX = std::min(firstRedX, x);
                    firstRedY = std::min(firstRedY, y);
                } else {
                    ++secondLineRed;
                }
            }
    EXPECT_LE(firstRedX, 10 + 8 + 12 + 4);
    EXPECT_GE(firstRedX, 10 + 8 + 12) << "the red '0' follows the two pieces on the line";
    EXPECT_GE(firstRedY, 20);
    EXPECT_GT(secondLineRed, 0) << "the '1' went to the next line at x = 0";
}

TEST_F(CanvasTest, printSetsExactlyThePixelsThePainterWouldDraw)
{
    struct Case {
        int points;
        const char16_t *text;
        int x, y;
    };
    const Case cases[] = {
        {6, u"日 月 火 水 木 金 土", 3, 2}, {6, u"・ 01 23 ", 0, 0}, {6, u"31 ", 45, 37}, {8, u" 05 ", 7, 9},
        {10, u"-2002-", 30, 40}, {10, u"-0050-", -9, -4},
        {6, u"17 ", 44, 44}, // cut at the bottom-right corner
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        ImageCanvas canvas;
        canvas.setSize(50, 50);
        canvas.setFontSize(c.points, 1);
        canvas.setForeColor(kBlue);
        canvas.moveTo(c.x, c.y);
        canvas.print(text, true);

        QImage expected(50, 50, QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            const QFont font = CalendarFont::forPoints(c.points);
            QPainter p(&expected);
            p.setFont(font);
            p.setPen(QColor(0, 0, 255));
            p.drawText(QPoint(c.x, c.y + QFontMetrics(font).ascent()), text);
        }
        EXPECT_EQ(canvas.image(), expected) << text.toStdString();
        EXPECT_NE(expected, [] {
            QImage w(50, 50, QImage::Format_RGB32);
            w.fill(Qt::white);
            return w;
        }());
    }
}

TEST_F(CanvasTest, emptyBackgroundShowsTheWindowColour)
{
    ImageCanvas canvas;
    canvas.setSize(7, 5);
    canvas.clear();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(canvas.image().pixel(x, y), kWhite);

    canvas.setWindowColor(QColor(1, 2, 3));
    canvas.clear();
    EXPECT_EQ(canvas.image().pixel(6, 4), rgb(1, 2, 3));
    EXPECT_EQ(canvas.image().format(), QImage::Format_RGB32);
}

TEST_F(CanvasTest, fillRectIncludesBothCornersAndMergePenNotIsExactPerChannel)
{
    struct Case {
        QRgb under;
        QRgb expected;
    };
    const Case cases[] = {
        {kWhite, kGrey},
        {rgb(10, 100, 250), rgb(253, 219, 205)},
        {rgb(0, 0, 0), kWhite},
        {rgb(128, 128, 128), kWhite},
    };
    for (const Case &c : cases) {
        QImage bg(20, 20, QImage::Format_RGB32);
        bg.fill(c.under);
        writeImage(bg, path("under.bmp"), "bmp");
        ImageCanvas canvas;
        canvas.setSize(20, 20);
        canvas.setBackground(path("under.bmp"));
        canvas.setRasterMode(RasterMode::MergePenNot);
        canvas.fillRect(12, 13, 2, 3, kShadowGrey); // corners given in either order
        const QImage &img = canvas.image();
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool inside = x >= 2 && x <= 12 && y >= 3 && y <= 13;
                ASSERT_EQ(img.pixel(x, y), inside ? c.expected : c.under) << x << "," << y;
            }
    }

    ImageCanvas canvas;
    canvas.setSize(5, 5);
    canvas.setRasterMode(RasterMode::Copy);
    canvas.fillRect(-10, -10, 0, 0, kRed);
    canvas.fillRect(4, 4, 40, 40, kBlue);
    EXPECT_EQ(canvas.image().pixel(0, 0), rgb(255, 0, 0));
    EXPECT_EQ(canvas.image().pixel(1, 1), kWhite);
    EXPECT_EQ(canvas.image().pixel(4, 4), rgb(0, 0, 255));
}

TEST_F(CanvasTest, backgroundSitsTopLeftAtItsOwnSizeCutAtTheEdge)
{
    const QImage picture = quadrants(40, 30, rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255), rgb(9, 9, 9));
    writeImage(picture, path("bg.bmp"), "bmp");
    writeImage(picture, path("bg.jpg"), "jpg");
    writeBytes(path("bg.gif"), encodeGif(picture));

    for (const char *name : {"bg.bmp", "bg.gif", "bg.jpg"}) {
        ImageCanvas canvas;
        canvas.setSize(50, 20); // wider and lower than the picture
        canvas.setBackground(path(name));
        const QImage &img = canvas.image();
        const bool exact = QByteArray(name) != "bg.jpg";
        auto near = [&](QRgb a, QRgb b) {
            return exact ? a == b
                         : std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24
                    && std::abs(qBlue(a) - qBlue(b)) < 24;
        };
        EXPECT_TRUE(near(img.pixel(2, 2), rgb(255, 0, 0))) << name;
        EXPECT_TRUE(near(img.pixel(37, 2), rgb(0, 255, 0))) << name;
        EXPECT_TRUE(near(img.pixel(2, 18), rgb(0, 0, 255))) << name;
        EXPECT_EQ(img.pixel(45, 10), kWhite) << name << ": right of the picture is the window colour";
    }
}

TEST_F(CanvasTest, badPicturesAreRefusedAndLeaveTheOldBackground)
{
    QImage good(300, 200, QImage::Format_RGB32);
    good.fill(rgb(10, 100, 250));
    writeImage(good, path("good.bmp"), "bmp");
    writeImage(good, path("good.jpg"), "jpg");
    const QByteArray gif = encodeGif(good);
    writeBytes(path("good.gif"), gif);

    const QByteArray bmp = readBytes(path("good.bmp"));
    const QByteArray jpg = readBytes(path("good.jpg"));
    writeBytes(path("truncated.bmp"), bmp.left(bmp.size() / 2));
    writeBytes(path("truncated.jpg"), jpg.left(jpg.size() / 2));
    writeBytes(path("truncated.gif"), gif.left(gif.size() / 2));
    writeBytes(path("headeronly.jpg"), jpg.left(300));
    QByteArray corrupt = jpg;
    for (qsizetype i = 400; i < corrupt.size() - 2; i += 7)
        corrupt[i] = char(0xff);
    writeBytes(path("corrupt.jpg"), corrupt);
    writeBytes(path("text.jpg"), "this is not a picture");
    writeBytes(path("empty.gif"), QByteArray());
    writeBytes(path("huge.bmp"), bmpHeaderClaiming(60000, 60000));
    writeBytes(path("large.bmp"), bmpHeaderClaiming(20000, 20000));
    writeBytes(path("picture.tif"), QByteArray("II*\0\x08\0\0\0", 8)); // a kind not read

    for (const char *name : {"truncated.bmp", "truncated.jpg", "truncated.gif", "headeronly.jpg",
             "corrupt.jpg", "text.jpg", "empty.gif", "huge.bmp", "large.bmp", "picture.tif", "missing.bmp"}) {
        ImageCanvas canvas;
        canvas.setSize(100, 100);
        QImage old(100, 100, QImage::Format_RGB32);
        old.fill(rgb(1, 2, 3));
        writeImage(old, path("old.bmp"), "bmp");
        canvas.setBackground(path("old.bmp"));
        EXPECT_THROW(canvas.setBackground(path(name)), CanvasError) << name;
        EXPECT_EQ(canvas.backgroundPath(), path("old.bmp")) << name;
        canvas.clear();
        EXPECT_EQ(canvas.image().pixel(50, 50), rgb(1, 2, 3)) << name;
    }
}

TEST_F(CanvasTest, backgroundFollowsTheFileOnDiskAndALargerCanvas)
{
    QImage blue(400, 300, QImage::Format_RGB32);
    blue.fill(rgb(0, 0, 255));
    writeImage(blue, path("bg.bmp"), "bmp");

    ImageCanvas canvas;
    canvas.setSize(50, 40);
    canvas.setBackground(path("bg.bmp"));
    EXPECT_EQ(canvas.image().pixel(49, 39), rgb(0, 0, 255));

    // Same size, new content, new modification time: shown at the next load.
    QImage red = blue;
    red.fill(rgb(255, 0, 0));
    writeImage(red, path("bg.bmp"), "bmp");
    {
        QFile file(path("bg.bmp"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    canvas.setBackground(path("bg.bmp"));
    EXPECT_EQ(canvas.image().pixel(10, 10), rgb(255, 0, 0));

    // A canvas grown past what was decoded gets the rest of the picture.
    canvas.setSize(300, 250);
    canvas.setBackground(path("bg.bmp"));
    EXPECT_EQ(canvas.image().pixel(299, 249), rgb(255, 0, 0));

    canvas.setBackground(QString());
    canvas.clear();
    EXPECT_EQ(canvas.image().pixel(10, 10), kWhite);
    EXPECT_TRUE(canvas.backgroundPath().isEmpty());
}

TEST_F(CanvasTest, sizesOutsideTheLimitsAreErrorsAndZeroIsAnEmptyCanvas)
{
    ImageCanvas canvas;
    canvas.setSize(10, 10);
    for (auto [w, h] : {std::pair{-1, 10}, {10, -1}, {CanvasSurface::kMaxSide + 1, 10}, {10, 99999}}) {
        EXPECT_THROW(canvas.setSize(w, h), CanvasError);
        EXPECT_EQ(canvas.width(), 10);
    }
    canvas.setSize(0, 0);
    canvas.clear();
    canvas.setFontSize(6, 1);
    canvas.print(QStringLiteral("01 "), true); // nothing to draw on, but no failure
    canvas.fillRect(0, 0, 5, 5, kRed);
    EXPECT_TRUE(canvas.image().isNull());
    EXPECT_THROW(canvas.exportBitmap(path("empty.bmp")), CanvasError);
    EXPECT_FALSE(QFile::exists(path("empty.bmp")));
}

TEST_F(CanvasTest, exportWritesA24BitBmpThatReadsBackPixelForPixel)
{
    ImageCanvas canvas;
    CalendarState state;
    state.Layers[DatesLayer] = {3, 4, 0, 1};
    state.Layers[YearLayer] = {40, 80, 0, 1};
    Redraw(canvas, state, inputs(101, 120));

    canvas.exportBitmap(path("out.bmp"));
    const QByteArray bytes = readBytes(path("out.bmp"));
    ASSERT_GE(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    EXPECT_EQ(quint8(bytes[28]) | (quint8(bytes[29]) << 8), 24) << "bits per pixel";
    const int rowBytes = (101 * 3 + 3) & ~3;
    EXPECT_EQ(bytes.size(), 54 + rowBytes * 120);

    QImage back(path("out.bmp"));
    ASSERT_EQ(back.size(), QSize(101, 120));
    back.convertTo(QImage::Format_RGB32);
    EXPECT_EQ(back, canvas.image());

    // A folder that does not exist: an error, and no file.
    EXPECT_THROW(canvas.exportBitmap(path("no/such/folder/out.bmp")), CanvasError);
}

// A disk that fills up part-way, early or in the last bytes: the export
// fails and the earlier file is left as it was.
TEST_F(CanvasTest, exportThatRunsOutOfRoomLeavesTheOldFile)
{
    ImageCanvas canvas;
    CalendarState state;
    Redraw(canvas, state, inputs(101, 120));
    const qint64 fullSize = 54 + ((101 * 3 + 3) & ~3) * 120;
    const QByteArray old(300, '\x55');

    for (const qint64 limit : {qint64(1000), fullSize - 5}) {
        writeBytes(path("out.bmp"), old);
        bool threw = false;
        try {
            const FileSizeLimit full(limit);
            canvas.exportBitmap(path("out.bmp"));
        } catch (const CanvasError &) {
            threw = true;
        }

        EXPECT_TRUE(threw) << limit;
        EXPECT_EQ(readBytes(path("out.bmp")), old) << limit;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.bmp")}) << limit;
    }
}

// The whole picture drawn by Redraw on the real canvas.

std::vector<QPoint> pixelsOf(const QImage &img, QRgb colour)
{
    std::vector<QPoint> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == colour)
                out.emplace_back(x, y);
    return out;
}

TEST_F(CanvasTest, redrawUsesPureColoursAndEveryShadowPixelIsOneRightOfText)
{
    ImageCanvas canvas;
    CalendarState state;
    state.Layers[DatesLayer] = {2, 2, 0, 0};
    state.Layers[MonthLayer] = {10, 60, 0, 0};
    state.Layers[YearLayer] = {30, 90, 0, 0};
    Redraw(canvas, state, inputs(120, 120));
    const QImage &img = canvas.image();

    const QSet<QRgb> allowed{kWhite, kGrey, rgb(255, 0, 0), rgb(0, 0, 0), rgb(0, 0, 255)};
    QSet<QRgb> seen;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            seen.insert(img.pixel(x, y));
    EXPECT_TRUE(seen.subtract(allowed).isEmpty()) << "anti-aliased or blended pixels";

    const auto grey = pixelsOf(img, kGrey);
    ASSERT_FALSE(grey.empty());
    for (const QPoint &p : grey) {
        const QRgb left = img.pixel(p.x() - 1, p.y());
        EXPECT_TRUE(left != kWhite && left != kGrey) << "shadow at " << p.x() << "," << p.y();
    }
    // And every text pixel casts a shadow unless text covers it.
    for (QRgb colour : {rgb(255, 0, 0), rgb(0, 0, 0), rgb(0, 0, 255)})
        for (const QPoint &p : pixelsOf(img, colour))
            EXPECT_NE(img.pixel(p.x() + 1, p.y()), kWhite) << p.x() << "," << p.y();

    EXPECT_FALSE(pixelsOf(img, rgb(255, 0, 0)).empty());
    EXPECT_FALSE(pixelsOf(img, rgb(0, 0, 255)).empty());
}

TEST_F(CanvasTest, datesBackingBoxCovers82By43)
{
    ImageCanvas canvas;
    CalendarState state;
    state.Layers[DatesLayer] = {5, 6, 0, 1};
    state.Layers[MonthLayer].Hide = 1;
    state.Layers[YearLayer].Hide = 1;
    Redraw(canvas, state, inputs(100, 120));
    const QImage &img = canvas.image();
    int minX = 1000, minY = 1000, maxX = -1, maxY = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != kWhite) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
    EXPECT_EQ(minX, 5);
    EXPECT_EQ(minY, 6);
    EXPECT_EQ(maxX - minX + 1, 82);
    EXPECT_EQ(maxY - minY + 1, 43);
    EXPECT_EQ(img.pixel(5, 6), kGrey);
    EXPECT_EQ(img.pixel(86, 48), kGrey);
}

TEST_F(CanvasTest, allHiddenLeavesOnlyTheBackground)
{
    const QImage picture = quadrants(100, 120, rgb(10, 100, 250), rgb(0, 0, 0), rgb(128, 128, 128), kWhite);
    writeImage(picture, path("bg.bmp"), "bmp");
    ImageCanvas canvas;
    CalendarState state;
    state.BackgroundPath = path("bg.bmp");
    for (int layer = 0; layer < 3; ++layer)
        state.Layers[layer] = {layer * 10, layer * 20, 1, 1};
    Redraw(canvas, state, inputs(100, 120));
    EXPECT_EQ(canvas.image(), picture);
}

TEST_F(CanvasTest, narrowCanvasCutsTheGridAtTheRightEdge)
{
    ImageCanvas canvas;
    CalendarState state;
    state.Layers[DatesLayer] = {0, 0, 0, 1};
    state.Layers[MonthLayer].Hide = 1;
    state.Layers[YearLayer].Hide = 1;
    Redraw(canvas, state, inputs(50, 120));
    const QImage &img = canvas.image();
    ASSERT_EQ(img.width(), 50);
    // The box runs to the edge on every row it covers.
    for (int y = 0; y <= 42; ++y)
        EXPECT_NE(img.pixel(49, y), kWhite) << y;
    EXPECT_EQ(img.pixel(49, 43), kWhite);
}

} // namespace

// A redraw puts back only what the last one drew over an unchanged
// background; after any sequence of changes the picture is what a fresh
// canvas draws of the same state.
TEST_F(CanvasTest, redrawOnTheSameCanvasEqualsAFreshOneAfterEveryChange)
{
    writeImage(quadrants(300, 260, rgb(10, 100, 250), rgb(240, 240, 40), rgb(30, 30, 30), rgb(128, 128, 128)),
        path("photo.bmp"), "bmp");
    writeImage(quadrants(300, 260, rgb(200, 0, 0), rgb(0, 200, 0), rgb(0, 0, 200), rgb(90, 90, 90)),
        path("other.bmp"), "bmp");
    ImageCanvas canvas;
    canvas.setDecodeHeadroom(true);
    CalendarState state;
    state.BackgroundPath = path("photo.bmp");
    RedrawInputs in = inputs(200, 180);
    const std::vector<std::function<void()>> changes{
        [&] {
            state.Layers[DatesLayer] = {10, 20, 0, 1};
        },
        [&] { state.Layers[DatesLayer].X = 90; },
        [&] {
            state.Layers[YearLayer] = {5, 150, 0, 1};
        },
        [&] { state.Options.scale = 2; },
        [&] { state.Layers[DatesLayer].Hide = 1; },
        [&] { state.BackgroundPath = path("other.bmp"); },
        [&] { in = inputs(240, 180); },
        [&] { in = inputs(120, 100); },
        [&] { state.BackgroundPath.clear(); },
        [&] { canvas.setWindowColor(QColor(1, 2, 3)); },
        [&] { state.Layers[DatesLayer].Hide = 0; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        Redraw(canvas, state, in);
        const QImage kept = canvas.image().copy(); // a picture handed out, as the writer holds one
        Redraw(canvas, state, in);
        ImageCanvas fresh;
        fresh.setWindowColor(canvas.windowColor());
        CalendarState same = state;
        Redraw(fresh, same, in);
        EXPECT_EQ(canvas.image(), fresh.image()) << "after change " << i;
        EXPECT_EQ(kept, fresh.image()) << "after change " << i;
    }
}

namespace {

// One picture drawn from scratch: what a redraw does to the canvas.
struct Drawing {
    const char *name;
    QString background; // empty: none
    QSize size;
    QColor window = Qt::white;
    int scale = 1;
    QPoint textAt;
    QRect box; // drawn with MergePenNot
    bool holdPicture = false; // a copy of the picture is kept, as a writer keeps one
};

void draw(ImageCanvas &canvas, const Drawing &d)
{
    canvas.setWindowColor(d.window);
    canvas.clear();
    canvas.setSize(d.size.width(), d.size.height());
    canvas.setBackground(d.background);
    canvas.setFontSize(6, d.scale);
    canvas.setForeColor({200, 200, 200});
    canvas.moveTo(d.textAt.x() + 1, d.textAt.y());
    canvas.print(QStringLiteral("2027 五月"), true);
    canvas.setForeColor({255, 0, 0});
    canvas.moveTo(d.textAt.x(), d.textAt.y());
    canvas.print(QStringLiteral("2027 五月"), true);
    canvas.setRasterMode(RasterMode::MergePenNot);
    canvas.fillRect(d.box.left(), d.box.top(), d.box.right(), d.box.bottom(), {200, 200, 200});
    canvas.setRasterMode(RasterMode::Copy);
}

} // namespace

// A canvas redrawn again and again puts back only the rows drawn on since
// its last reset, where it can; every picture must still be the one a
// fresh canvas draws.
TEST_F(CanvasTest, redrawingOnTheSameCanvasGivesWhatAFreshCanvasDraws)
{
    writeImage(quadrants(90, 70, rgb(10, 100, 250), rgb(240, 240, 40), rgb(30, 30, 30), rgb(128, 128, 128)),
        path("a.bmp"), "bmp");
    writeImage(quadrants(200, 200, rgb(250, 0, 0), rgb(0, 250, 0), rgb(0, 0, 250), rgb(9, 9, 9)),
        path("b.bmp"), "bmp");
    const QString a = path("a.bmp");
    const QString b = path("b.bmp");
    const QSize size(120, 100);
    const Drawing steps[] = {
        {"first", a, size, Qt::white, 1, {5, 10}, {0, 40, 50, 60}},
        {"text lower, box higher", a, size, Qt::white, 1, {5, 70}, {10, 5, 60, 20}},
        {"scaled, blended text", a, size, Qt::white, 3, {5, 30}, {0, 0, 0, 0}},
        {"half above the top", a, size, Qt::white, 2, {0, -6}, {-5, -5, 200, 3}},
        {"half below the bottom", a, size, Qt::white, 2, {60, 95}, {50, 90, 300, 300}},
        {"window colour changed", a, size, QColor(1, 2, 3), 1, {5, 10}, {0, 40, 50, 60}},
        {"background changed", b, size, QColor(1, 2, 3), 1, {5, 50}, {0, 0, 10, 10}},
        {"no background", QString(), size, Qt::white, 1, {5, 20}, {0, 40, 50, 60}},
        {"held by a writer", a, size, Qt::white, 1, {5, 10}, {0, 40, 50, 60}, true},
        {"after the held one", a, size, Qt::white, 1, {5, 80}, {0, 0, 119, 99}},
        {"smaller", a, {60, 50}, Qt::white, 1, {5, 10}, {0, 40, 50, 60}},
        {"larger again", a, size, Qt::white, 1, {5, 10}, {0, 40, 50, 60}},
        {"unchanged", a, size, Qt::white, 1, {5, 10}, {0, 40, 50, 60}},
    };
    ImageCanvas canvas;
    std::vector<QImage> held;
    for (const Drawing &step : steps) {
        SCOPED_TRACE(step.name);
        draw(canvas, step);
        ImageCanvas fresh;
        draw(fresh, step);
        ASSERT_EQ(canvas.image(), fresh.image());
        if (step.holdPicture)
            held.push_back(canvas.image());
    }
    ASSERT_EQ(held.size(), 1u);
    ImageCanvas fresh;
    draw(fresh, steps[8]);
    EXPECT_EQ(held.front(), fresh.image()) << "the held picture stays as it was drawn";
}

// The storage of a picture a writer held comes back to the canvas when the
// picture goes, and serves the next image: put back only where it was
// drawn on, or whole at another size within it; every picture is still the
// one a fresh canvas draws.
TEST_F(CanvasTest, aHeldPicturesStorageComesBackAndIsPutBackOnlyWhereDrawnOn)
{
    writeImage(quadrants(90, 70, rgb(10, 100, 250), rgb(240, 240, 40), rgb(30, 30, 30), rgb(128, 128, 128)),
        path("a.bmp"), "bmp");
    const QString a = path("a.bmp");
    const Drawing first{"first", a, {120, 100}, Qt::white, 1, {5, 10}, {0, 40, 50, 60}};
    const Drawing second{"second", a, {120, 100}, Qt::white, 2, {5, 70}, {10, 5, 60, 20}};
    const Drawing third{"third", a, {120, 100}, Qt::white, 1, {40, 40}, {70, 70, 90, 90}};
    const Drawing wider{"wider", a, {124, 100}, Qt::white, 1, {40, 40}, {70, 70, 90, 90}};
    auto expect = [this](ImageCanvas &canvas, const Drawing &d) {
        ImageCanvas fresh;
        draw(fresh, d);
        EXPECT_EQ(canvas.image(), fresh.image()) << d.name;
    };

    ImageCanvas canvas;
    draw(canvas, first);
    QImage held = canvas.image();
    const uchar *storage = held.constBits();
    draw(canvas, second);
    EXPECT_NE(canvas.image().constBits(), storage) << "drawn elsewhere while the picture is held";
    expect(canvas, second);
    held = QImage(); // back to the canvas, as the spare

    QImage heldAgain = canvas.image();
    draw(canvas, third);
    EXPECT_EQ(canvas.image().constBits(), storage) << "the spare serves the next image";
    expect(canvas, third);
    EXPECT_NE(heldAgain.constBits(), storage);
    heldAgain = QImage();

    draw(canvas, wider);
    expect(canvas, wider);
}

// Outside the rows a canvas reports drawn on since its reset, its picture is
// the reset's: what the same canvas shows with nothing drawn.
TEST_F(CanvasTest, drawnRowsBoundWhatDiffersFromTheReset)
{
    writeImage(quadrants(120, 100, rgb(10, 100, 250), rgb(240, 240, 40), rgb(30, 30, 30), rgb(128, 128, 128)),
        path("a.bmp"), "bmp");
    ImageCanvas canvas;
    canvas.setSize(120, 100);
    canvas.setBackground(path("a.bmp"));
    const QImage plain = canvas.image().copy();
    const std::optional<ImageCanvas::DrawnRows> untouched = canvas.drawnRows();
    ASSERT_TRUE(untouched);
    EXPECT_GT(untouched->top, untouched->bottom) << "nothing drawn";

    for (const int y : {30, 60, 5}) {
        canvas.clear();
        canvas.setBackground(path("a.bmp"));
        canvas.moveTo(10, y);
        canvas.print(QStringLiteral("2027"), true);
        canvas.fillRect(50, y + 20, 60, y + 25, {1, 2, 3});
        const std::optional<ImageCanvas::DrawnRows> drawn = canvas.drawnRows();
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->state, untouched->state) << "the same reset";
        EXPECT_LE(drawn->top, y + 20) << "the box's rows at least";
        EXPECT_GE(drawn->bottom, y + 25);
        const QImage &image = canvas.image();
        for (int row = 0; row < 100; ++row) {
            if (row < drawn->top || row > drawn->bottom) {
                ASSERT_EQ(std::memcmp(image.constScanLine(row), plain.constScanLine(row), 120 * 4), 0) << row;
            }
        }
    }

    canvas.setWindowColor(QColor(1, 2, 3));
    EXPECT_FALSE(canvas.drawnRows()) << "the picture is not yet what a reset to the new colour makes";
    canvas.clear();
    ASSERT_TRUE(canvas.drawnRows());
    EXPECT_NE(canvas.drawnRows()->state, untouched->state);
}
