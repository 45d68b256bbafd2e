// Redraw and export costs, against one plain copy of a 999 x 999 image;
// reading a wallpaper's region of a camera photo, against Qt's clipped
// reader.
//
//   build/default/bin/core_bench

#include "canvas/image_canvas.h"
#include "canvas/layer_table.h"
#include "canvas/picture_reader.h"
#include "photo.h"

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

} // namespace
