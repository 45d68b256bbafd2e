#include "render/month_pictures.h"

#include "canvas/arrangement.h"
#include "files/file_saving.h"
#include "files/folder_lock.h"
#include "files/leftovers.h"
#include "raster/image_canvas.h"
#include "render/message_text.h"
#include "render/render_options.h"
#include "render/staged_pictures.h"

#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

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

// How long a run waiting for another's lock looks away between tries; a
// stop requested meanwhile ends the wait at once.
constexpr std::chrono::milliseconds kLockRetry{50};

// Takes the locks of the run's folders, waiting while another process
// holds one; false when the run was stopped meanwhile.
bool lockFolders(FolderLocks &locks, const MonthPicturesHooks &hooks)
{
    if (locks.tryLock())
        return true;
    if (hooks.waiting)
        hooks.waiting(locks.busyFolder());
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    for (;;) {
        if (stopped.wait_for(lock, hooks.stop, kLockRetry, [] { return false; })
            || hooks.stop.stop_requested())
            return false;
        if (locks.tryLock())
            return true;
    }
}

MonthPicturesResult writeMonths(MonthPictures &run, const MonthPicturesHooks &hooks, QString *error)
{
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return MonthPicturesResult::Failed;
    };

    // The folders are this run's from before the first picture is staged
    // until all are in place; an earlier run's leftovers there are finished
    // first.
    std::vector<QString> paths;
    for (const auto &[month, file] : run.files)
        paths.push_back(file);
    FolderLocks locks(paths);
    if (!lockFolders(locks, hooks))
        return MonthPicturesResult::Cancelled;
    for (const QString &folder : locks.folders())
        FinishLeftovers(folder);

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
        SavingStepDone();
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
