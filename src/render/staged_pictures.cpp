#include "render/staged_pictures.h"

#include "pictures/write/png_writer.h"

#include "files/file_saving.h"
#include "render/message_text.h"

#include <QIODevice>
#include <QThread>

#include <algorithm>
#include <new>
#include <system_error>

namespace koyomira {

struct StagedPictures::Job {
    std::unique_ptr<StagedFile> file;
    PictureRows picture; // let go once written
    qint64 bytes = 0; // what the picture holds of its own, against the budget
    bool done = false;
    QString error; // empty when written
};

int StagedPictures::defaultWriters()
{
    return std::clamp(QThread::idealThreadCount(), 1, kMaxWriters);
}

namespace {

// What a writer encodes into: the staged file's device, refusing every
// write once a stop is requested, so that an encoder gives up at its next
// chunk.
class StoppableSink final : public QIODevice {
public:
    StoppableSink(QIODevice &file, std::stop_token stop)
        : file_(file)
        , stop_(std::move(stop))
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        return stop_.stop_requested() ? -1 : file_.write(data, size);
    }

private:
    QIODevice &file_;
    std::stop_token stop_;
};

} // namespace

StagedPictures::StagedPictures(PictureFormat format, int writers, std::stop_token stop)
    : format_(format)
    , maxWriters_(std::clamp(writers, 1, kMaxWriters))
    , stop_(std::move(stop))
{
    // Starting a writer never moves the others, nor fails for want of room
    // in the list once the thread runs.
    writers_.reserve(size_t(maxWriters_));
    if (stop_.stop_possible()) {
        onStop_.emplace(stop_, [this] {
            {
                const std::lock_guard lock(mutex_);
                stopped_ = true;
            }
            queued_.notify_all();
            finished_.notify_all();
        });
    }
}

StagedPictures::~StagedPictures()
{
    // The writers finish the pictures they have, take no more, and go
    // before the staged files do.
    onStop_.reset();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (WriterThread &writer : writers_)
        writer.join();
}

void StagedPictures::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleWriters_;
        queued_.wait(lock, [this] { return stopping_ || nextJob_ < jobs_.size(); });
        --idleWriters_;
        if (stopping_)
            return;
        Job &job = *jobs_[nextJob_++];
        lock.unlock();

        QString why;
        try {
            // Qt's record of this thread is made before the first Qt object
            // of the thread (the file's device) is: Qt survives memory
            // running out while it makes the record, not while it makes
            // the record inside an object's constructor.
            QThread::currentThread();
            QString encodeError;
            QString fileError;
            const bool written = job.file->write(
                [&](QIODevice &device) {
                    if (!stop_.stop_possible())
                        return EncodePicture(device, job.picture, format_, &encodeError);
                    StoppableSink sink(device, stop_);
                    return EncodePicture(sink, job.picture, format_, &encodeError);
                },
                &fileError);
            if (!written) {
                // The file's own reason (a full disk) is the real one; the
                // encoder only saw its writes refused.
                if (fileError.isEmpty())
                    fileError
                        = encodeError.isEmpty() ? QStringLiteral("it could not be encoded") : encodeError;
                why = QStringLiteral("cannot write %1: %2").arg(Quoted(job.file->path()), fileError);
            }
        } catch (const std::bad_alloc &) {
            why = OutOfMemoryText();
        }
        job.picture = PictureRows();

        // The hook runs unlocked, so that it may stop the run, and before
        // the job counts as done, so that commit() comes after it.
        if (why.isEmpty() && writtenHook_) {
            lock.lock();
            const int count = ++written_;
            lock.unlock();
            writtenHook_(count);
        }

        lock.lock();
        job.done = true;
        job.error = why;
        pendingBytes_ -= job.bytes;
        finished_.notify_all();
    }
}

bool StagedPictures::roomForAnotherWriter() const
{
    // Where the address space is limited, a writer more is started only
    // when it leaves room for what the drawing thread still takes: a fresh
    // canvas and the rows of the pictures waiting to be written. Fewer
    // writers take longer; too many would fail the year.
    const std::optional<std::int64_t> left = AddressSpaceLeft();
    return !left || *left >= kWriterAddressSpace + 3 * base_.sizeInBytes();
}

QString StagedPictures::firstFailure(std::unique_lock<std::mutex> &lock)
{
    // Writers take the jobs in order, so every job before one that is done
    // has been taken and will be done too.
    for (;;) {
        if (stopped_)
            return QStringLiteral("cancelled");
        const auto failed = std::find_if(
            jobs_.begin(), jobs_.end(), [](const auto &job) { return job->done && !job->error.isEmpty(); });
        if (failed == jobs_.end())
            return {};
        if (std::all_of(jobs_.begin(), failed, [](const auto &job) { return job->done; }))
            return (*failed)->error;
        finished_.wait(lock);
    }
}

bool StagedPictures::add(const QString &path, const QImage &picture, QString *error,
    const std::optional<ImageCanvas::DrawnRows> &drawn)
{
    try {
        return stage(path, picture, error, drawn);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = OutOfMemoryText();
        return false;
    }
}

bool StagedPictures::stage(const QString &path, const QImage &picture, QString *error,
    const std::optional<ImageCanvas::DrawnRows> &drawn)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    std::unique_lock lock(mutex_);
    if (const QString why = firstFailure(lock); !why.isEmpty())
        return fail(why);
    lock.unlock();

    // The first picture, or the first of another size, is kept whole for
    // the later ones to share its rows with.
    PictureRows rows;
    qint64 bytes = 0;
    if (base_.isNull() || base_.size() != picture.size()) {
        base_ = picture.format() == QImage::Format_RGB32 ? picture
                                                         : picture.convertToFormat(QImage::Format_RGB32);
        rows = PictureRows(base_);
        if (format_ == PictureFormat::Png) {
            basePieces_ = std::make_shared<PngPieces>();
            rows.setPngPieces(basePieces_);
        }
        baseDrawn_ = drawn;
        budget_ = 2 * rows.ownBytes();
    } else {
        // Two pictures of one reset state differ only where either was
        // drawn on.
        int first = 0;
        int last = picture.height() - 1;
        if (drawn && baseDrawn_ && drawn->state == baseDrawn_->state) {
            const bool baseDrew = baseDrawn_->top <= baseDrawn_->bottom;
            const bool thisDrew = drawn->top <= drawn->bottom;
            first = !thisDrew ? baseDrawn_->top
                : !baseDrew   ? drawn->top
                              : std::min(drawn->top, baseDrawn_->top);
            last = !thisDrew ? baseDrawn_->bottom
                : !baseDrew  ? drawn->bottom
                             : std::max(drawn->bottom, baseDrawn_->bottom);
        }
        rows = PictureRows::sharing(base_, picture, first, last);
        rows.setPngPieces(basePieces_);
        bytes = rows.ownBytes();
    }

    lock.lock();
    auto anyFailed = [this] {
        return std::any_of(
            jobs_.begin(), jobs_.end(), [](const auto &job) { return job->done && !job->error.isEmpty(); });
    };
    finished_.wait(lock,
        [&] { return pendingBytes_ == 0 || pendingBytes_ + bytes <= budget_ || anyFailed() || stopped_; });
    if (const QString why = firstFailure(lock); !why.isEmpty())
        return fail(why);

    auto job = std::make_unique<Job>();
    job->file = std::make_unique<StagedFile>(path);
    job->picture = std::move(rows);
    job->bytes = bytes;
    jobs_.push_back(std::move(job));
    pendingBytes_ += bytes;
    if (jobs_.size() - nextJob_ > std::size_t(idleWriters_) && int(writers_.size()) < maxWriters_
        && (writers_.empty() || roomForAnotherWriter())) {
        // Where no more threads can be had, the writers there are do the
        // work; with none at all, nothing can be written.
        QString noWriter;
        try {
            writers_.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            // No room for its stack is memory run out; else too many
            // threads.
            const std::optional<std::int64_t> left = AddressSpaceLeft();
            noWriter = left && *left < kWriterAddressSpace
                ? OutOfMemoryText()
                : QStringLiteral("cannot write %1: no thread could be started to write it").arg(Quoted(path));
        } catch (const std::bad_alloc &) {
            noWriter = OutOfMemoryText();
        }
        if (!noWriter.isEmpty() && writers_.empty()) {
            jobs_.pop_back();
            pendingBytes_ -= bytes;
            return fail(noWriter);
        }
    }
    queued_.notify_one();
    return true;
}

bool StagedPictures::commit(QString *error, const std::function<bool()> &beforeReplacing)
{
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] {
        return stopped_ || std::all_of(jobs_.begin(), jobs_.end(), [](const auto &job) { return job->done; });
    });
    if (const QString why = firstFailure(lock); !why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    lock.unlock();
    if (beforeReplacing && !beforeReplacing()) {
        if (error)
            *error = QStringLiteral("cancelled");
        return false;
    }

    std::vector<StagedFile *> files;
    files.reserve(jobs_.size());
    for (const auto &job : jobs_)
        files.push_back(job->file.get());
    QString why;
    std::size_t failed = 0;
    if (CommitTogether(files, &why, &failed))
        return true;
    if (error)
        *error = QStringLiteral("cannot write %1: %2").arg(Quoted(files[failed]->path()), why);
    return false;
}

} // namespace koyomira
