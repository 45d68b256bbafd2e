#pragma once

#include "render/picture_format.h"

#include <QImage>
#include <QString>

#include <deque>
#include <future>
#include <memory>
#include <vector>

namespace koyomira {

class StagedFile;

// The pictures of one run (a month, or the twelve of a year), written
// beside their targets and put in place together: every picture is written
// and synced to the disk before any replaces its target, and then all
// replace theirs in one short step (CommitTogether), so a failure at any
// point leaves the folder as it was. Writing is most of the work of a
// year, so each picture is encoded and written on a worker thread while
// the caller draws the next one; the pictures are independent of each
// other until the commit. Errors are one line each, for a message.
class StagedPictures {
public:
    explicit StagedPictures(PictureFormat format);
    ~StagedPictures(); // waits for the writers; what was not committed is removed
    StagedPictures(const StagedPictures &) = delete;
    StagedPictures &operator=(const StagedPictures &) = delete;

    // Stages a picture for path and starts writing it. The picture must not
    // change afterwards; a QImage shared with a canvas stays as it was,
    // since the canvas draws into a buffer of its own after this. False,
    // with the reason in *error, if this or an earlier picture could not be
    // staged or written.
    bool add(const QString &path, const QImage &picture, QString *error);

    // Waits for every picture to be written, then puts them all in place
    // together. False, with the reason in *error, if one could not be
    // written or put in place; then no target has changed.
    bool commit(QString *error);

private:
    // Waits for the oldest write in flight; false with its error.
    bool waitForOldest(QString *error);

    static constexpr std::size_t kWritersInFlight = 2;

    PictureFormat format_;
    std::vector<std::unique_ptr<StagedFile>> files_;
    std::deque<std::future<QString>> writing_; // each gives its error, empty when written
};

} // namespace koyomira
