#include "render/year_renderer.h"

#include "canvas/bmp_writer.h"
#include "canvas/image_canvas.h"
#include "canvas/layer_table.h"
#include "canvas/numeric_text.h"
#include "settings/settings_file.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <future>
#include <memory>
#include <vector>

namespace koyomira {

namespace {

// Ends the run with a message.
struct RenderFailure {
    QString message;
};

[[noreturn]] void fail(const QString &message)
{
    throw RenderFailure{message};
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString pathForMonth(QString path, int month)
{
    return path.replace(kMonthPlaceholder, twoDigits(month));
}

// Why a background picture did not load, for the warning.
QString unreadableBecause(const QString &path, int width, int height)
{
    if (!QFileInfo(path).isFile())
        return QStringLiteral("no such file");
    try {
        ImageCanvas::readPicture(path, width, height, Qt::white);
    } catch (const CanvasError &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("it could not be loaded");
}

// A temporary file beside the path, which replaces the path only when
// committed and is removed if it never is.
std::unique_ptr<QSaveFile> openStaged(const QString &path)
{
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write '%1': %2").arg(path, file->errorString()));
    return file;
}

// Encodes the picture into the staged file. Touches nothing else, so it
// may run on another thread.
void writePicture(QSaveFile &file, const QImage &image, PictureFormat format)
{
    if (format == PictureFormat::Bmp) {
        if (!WriteBmp24(file, image))
            fail(QStringLiteral("cannot write '%1': %2").arg(file.fileName(), file.errorString()));
    } else {
        QImageWriter writer(&file, "png");
        if (!writer.write(image)) {
            const QString why
                = file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
            fail(QStringLiteral("cannot write '%1': %2").arg(file.fileName(), why));
        }
    }
    // Flushed here: commit() takes a short write while flushing (a disk
    // that fills up) for success.
    if (!file.flush())
        fail(QStringLiteral("cannot write '%1': %2").arg(file.fileName(), file.errorString()));
}

} // namespace

int RenderPictures(const RenderOptions &options, const std::function<void(const QString &)> &report)
{
    try {
        QString readError;
        const std::optional<SettingsRec> rec = ReadSettingsFile(options.settingsPath, &readError);
        if (!rec) {
            fail(QStringLiteral("cannot read settings file '%1': %2").arg(options.settingsPath, readError));
        }

        CalendarState state;
        for (int layer = 0; layer < kLayerCount; ++layer)
            state.Layers[layer] = rec->Layers[static_cast<size_t>(layer)];
        state.BackgroundPath = BackgroundPathOf(*rec);

        RedrawInputs inputs;
        inputs.yearText = options.yearText.value_or(rec->Texts[YearText]);
        inputs.heightText = rec->Texts[HeightText];
        inputs.widthText = rec->Texts[WidthText];
        inputs.selectedLayer = DatesLayer;

        const auto date = DateFromYearText(inputs.yearText, 1);
        if (!date) {
            fail(options.yearText ? QStringLiteral("invalid year '%1' given with --year").arg(inputs.yearText)
                                  : QStringLiteral("invalid year '%1' in settings file '%2'")
                                        .arg(inputs.yearText, options.settingsPath));
        }
        const qint64 width = NumericValue(inputs.widthText);
        const qint64 height = NumericValue(inputs.heightText);
        if (width < 1 || height < 1 || width > CanvasSurface::kMaxSide || height > CanvasSurface::kMaxSide) {
            fail(QStringLiteral("settings file '%1' asks for a picture %2 wide and %3 high; "
                                "each side must be 1 to %4 pixels")
                     .arg(options.settingsPath)
                     .arg(width)
                     .arg(height)
                     .arg(CanvasSurface::kMaxSide));
        }

        const QString output = options.outputPath.isEmpty()
            ? QStringLiteral("koyomira-%1-%2.bmp")
                  .arg(static_cast<int>(date->year()), 4, 10, QLatin1Char('0'))
                  .arg(kMonthPlaceholder)
            : options.outputPath;
        const PictureFormat format = PictureFormatOf(output).value_or(PictureFormat::Bmp);

        // As in the window after loading the file: every redraw holds the
        // selected layer, the dates grid at start, inside the canvas.
        ImageCanvas canvas;
        canvas.setWindowColor(Qt::white);
        state.RefreshLayerControls = [&state, &canvas] {
            ClampLayerToCanvas(state.Layers[DatesLayer], DatesLayer, canvas.width(), canvas.height());
        };

        std::vector<int> months;
        if (options.allMonths) {
            for (int month = 1; month <= 12; ++month)
                months.push_back(month);
        } else {
            months.push_back(options.month);
        }

        // Every picture is staged before any replaces its file, so a failure
        // part-way leaves the folder as it was. Writing is most of the work
        // of a year: each month is written on a second thread while the next
        // is drawn, and then written here. The picture handed over shares
        // the canvas's pixels until the next redraw, which copies them
        // before drawing.
        std::vector<std::unique_ptr<QSaveFile>> staged;
        std::future<void> writing;
        for (int month : months) {
            inputs.monthIndex = month - 1;
            try {
                Redraw(canvas, state, inputs);
            } catch (const CanvasError &error) {
                fail(QStringLiteral("cannot draw month %1 of '%2': %3")
                         .arg(month)
                         .arg(options.settingsPath, QString::fromUtf8(error.what())));
            }
            if (month == months.front() && !state.BackgroundPath.isEmpty()
                && canvas.backgroundPath() != state.BackgroundPath) {
                report(QStringLiteral("warning: background picture '%1' cannot be read (%2); "
                                      "drawing without it")
                           .arg(state.BackgroundPath,
                               unreadableBecause(state.BackgroundPath, canvas.width(), canvas.height())));
            }
            staged.push_back(openStaged(pathForMonth(output, month)));
            QSaveFile &file = *staged.back();
            const QImage picture = canvas.image();
            if (!writing.valid() && month != months.back()) {
                writing = std::async(
                    std::launch::async, [&file, picture, format] { writePicture(file, picture, format); });
            } else {
                writePicture(file, picture, format);
                if (writing.valid())
                    writing.get();
            }
        }
        for (const auto &file : staged) {
            if (!file->commit())
                fail(QStringLiteral("cannot write '%1': %2").arg(file->fileName(), file->errorString()));
        }
        return 0;
    } catch (const RenderFailure &failure) {
        report(failure.message);
        return 1;
    }
}

} // namespace koyomira
