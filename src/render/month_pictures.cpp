#include "render/month_pictures.h"

#include "canvas/arrangement.h"
#include "canvas/image_canvas.h"
#include "render/message_text.h"
#include "render/render_options.h"
#include "render/staged_pictures.h"

#include <QFileInfo>

#include <new>

namespace koyomira {

QString MonthFileName(const QString &path, int month)
{
    const QString mm = QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
    if (path.contains(kMonthPlaceholder))
        return QString(path).replace(kMonthPlaceholder, mm);
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? path : path.chopped(suffix.size() + 1);
    return stem + u'-' + mm + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

namespace {

MonthPicturesResult writeMonths(MonthPictures &run, const MonthPicturesHooks &hooks, QString *error)
{
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return MonthPicturesResult::Failed;
    };

    ImageCanvas canvas;
    canvas.setWindowColor(run.windowColour);
    CalendarState &state = run.state;
    // Every redraw fits the arrangement to the canvas, as the window's do.
    KeptArrangement kept;
    kept.place(state.Layers, run.placedWith.value_or(state.Options));
    state.RefreshLayerControls = [&state, &canvas, &kept] { state.Layers = kept.fit(canvas, state.Options); };

    StagedPictures staged(
        run.format, run.writers > 0 ? run.writers : StagedPictures::defaultWriters(), hooks.stop);
    if (hooks.written)
        staged.setWrittenHook(hooks.written);
    auto stopped = [&hooks] { return hooks.stop.stop_requested(); };
    QString why;
    int done = 0;
    for (const auto &[month, file] : run.files) {
        run.inputs.monthIndex = month - 1;
        try {
            Redraw(canvas, state, run.inputs);
        } catch (const CanvasError &drawError) {
            const QString of = run.source.isEmpty() ? QString() : QStringLiteral(" of ") + run.source;
            return failed(QStringLiteral("cannot draw month %1%2: %3")
                              .arg(month)
                              .arg(of, QString::fromUtf8(drawError.what())));
        }
        if (done == 0 && hooks.firstDrawn)
            hooks.firstDrawn(canvas);
        if (stopped())
            return MonthPicturesResult::Cancelled;
        if (!staged.add(file, canvas.image(), &why, canvas.drawnRows()))
            return stopped() ? MonthPicturesResult::Cancelled : failed(why);
        ++done;
        if (hooks.progress && !hooks.progress(done))
            return MonthPicturesResult::Cancelled;
    }
    bool cancelled = false;
    const bool committed = staged.commit(&why, [&] {
        cancelled = stopped() || (hooks.beforeCommit && !hooks.beforeCommit());
        return !cancelled;
    });
    if (!committed)
        return cancelled || stopped() ? MonthPicturesResult::Cancelled : failed(why);
    return MonthPicturesResult::Written;
}

} // namespace

MonthPicturesResult WriteMonthPictures(MonthPictures &run, const MonthPicturesHooks &hooks, QString *error)
{
    // Memory that runs out anywhere ends the run like any other failure:
    // the staged pictures go with the writers, and the old files stay.
    try {
        return writeMonths(run, hooks, error);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = OutOfMemoryText();
        return MonthPicturesResult::Failed;
    }
}

} // namespace koyomira
