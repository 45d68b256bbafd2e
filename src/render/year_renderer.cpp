#include "render/year_renderer.h"

#include "canvas/numeric_text.h"
#include "canvas/redraw.h"
#include "files/file_saving.h"
#include "raster/image_canvas.h"
#include "render/message_text.h"
#include "render/month_pictures.h"
#include "settings/look_options.h"
#include "settings/settings_file.h"

#include <new>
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

// What a run draws: the arrangement of the settings file as the window
// shows it after loading the file, the months and where they go.
struct RenderJob {
    CalendarState state;
    CalendarOptions placedWith; // the file's options, before the command line's
    RedrawInputs inputs;
    std::vector<int> months;
    QString output; // with {month} for the month
    PictureFormat format = PictureFormat::Bmp;
};

// Reads the settings file into a job; --year replaces the file's year.
RenderJob loadJob(const RenderOptions &options)
{
    QString readError;
    const std::optional<SettingsRec> rec = ReadSettingsFile(options.settingsPath, &readError);
    if (!rec)
        fail(QStringLiteral("cannot read settings file %1: %2").arg(Quoted(options.settingsPath), readError));

    RenderJob job;
    ApplySettingsToState(*rec, job.state);
    job.inputs = RedrawInputsOf(*rec, 0);
    job.placedWith = job.state.Options;
    if (options.yearText)
        job.inputs.yearText = *options.yearText;
    if (options.scale)
        job.state.Options.scale = *options.scale;
    if (options.holidays)
        job.state.Options.holidays = *options.holidays;
    for (const auto &[key, value] : options.look)
        ReadLookOption(key, value, job.state.Options); // checked when the command line was read
    if (options.photo)
        job.state.Options.photo.fit = *options.photo;
    if (options.zoom)
        job.state.Options.photo.zoom = *options.zoom;
    if (options.allMonths) {
        for (int month = 1; month <= 12; ++month)
            job.months.push_back(month);
    } else {
        job.months.push_back(options.month);
    }
    return job;
}

// Refuses a year that makes no date and a size no picture can have, and
// names the output.
void checkJob(RenderJob &job, const RenderOptions &options)
{
    const auto date = DateFromYearText(job.inputs.yearText, 1);
    if (!date) {
        fail(options.yearText
                ? QStringLiteral("invalid year %1 given with --year").arg(Quoted(job.inputs.yearText))
                : QStringLiteral("invalid year %1 in settings file %2")
                      .arg(Quoted(job.inputs.yearText), Quoted(options.settingsPath)));
    }
    const qint64 width = NumericValue(job.inputs.widthText);
    const qint64 height = NumericValue(job.inputs.heightText);
    if (width < 1 || height < 1 || width > CanvasSurface::kMaxSide || height > CanvasSurface::kMaxSide) {
        fail(QStringLiteral("settings file %1 asks for a picture %2 wide and %3 high; "
                            "each side must be 1 to %4 pixels")
                 .arg(Quoted(options.settingsPath))
                 .arg(width)
                 .arg(height)
                 .arg(CanvasSurface::kMaxSide));
    }

    job.output = options.outputPath.isEmpty()
        ? QStringLiteral("koyomira-%1-%2.bmp")
              .arg(static_cast<int>(date->year()), 4, 10, QLatin1Char('0'))
              .arg(kMonthPlaceholder)
        : options.outputPath;
    job.format = PictureFormatOf(job.output).value_or(PictureFormat::Bmp);
}

// Why a background picture did not load, for the warning: what the file
// system says of the path (missing, a folder, no regular file, not
// readable), else the reason the canvas kept when the picture failed, so it
// is not read once more.
QString unreadableBecause(const ImageCanvas &canvas, const QString &path)
{
    if (const std::optional<QString> reason = UnreadableFileReason(path))
        return *reason;
    const QString reason = canvas.backgroundError();
    return reason.isEmpty() ? QStringLiteral("it could not be loaded") : reason;
}

// Draws every month of the job on one canvas, so the photo is decoded once,
// and stages the pictures; they replace their files only when all are
// written. As in the window after loading the file, every redraw holds the
// elements inside the canvas, and a scale other than the file's fits the
// arrangement to it as the window's selector would.
// Ends a run that was stopped, with no message of its own.
struct RenderStopped { };

void drawAndWrite(RenderJob &job, const RenderOptions &options,
    const std::function<void(const QString &)> &report, std::stop_token stop)
{
    MonthPictures run{
        .state = job.state,
        .inputs = job.inputs,
        .placedWith = job.placedWith,
        .windowColour = Qt::white,
        .files = {},
        .format = job.format,
        .source = Quoted(options.settingsPath),
    };
    // An output without {month} is one month's file, named as given.
    const bool perMonth = job.output.contains(kMonthPlaceholder);
    for (int month : job.months)
        run.files.emplace_back(month, perMonth ? MonthFileName(job.output, month) : job.output);

    const QString background = job.state.BackgroundPath;
    MonthPicturesHooks hooks;
    hooks.firstDrawn = [&](const ImageCanvas &canvas) {
        if (!background.isEmpty() && canvas.backgroundPath() != background) {
            report(QStringLiteral("warning: background picture %1 cannot be read (%2); drawing without it")
                       .arg(Quoted(background), unreadableBecause(canvas, background)));
        }
    };
    hooks.stop = std::move(stop);
    hooks.waiting = [&](const QString &folder) {
        report(QStringLiteral("another run is saving pictures into %1; waiting for it to finish")
                   .arg(Quoted(folder)));
    };
    QString error;
    switch (WriteMonthPictures(run, hooks, &error)) {
    case MonthPicturesResult::Written:
        return;
    case MonthPicturesResult::Cancelled:
        throw RenderStopped{};
    case MonthPicturesResult::Failed:
        fail(error);
    }
}

} // namespace

int RenderPictures(
    const RenderOptions &options, const std::function<void(const QString &)> &report, std::stop_token stop)
{
    try {
        RenderJob job = loadJob(options);
        checkJob(job, options);
        drawAndWrite(job, options, report, std::move(stop));
        return 0;
    } catch (const RenderStopped &) {
        return 1;
    } catch (const RenderFailure &failure) {
        report(failure.message);
        return 1;
    } catch (const std::bad_alloc &) {
        // Reading the settings, or anything else before the months: the
        // same one line as when the months run out.
        report(OutOfMemoryText());
        return 1;
    }
}

} // namespace koyomira
