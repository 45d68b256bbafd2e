#pragma once

#include "canvas/redraw.h"
#include "pictures/write/picture_format.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace koyomira {

class ImageCanvas;

// Pictures of several months of one arrangement, as koyomira-render's
// --month all and the window's "年間保存" make them: drawn one after another
// on one canvas, so the photo is decoded once, and staged together, so
// that every file is replaced or none.
struct MonthPictures {
    CalendarState state; // the arrangement; its RefreshLayerControls is set here
    RedrawInputs inputs; // the year and size texts; the month is set for each picture
    // The options the arrangement was placed with (the settings file's):
    // drawn at another scale, it is fitted to it as the window fits it
    // (arrangement.h). Unset: placed with the options it is drawn with.
    std::optional<CalendarOptions> placedWith;
    QColor windowColour = Qt::white; // where there is no photo
    std::vector<std::pair<int, QString>> files; // each month (1..12) and its file
    PictureFormat format = PictureFormat::Bmp;
    QString source; // what the arrangement came from, for messages; may be empty
    int writers = 0; // threads encoding and writing the pictures; 0: one for each core
};

struct MonthPicturesHooks {
    // Once the first month is drawn, with the canvas as it stands.
    std::function<void(const ImageCanvas &)> firstDrawn;
    // After each month is drawn and handed to its writer, with how many
    // are; false cancels the run, and nothing is written.
    std::function<bool(int done)> progress;
    // On a writer's thread, quickly, as each file has been written, with
    // how many have been (StagedPictures::setWrittenHook).
    std::function<void(int written)> written;
    // Once every file is written, before any replaces its target; false
    // cancels the run.
    std::function<bool()> beforeCommit;
    // A stop requested here, from any thread, cancels the run at once,
    // whatever it is doing: drawing, waiting for the writers, or writing.
    std::stop_token stop;
    // Once, when another process saves into one of the folders (see
    // FolderLocks): the run waits until that one is done, and this names
    // the folder. A stop ends the wait.
    std::function<void(const QString &folder)> waiting;
};

enum class MonthPicturesResult { Written, Failed, Cancelled };

// Draws and writes the months. On Failed, *error is one line saying why;
// on Failed and Cancelled no file has changed. Each month is drawn on the
// calling thread, as are the hooks and the commit; the pictures are
// encoded and written by StagedPictures' writer threads meanwhile.
//
// The folders the files go into are locked from before the first month is
// drawn until the files are in place (FolderLocks), so that two runs into
// one folder, in two processes, follow each other: a run that finds one
// locked waits. Holding the locks, it first finishes what an earlier run,
// killed half-way, left there (FinishLeftovers).
MonthPicturesResult WriteMonthPictures(
    MonthPictures &run, const MonthPicturesHooks &hooks = {}, QString *error = nullptr);

// The file of month 1..12 for a path that names all of them: the path with
// {month} replaced by 01..12, or, where the path has no {month}, with -01
// .. -12 put before its extension ("wall.png": "wall-01.png").
QString MonthFileName(const QString &path, int month);

} // namespace koyomira
