// Costs of koyomira-render's work: saving one 1080 x 2400 wallpaper, and a
// whole year of them from a 6000 x 4000 JPEG, in process (no start-up).
// bench/year-vs-imagemagick times the program itself against ImageMagick.
//
//   build/default/bin/render_bench

#include "canvas/bmp_writer.h"
#include "photo.h"
#include "render/year_renderer.h"
#include "settings/settings_file.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

// A 6000 x 4000 photo-like JPEG and a settings file that puts a 1080 x
// 2400 wallpaper over it, made once.
const QString &yearSettings()
{
    static const QString path = [] {
        const QString jpeg = bench::writeLargeJpeg(scratch().filePath(QStringLiteral("photo.jpg")));

        SettingsRec rec;
        rec.Layers = {LayerRec{500, 1800, 0, 1}, LayerRec{530, 1776, 0, 0}, LayerRec{518, 1760, 0, 1}};
        rec.Texts[YearText] = QStringLiteral("2027");
        rec.Texts[HeightText] = QStringLiteral("2400");
        rec.Texts[WidthText] = QStringLiteral("1080");
        SetBackgroundPath(rec, jpeg);
        const QString file = scratch().filePath(QStringLiteral("year.SET"));
        SaveSettingsFile(file, rec);
        return file;
    }();
    return path;
}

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
