// Costs of koyomira-render's work: saving one 1080 x 2400 wallpaper, and a
// whole year of them from a 6000 x 4000 JPEG, in process (no start-up);
// packing RGB32 rows into BMP's three bytes a pixel; and the PNG settings,
// each over a wallpaper with a photo and one without, with the file's size
// as the counter "bytes". bench/year-speed times the program itself
// against the serial floor, Pillow and ImageMagick.
//
//   build/default/bin/render_bench [--benchmark_filter=PngSettings]
//
// KOYOMIRA_BENCH_PHOTO names a JPEG to draw the photo wallpaper over
// instead of the made-up landscape (bench/year-speed passes its photo).

#include "canvas/image_canvas.h"
#include "canvas/redraw.h"
#include "photo.h"
#include "pictures/bmp_writer.h"
#include "pictures/picture_format.h"
#include "pictures/png_writer.h"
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

const QImage &plainWallpaper()
{
    static const QImage picture = drawnWallpaper(QString());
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
// (arg 0: BMP, PNG, JPEG), and as a PNG with Qt's settings (3), which made
// the PNG pictures before.
void BM_EncodeWallpaper(benchmark::State &s)
{
    static constexpr std::array<const char *, 4> kNames{"BMP", "PNG", "JPEG", "PNG, Qt's settings"};
    const auto which = size_t(s.range(0));
    s.SetLabel(kNames[which]);
    const QImage &image = photoWallpaper();
    if (which == 3) {
        const RowPictureInfo info{
            image.width(), image.height(), image.dotsPerMeterX(), image.dotsPerMeterY()};
        encodeToMemory(s, [&](QIODevice &device) {
            return WritePng(
                device, info, [&image](int y) { return image.constScanLine(y); }, kQtPngSettings);
        });
        return;
    }
    const PictureFormat format
        = std::array{PictureFormat::Bmp, PictureFormat::Png, PictureFormat::Jpeg}[which];
    encodeToMemory(s, [&](QIODevice &device) { return EncodePicture(device, image, format); });
}
BENCHMARK(BM_EncodeWallpaper)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The PNG settings weighed against each other (arg 0, see kSettingsWeighed)
// over the wallpaper with a photo (arg 1 = 0) and without (1); the first is
// what Qt's writer does, which made the PNG pictures before.
struct NamedPngSettings {
    const char *name;
    PngSettings settings;
};
const std::array<NamedPngSettings, 12> kSettingsWeighed{{
    {"level 6, filtered, adaptive (Qt)", kQtPngSettings},
    {"level 9, filtered, adaptive", {9, PngStrategy::Filtered, PngFilter::Adaptive}},
    {"level 3, filtered, adaptive", {3, PngStrategy::Filtered, PngFilter::Adaptive}},
    {"level 1, filtered, adaptive", {1, PngStrategy::Filtered, PngFilter::Adaptive}},
    {"level 1, Paeth", {1, PngStrategy::Default, PngFilter::Paeth}},
    {"level 1, Up", {1, PngStrategy::Default, PngFilter::Up}},
    {"runs, Sub", {6, PngStrategy::Runs, PngFilter::Sub}},
    {"runs, Up", {6, PngStrategy::Runs, PngFilter::Up}},
    {"runs, Paeth", {6, PngStrategy::Runs, PngFilter::Paeth}},
    {"runs, adaptive", {6, PngStrategy::Runs, PngFilter::Adaptive}},
    {"Huffman only, Paeth", {6, PngStrategy::HuffmanOnly, PngFilter::Paeth}},
    {"runs, Paeth, in pieces of 64 rows (chosen)", kPngSettings},
}};

void BM_PngSettings(benchmark::State &s)
{
    const NamedPngSettings &named = kSettingsWeighed[size_t(s.range(0))];
    const bool photo = s.range(1) == 0;
    s.SetLabel(std::string(named.name) + (photo ? " / photo" : " / no photo"));
    const QImage &image = photo ? photoWallpaper() : plainWallpaper();
    const RowPictureInfo info{image.width(), image.height(), image.dotsPerMeterX(), image.dotsPerMeterY()};
    encodeToMemory(s, [&](QIODevice &device) {
        return WritePng(
            device, info, [&image](int y) { return image.constScanLine(y); }, named.settings);
    });
}
BENCHMARK(BM_PngSettings)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(kSettingsWeighed.size()) - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);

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
