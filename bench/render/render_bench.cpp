// Costs of koyomira-render's work: saving one 1080 x 2400 wallpaper, and a
// whole year of them from a 6000 x 4000 JPEG, in process (no start-up);
// packing RGB32 rows into BMP's three bytes a pixel; and one wallpaper
// encoded in each format, with the file's size as the counter "bytes".
// bench/year-speed times the program itself against the serial floor,
// Pillow and ImageMagick.
//
//   build/default/bin/render_bench [--benchmark_filter=EncodeWallpaper]
//
// KOYOMIRA_BENCH_PHOTO names a JPEG to draw the photo wallpaper over
// instead of the made-up landscape (bench/year-speed passes its photo).

#include "canvas/redraw.h"
#include "photo.h"
#include "pictures/resize/area_scaler.h"
#include "pictures/write/bmp_writer.h"
#include "pictures/write/picture_format.h"
#include "raster/image_canvas.h"
#include "render/year_renderer.h"
#include "settings/settings_file.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

using namespace koyomira;

namespace {

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QImage wallpaper()
{
    return bench::photoLike(1080, 2400);
}

// The year's arrangement: the dates grid and the year near the bottom.
SettingsRec yearArrangement()
{
    SettingsRec rec;
    rec.Layers = {LayerRec{500, 1800, 0, 1}, LayerRec{530, 1776, 0, 0}, LayerRec{518, 1760, 0, 1}};
    rec.Texts[YearText] = QStringLiteral("2027");
    rec.Texts[HeightText] = QStringLiteral("2400");
    rec.Texts[WidthText] = QStringLiteral("1080");
    return rec;
}

// A 6000 x 4000 photo-like JPEG and a settings file that puts a 1080 x
// 2400 wallpaper over it, made once.
const QString &yearSettings()
{
    static const QString path = [] {
        const QString jpeg = bench::writeLargeJpeg(scratch().filePath(QStringLiteral("photo.jpg")));

        SettingsRec rec = yearArrangement();
        SetBackgroundPath(rec, jpeg);
        const QString file = scratch().filePath(QStringLiteral("year.SET"));
        SaveSettingsFile(file, rec);
        return file;
    }();
    return path;
}

// January of the year's arrangement, drawn as koyomira-render draws it,
// over the photo or, for an empty path, over white.
QImage drawnWallpaper(const QString &photo)
{
    SettingsRec rec = yearArrangement();
    SetBackgroundPath(rec, photo);
    CalendarState state;
    ApplySettingsToState(rec, state);
    ImageCanvas canvas;
    canvas.setWindowColor(Qt::white);
    Redraw(canvas, state, RedrawInputsOf(rec, 0));
    return canvas.image().copy();
}

const QImage &photoWallpaper()
{
    static const QImage picture = [] {
        QString photo = qEnvironmentVariable("KOYOMIRA_BENCH_PHOTO");
        if (photo.isEmpty()) {
            photo = scratch().filePath(QStringLiteral("landscape.jpg"));
            bench::naturalPhoto(1200, 2600).save(photo, "JPEG", 92);
        }
        return drawnWallpaper(photo);
    }();
    return picture;
}

// The bytes an encoding makes, in memory.
template <typename Encode> void encodeToMemory(benchmark::State &s, Encode encode)
{
    QByteArray bytes;
    bytes.reserve(12 * 1024 * 1024);
    qint64 size = 0;
    for (auto _ : s) {
        bytes.resize(0);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!encode(buffer))
            s.SkipWithError("the picture could not be encoded");
        size = bytes.size();
    }
    s.counters["bytes"] = double(size);
}

// Packing a wallpaper's rows for BMP: the vector instructions chosen at run
// time (Arg 1) against one pixel at a time (Arg 0).
void BM_PackRgb32Rows(benchmark::State &s)
{
    const QImage &image = photoWallpaper();
    const auto pack = s.range(0) != 0 ? &PackRgb32Row : &PackRgb32RowPlain;
    std::vector<uchar> out(size_t(image.width()) * 3);
    for (auto _ : s) {
        for (int y = 0; y < image.height(); ++y)
            pack(image.constScanLine(y), out.data(), image.width(), PackedOrder::Bgr);
        benchmark::DoNotOptimize(out.data());
    }
    s.SetBytesProcessed(s.iterations() * image.sizeInBytes());
}
BENCHMARK(BM_PackRgb32Rows)->ArgName("vector")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One wallpaper with a photo in each format as koyomira-render writes it
// (arg 0: BMP, PNG, JPEG), and as a PNG by QImageWriter (3), which made the
// PNG pictures before.
void BM_EncodeWallpaper(benchmark::State &s)
{
    static constexpr std::array<const char *, 4> kNames{"BMP", "PNG", "JPEG", "PNG by QImageWriter"};
    const auto which = size_t(s.range(0));
    s.SetLabel(kNames[which]);
    const QImage &image = photoWallpaper();
    if (which == 3) {
        encodeToMemory(s, [&](QIODevice &device) { return QImageWriter(&device, "png").write(image); });
        return;
    }
    const PictureFormat format
        = std::array{PictureFormat::Bmp, PictureFormat::Png, PictureFormat::Jpeg}[which];
    encodeToMemory(s, [&](QIODevice &device) { return EncodePicture(device, image, format); });
}
BENCHMARK(BM_EncodeWallpaper)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A wallpaper scaled down whole for the window's fitted view (405 x 900 in
// a 900 x 1000 window): the view's own area scaling (arg 0), which it also
// does part by part, against Qt's smooth scaling (arg 1), which it did
// before on all of Qt's threads.
void BM_ScaleWallpaperForView(benchmark::State &s)
{
    const QImage &image = photoWallpaper();
    const QSize target(405, 900);
    const AreaScaler scaler(image.size(), target);
    QImage view(target, QImage::Format_RGB32);
    for (auto _ : s) {
        if (s.range(0) == 0)
            scaler.scale(image, view, view.rect());
        else
            view = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(view.constBits());
    }
}
BENCHMARK(BM_ScaleWallpaperForView)
    ->ArgName("qt")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SaveWallpaperBmp_QImageWriter(benchmark::State &s)
{
    const QImage image = wallpaper();
    const QString path = scratch().filePath(QStringLiteral("qt.bmp"));
    for (auto _ : s) {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        QImageWriter(&file, "bmp").write(image);
        file.commit();
    }
}
BENCHMARK(BM_SaveWallpaperBmp_QImageWriter)->Unit(benchmark::kMillisecond);

void BM_SaveWallpaperBmp_WriteBmp24(benchmark::State &s)
{
    const QImage image = wallpaper();
    const QString path = scratch().filePath(QStringLiteral("ours.bmp"));
    for (auto _ : s) {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        WriteBmp24(file, image);
        file.commit();
    }
}
BENCHMARK(BM_SaveWallpaperBmp_WriteBmp24)->Unit(benchmark::kMillisecond);

void BM_RenderYear1080x2400_FromLargeJpeg(benchmark::State &s)
{
    RenderOptions options;
    options.settingsPath = yearSettings();
    options.allMonths = true;
    options.outputPath = scratch().filePath(QStringLiteral("year-{month}.bmp"));
    for (auto _ : s) {
        if (RenderPictures(options, [](const QString &) {}) != 0)
            s.SkipWithError("the year could not be drawn");
    }
}
BENCHMARK(BM_RenderYear1080x2400_FromLargeJpeg)->Unit(benchmark::kMillisecond);

} // namespace
