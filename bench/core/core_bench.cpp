// Redraw and export costs, against one plain copy of a 999 x 999 image;
// reading list.txt; reading a wallpaper's region of a camera photo,
// against Qt's clipped reader.
//
//   build/default/bin/core_bench

#include "canvas/arrangement.h"
#include "canvas/japanese_holidays.h"
#include "canvas/redraw.h"
#include "photo.h"
#include "pictures/read/picture_reader.h"
#include "raster/image_canvas.h"
#include "settings/size_list.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace koyomira;

namespace {

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A 6000 x 4000 photo-like JPEG, made once.
const QString &largeJpeg()
{
    static const QString path = bench::writeLargeJpeg(scratch().filePath(QStringLiteral("photo.jpg")));
    return path;
}

// The same photo saved as a progressive JPEG.
const QString &largeProgressiveJpeg()
{
    static const QString path = [] {
        const QString p = scratch().filePath(QStringLiteral("progressive.jpg"));
        QImageWriter writer(p, "jpeg");
        writer.setQuality(90);
        writer.setProgressiveScanWrite(true);
        writer.write(bench::photoLike(6000, 4000));
        return p;
    }();
    return path;
}

CalendarState arrangedState()
{
    CalendarState state;
    state.Layers[DatesLayer] = {10, 10, 0, 1};
    state.Layers[MonthLayer] = {20, 60, 0, 1};
    state.Layers[YearLayer] = {40, 80, 0, 1};
    return state;
}

RedrawInputs inputsFor(int width, int height)
{
    return {
        .yearText = QStringLiteral("2002"),
        .monthIndex = 4,
        .heightText = QString::number(height),
        .widthText = QString::number(width),
    };
}

void BM_CopyImage999(benchmark::State &s)
{
    QImage image(999, 999, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (auto _ : s) {
        QImage copy = image.copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}
BENCHMARK(BM_CopyImage999)->Unit(benchmark::kMicrosecond);

void BM_Redraw100x120_NoBackground(benchmark::State &s)
{
    ImageCanvas canvas;
    CalendarState state = arrangedState();
    const RedrawInputs inputs = inputsFor(100, 120);
    for (auto _ : s) {
        Redraw(canvas, state, inputs);
        benchmark::DoNotOptimize(canvas.image().constBits());
    }
}
BENCHMARK(BM_Redraw100x120_NoBackground)->Unit(benchmark::kMicrosecond);

void BM_Redraw999_UnchangedJpeg(benchmark::State &s)
{
    ImageCanvas canvas;
    CalendarState state = arrangedState();
    state.BackgroundPath = largeJpeg();
    const RedrawInputs inputs = inputsFor(999, 999);
    Redraw(canvas, state, inputs);
    for (auto _ : s) {
        Redraw(canvas, state, inputs);
        benchmark::DoNotOptimize(canvas.image().constBits());
    }
}
BENCHMARK(BM_Redraw999_UnchangedJpeg)->Unit(benchmark::kMicrosecond);

// A modern wallpaper over an unchanged photo, at scale 1 and scale 6: the
// scaled calendar's larger glyphs and boxes should cost little beside the
// 10 MB reset of the canvas. The elements sit where a phone shows them.
void BM_Redraw1080x2400_UnchangedJpeg(benchmark::State &s)
{
    const Scale scale = Scale::of(s.range(0)).value();
    // With a picture handed out after each redraw, as to a writer, the next
    // one rebuilds the whole canvas; without, it puts back only what the
    // last one drew.
    const bool handedOut = s.range(1) != 0;
    ImageCanvas canvas;
    CalendarState state;
    state.Layers[DatesLayer] = {60, 1700, 0, 1};
    state.Layers[MonthLayer] = {80, 1600, 0, 1};
    state.Layers[YearLayer] = {500, 1600, 0, 0};
    state.Options.scale = scale;
    state.BackgroundPath = largeJpeg();
    const RedrawInputs inputs = inputsFor(1080, 2400);
    Redraw(canvas, state, inputs);
    QImage held;
    for (auto _ : s) {
        Redraw(canvas, state, inputs);
        benchmark::DoNotOptimize(canvas.image().constBits());
        if (handedOut)
            held = canvas.image();
    }
}
BENCHMARK(BM_Redraw1080x2400_UnchangedJpeg)
    ->ArgNames({"scale", "handed_out"})
    ->ArgsProduct({{1, 6}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// What every redraw adds to keep the arrangement on the picture: the fit of
// the three elements (their ranges from the ink), at the placed scale and
// at another (the arrangement grown as a whole), and 自動's choice of
// colours (the median under each element's ink) over the photo.
void BM_FitArrangement1080x2400(benchmark::State &s)
{
    const bool rescaled = s.range(0) != 0;
    ImageCanvas canvas;
    canvas.setSize(1080, 2400);
    const CalendarOptions placedWith{.scale = 6};
    KeptArrangement kept;
    kept.place({{60, 1700, 0, 1}, {80, 1600, 0, 1}, {500, 1600, 0, 0}}, placedWith);
    const CalendarOptions now{.scale = rescaled ? Scale(12) : Scale(6)};
    for (auto _ : s)
        benchmark::DoNotOptimize(kept.fit(canvas, now));
}
BENCHMARK(BM_FitArrangement1080x2400)->ArgName("rescaled")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Redraw1080x2400_AutomaticColours(benchmark::State &s)
{
    ImageCanvas canvas;
    CalendarState state;
    state.Layers[DatesLayer] = {60, 1700, 0, 1};
    state.Layers[MonthLayer] = {80, 1600, 0, 1};
    state.Layers[YearLayer] = {500, 1600, 0, 0};
    state.Options.scale = 6;
    state.Options.colours = s.range(0) != 0 ? TextColours::Automatic : TextColours::Classic;
    state.BackgroundPath = largeJpeg();
    const RedrawInputs inputs = inputsFor(1080, 2400);
    Redraw(canvas, state, inputs);
    for (auto _ : s) {
        Redraw(canvas, state, inputs);
        benchmark::DoNotOptimize(canvas.image().constBits());
    }
}
BENCHMARK(BM_Redraw1080x2400_AutomaticColours)
    ->ArgName("automatic")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

void BM_Redraw999_RewrittenJpeg(benchmark::State &s)
{
    ImageCanvas canvas;
    canvas.setDecodeHeadroom(s.range(0) != 0);
    CalendarState state = arrangedState();
    const QString path = scratch().filePath(QStringLiteral("rewritten.jpg"));
    state.BackgroundPath = path;
    QFile source(largeJpeg());
    source.open(QIODevice::ReadOnly);
    const QByteArray bytes = source.readAll();
    const RedrawInputs inputs = inputsFor(999, 999);
    QDateTime stamp = QDateTime::currentDateTime();
    for (auto _ : s) {
        s.PauseTiming();
        {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            stamp = stamp.addSecs(1);
            file.setFileTime(stamp, QFileDevice::FileModificationTime);
        }
        s.ResumeTiming();
        Redraw(canvas, state, inputs);
        benchmark::DoNotOptimize(canvas.image().constBits());
    }
}
// Argument: whether the canvas decodes with headroom, as the window's does.
BENCHMARK(BM_Redraw999_RewrittenJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ExportBmp999(benchmark::State &s)
{
    ImageCanvas canvas;
    CalendarState state = arrangedState();
    Redraw(canvas, state, inputsFor(999, 999));
    const QString path = scratch().filePath(QStringLiteral("out.bmp"));
    for (auto _ : s)
        canvas.exportBitmap(path);
}
BENCHMARK(BM_ExportBmp999)->Unit(benchmark::kMillisecond);

// The holidays of one month, as a redraw asks for them: the months of 2019,
// a year with one-off days, citizens' days and substitutes, one per call.
void BM_JapaneseHolidaysOfMonth(benchmark::State &s)
{
    unsigned m = 0;
    for (auto _ : s) {
        benchmark::DoNotOptimize(
            JapaneseHolidaysOfMonth(std::chrono::year{2019} / std::chrono::month{m + 1}));
        m = (m + 1) % 12;
    }
}
BENCHMARK(BM_JapaneseHolidaysOfMonth)->Unit(benchmark::kNanosecond);

// Reading a list.txt that is one line without an ending, of the given
// number of MB: the time grows with the length, not with its square.
void BM_ReadSizeList_OneLongLine(benchmark::State &s)
{
    const QString path = scratch().filePath(QStringLiteral("list-%1.txt").arg(s.range(0)));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(s.range(0) << 20, 'a'));
    }
    for (auto _ : s) {
        const SizeListRead read = ReadSizeList(path);
        benchmark::DoNotOptimize(read.lines.size());
    }
    s.SetBytesProcessed(s.iterations() * (s.range(0) << 20));
}
BENCHMARK(BM_ReadSizeList_OneLongLine)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
// The top-left 1080 x 2400 of a 6000 x 4000 photo, as a phone wallpaper
// takes it. Argument: whether the photo is progressive.
const QString &photoFor(const benchmark::State &s)
{
    return s.range(0) ? largeProgressiveJpeg() : largeJpeg();
}

void BM_ReadWallpaperRegion_QtClipped(benchmark::State &s)
{
    const QString &path = photoFor(s);
    for (auto _ : s) {
        QImageReader reader(path);
        reader.setClipRect(QRect(0, 0, 1080, 2400));
        QImage picture = reader.read();
        picture.convertTo(QImage::Format_RGB32);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_ReadWallpaperRegion_QtClipped)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadWallpaperRegion(benchmark::State &s)
{
    const QString &path = photoFor(s);
    for (auto _ : s) {
        const QImage picture = ReadPicture(path, QSize(1080, 2400), Qt::white);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_ReadWallpaperRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole 6000 x 4000 photo read reduced to m / 8 (the argument), as the
// fill and fit placements ask for it: libjpeg's DCT scaling does the work.
// 8: full resolution.
void BM_ReadWholePhotoReduced(benchmark::State &s)
{
    const int m = int(s.range(0));
    const PictureRequest request{{}, QSize((6000 * m + 7) / 8, (4000 * m + 7) / 8)};
    for (auto _ : s) {
        const QImage picture = ReadPicture(largeJpeg(), request, Qt::white);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_ReadWholePhotoReduced)->DenseRange(1, 8)->Unit(benchmark::kMillisecond);

// The same photo tagged Exif orientation 6 (turned a quarter), reduced to
// 3/8 for a 1440 x 3200 screen's fill: columns written as rows.
void BM_ReadWholePhotoReducedTurned(benchmark::State &s)
{
    static const QString path = [] {
        QByteArray jpeg = [] {
            QFile file(largeJpeg());
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        // An APP1 Exif block with orientation 6 after the SOI marker.
        const QByteArray exif = QByteArray::fromHex("ffe10022457869660000"
                                                    "49492a00"
                                                    "08000000"
                                                    "0100"
                                                    "1201"
                                                    "0300"
                                                    "01000000"
                                                    "0600"
                                                    "0000"
                                                    "00000000");
        jpeg.insert(2, exif);
        const QString turned = scratch().filePath(QStringLiteral("turned.jpg"));
        QFile out(turned);
        out.open(QIODevice::WriteOnly);
        out.write(jpeg);
        return turned;
    }();
    const PictureRequest request{{}, QSize(1500, 2250)};
    for (auto _ : s) {
        PictureInfo info;
        const QImage picture = ReadPicture(path, request, Qt::white, &info);
        if (info.size != QSize(4000, 6000))
            s.SkipWithError("not turned");
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_ReadWholePhotoReducedTurned)->Unit(benchmark::kMillisecond);

} // namespace
