#pragma once

#include "pictures/write/picture_format.h"
#include "raster/image_canvas.h"
#include "render/writer_thread.h"

#include <QImage>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace koyomira {

class PngPieces;
class StagedFile;

// The pictures of one run (a month, or the twelve of a year), written
// beside their targets and put in place together: every picture is written
// and synced to the disk before any replaces its target, and then all
// replace theirs in one short step (CommitTogether), so a failure at any
// point leaves the folder as it was. Errors are one line each, for a
// message.
//
// Encoding and writing are most of the work of a year, so the pictures are
// encoded and written by a pool of writer threads, one for each core this
// process may run on (at most kMaxWriters), while the caller draws the
// next one; the pictures are independent of each other until the commit,
// and each comes out the same whatever the number of writers.
//
// Threads: add() and commit() are called from one thread, the caller's
// (koyomira-render's main thread, or whichever thread runs the window's
// "年間保存"); add() only compares the picture's rows with the first's and
// copies those that differ, then hands the job across to the writers
// through jobs_ under mutex_. Each writer thread encodes a picture, writes
// it to its staged file and syncs it (StagedFile::write); for PNG the
// writers also hand compressed pieces to each other through PngPieces.
// commit() waits on finished_ until every writer is done, and then puts the
// files in place on the caller's thread.
//
// Memory stays bounded: the first picture is kept whole, and each later one
// of its size keeps only the rows that differ from it (PictureRows), which
// for the months of one arrangement is the band around the calendar. add()
// waits while the pictures not yet written hold more than two whole
// pictures' worth of rows of their own. So at most: the first picture, two
// pictures' worth of rows, the first picture's compressed PNG pieces
// (about its PNG's size, 2 to 3 MB over a photo), and each writer's encoder
// state (a 128 KiB chunk for BMP; two rows, a piece of 64 rows, zlib's
// 256 KiB and a 64 KiB chunk for PNG; libjpeg's few rows for JPEG) and its
// 64 KiB write buffer. For a year of 1080 x 2400 wallpapers: 10.4 MB, about
// 0.4 MB a month in flight, the pieces, and under 12 MB for twelve writers.
class StagedPictures {
public:
    static constexpr int kMaxWriters = 12; // a year's pictures

    // The address space one writer takes: its stack, its encoder's state
    // (for PNG, zlib's and a piece of rows, under 2 MiB) and its share of
    // the pictures' own rows in flight.
    static constexpr qint64 kWriterAddressSpace = qint64(WriterThread::kStackBytes) + (qint64(3) << 20);

    // The writers a run gets: the cores this process may run on
    // (QThread::idealThreadCount honours its CPU affinity), 1 to
    // kMaxWriters.
    static int defaultWriters();

    // A stop requested on `stop`, from any thread, ends the run early: the
    // writers give up the pictures they are writing at their next write,
    // add() and commit() return false ("cancelled") at once, and nothing is
    // put in place.
    explicit StagedPictures(PictureFormat format, int writers = defaultWriters(), std::stop_token stop = {});
    ~StagedPictures(); // stops the writers; what was not committed is removed
    StagedPictures(const StagedPictures &) = delete;
    StagedPictures &operator=(const StagedPictures &) = delete;

    // Stages a picture for path and has it written. The picture's pixels
    // are only read, here and by the writers, and must not change while
    // the run lasts; a QImage shared with a canvas stays as it was, since
    // the canvas draws into a buffer of its own after this. False, with the
    // reason in *error, if this or an earlier picture could not be staged
    // or written. With drawn, the canvas's rows drawn on since its last
    // reset (ImageCanvas::drawnRows), only those rows and the first
    // picture's are compared with the first picture's.
    bool add(const QString &path, const QImage &picture, QString *error,
        const std::optional<ImageCanvas::DrawnRows> &drawn = std::nullopt);

    // Called on a writer's thread each time a picture has been written,
    // with how many have been (the calls of several writers in any order),
    // every one before commit() goes on; it may stop the run.
    void setWrittenHook(std::function<void(int written)> hook) { writtenHook_ = std::move(hook); }

    // Waits for every picture to be written, then puts them all in place
    // together. False, with the reason in *error, if one could not be
    // written or put in place (the first of them in the order they were
    // added); then no target has changed. beforeReplacing, when given, is
    // asked once all are written; false leaves every target as it was.
    bool commit(QString *error, const std::function<bool()> &beforeReplacing = {});

private:
    struct Job;
    bool stage(const QString &path, const QImage &picture, QString *error,
        const std::optional<ImageCanvas::DrawnRows> &drawn);
    void work();
    bool roomForAnotherWriter() const;
    // The error of the first picture that failed, once every picture
    // before it is written; empty while none has. Called locked.
    QString firstFailure(std::unique_lock<std::mutex> &lock);

    PictureFormat format_;
    int maxWriters_;
    QImage base_; // the first picture, whose rows the later ones share
    std::shared_ptr<PngPieces> basePieces_; // and, for PNG, their compressed pieces
    std::optional<ImageCanvas::DrawnRows> baseDrawn_;
    qint64 budget_ = 0; // the own rows the unwritten pictures may hold

    std::mutex mutex_;
    std::condition_variable queued_; // a job was added, or the writers are to stop
    std::condition_variable finished_; // a job was written or failed
    std::vector<std::unique_ptr<Job>> jobs_; // in the order added
    std::size_t nextJob_ = 0; // the first job no writer has taken
    int idleWriters_ = 0;
    qint64 pendingBytes_ = 0; // own bytes of the jobs not yet done
    bool stopping_ = false;
    std::stop_token stop_;
    bool stopped_ = false; // a stop was requested on stop_
    std::optional<std::stop_callback<std::function<void()>>> onStop_;
    std::function<void(int)> writtenHook_;
    int written_ = 0;
    std::vector<WriterThread> writers_;
};

} // namespace koyomira
