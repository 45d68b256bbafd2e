#include "files/file_saving.h"

#include "files/file_system.h"
#include "files/leftovers.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koyomira {

namespace {

void setError(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
}

QString folderText()
{
    return QStringLiteral("is a folder");
}

QString notRegularText()
{
    return QStringLiteral("is not a regular file");
}

// The reason for a failed rename or link onto a name.
QString replaceErrorText(int errorNumber)
{
    return errorNumber == EISDIR ? folderText() : SystemErrorText(errorNumber);
}

// Makes a new file beside target, named as a commit's new files are but
// with a mark of its own, trying a few fresh marks until create(name) does
// not fail with EEXIST; the name made, or empty with errno set.
template <typename Create> QByteArray createNewBeside(const QByteArray &target, Create create)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = LeftoverName(target, LeftoverKind::New, LeftoverBatchMark());
        if (create(name.constData()))
            return name;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// An unnamed file can be given a name later only through /proc.
bool canNameUnnamedFiles()
{
#ifdef O_TMPFILE
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    return procMounted;
#else
    return false;
#endif
}

int openUnnamedFile(const QByteArray &folder)
{
#ifdef O_TMPFILE
    if (canNameUnnamedFiles())
        return ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
    Q_UNUSED(folder);
#endif
    errno = EOPNOTSUPP;
    return -1;
}

bool linkUnnamedFile(int fd, const char *name)
{
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

// Syncs a file's data; a file system that cannot is no error.
bool syncData(int fd)
{
    return ::fdatasync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
}

// Writes into a file descriptor through a buffer, keeping the system's
// reason for a failure: a short write that a full disk ends is a failure
// with ENOSPC, not a silent stop. Each megabyte written is handed to the
// disk at once (where the system can start writeback early), so that the
// sync at the end, which alone makes the file durable, finds little left to
// wait for and the disk is busy while the rest is still being made.
class DescriptorDevice : public QIODevice {
public:
    explicit DescriptorDevice(int fd)
        : fd_(fd)
    {
        buffer_.reserve(kBufferBytes);
    }

    bool isSequential() const override { return true; }

    // Writes out what the buffer holds; false, with the reason kept, if the
    // file did not take all of it.
    bool flushBuffer()
    {
        if (failure_ != 0)
            return false;
        const bool written = writeAll(buffer_.constData(), buffer_.size());
        buffer_.clear();
        return written;
    }

    // The errno of the failure, 0 when none.
    int failure() const { return failure_; }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 length) override
    {
        if (failure_ != 0)
            return -1;
        if (buffer_.size() + length > kBufferBytes && !flushBuffer())
            return -1;
        if (length >= kBufferBytes)
            return writeAll(data, length) ? length : -1;
        buffer_.append(data, length);
        return length;
    }

private:
    bool writeAll(const char *data, qint64 length)
    {
        while (length > 0) {
            const ssize_t n = ::write(fd_, data, static_cast<size_t>(std::min<qint64>(length, 1 << 30)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fail(n < 0 ? errno : EIO);
                return false;
            }
            data += n;
            length -= n;
            written_ += n;
        }
        startWriteback();
        return true;
    }

    // Starts writing out what was written since the last start, once that
    // is a megabyte or more. Only a head start: a failure is the final
    // sync's to report.
    void startWriteback()
    {
#ifdef SYNC_FILE_RANGE_WRITE
        if (written_ - writebackFrom_ < kWritebackBytes)
            return;
        ::sync_file_range(fd_, writebackFrom_, written_ - writebackFrom_, SYNC_FILE_RANGE_WRITE);
        writebackFrom_ = written_;
#endif
    }

    void fail(int errorNumber)
    {
        failure_ = errorNumber;
        setErrorString(SystemErrorText(errorNumber));
    }

    static constexpr qsizetype kBufferBytes = 64 * 1024;
    static constexpr off_t kWritebackBytes = 1024 * 1024;
    int fd_;
    QByteArray buffer_;
    int failure_ = 0;
    off_t written_ = 0; // bytes in the file so far
    off_t writebackFrom_ = 0; // where the writeback not yet started begins
};

// Whether this user may not replace target, whose status is given: in a
// folder with the sticky bit (such as /tmp), none but root and the owner of
// the file or the folder may remove or replace a file. EPERM then, else 0.
int replaceRefusal(const QByteArray &target, const struct stat &status)
{
    const uid_t me = ::geteuid();
    if (me == 0 || status.st_uid == me)
        return 0;
    struct stat folder { };
    if (::stat(FolderOf(target).constData(), &folder) != 0)
        return 0;
    return (folder.st_mode & S_ISVTX) && folder.st_uid != me ? EPERM : 0;
}

} // namespace

QString FinalTarget(const QString &path)
{
    QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    int depth = 128;
    while (--depth && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : path;
}

QByteArray FolderOf(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return name.left(slash);
}

bool SyncFolder(const QByteArray &folder, int *errorNumber)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *errorNumber = errno;
        return false;
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
    *errorNumber = errno;
    ::close(fd);
    return synced;
}

QString SystemErrorText(int errorNumber)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in buffer.
    return QString::fromLocal8Bit(strerror_r(errorNumber, buffer, sizeof buffer));
}

std::optional<QString> UnreadableFileReason(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("no such file");
    const QByteArray name = QFile::encodeName(path);
    struct stat status { };
    if (::stat(name.constData(), &status) != 0)
        return errno == ENOENT ? QStringLiteral("no such file") : SystemErrorText(errno);
    if (S_ISDIR(status.st_mode))
        return folderText();
    if (!S_ISREG(status.st_mode))
        return notRegularText();
    if (::access(name.constData(), R_OK) != 0)
        return SystemErrorText(errno);
    return std::nullopt;
}

namespace {

std::function<void(const QByteArray &)> &beforeOpenHook()
{
    static std::function<void(const QByteArray &)> hook;
    return hook;
}

} // namespace

void SetBeforeOpenHookForTesting(std::function<void(const QByteArray &name)> hook)
{
    beforeOpenHook() = std::move(hook);
}

bool OpenRegularFile(QFile &file, const QString &path, QString *error, bool unbuffered)
{
    if (path.isEmpty()) {
        setError(error, QStringLiteral("no file name"));
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    // Looked at first, so that a device is not even opened; then opened
    // without waiting and looked at again, so that a FIFO put in its place
    // meanwhile is no hang either.
    struct stat status { };
    if (::stat(name.constData(), &status) != 0) {
        setError(error, SystemErrorText(errno));
        return false;
    }
    int fd = -1;
    if (S_ISREG(status.st_mode)) {
        if (beforeOpenHook())
            beforeOpenHook()(name);
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || ::fstat(fd, &status) != 0) {
            setError(error, SystemErrorText(errno));
            if (fd >= 0)
                ::close(fd);
            return false;
        }
    }
    if (!S_ISREG(status.st_mode)) {
        setError(error, S_ISDIR(status.st_mode) ? folderText() : notRegularText());
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const QIODevice::OpenMode mode
        = unbuffered ? QIODevice::ReadOnly | QIODevice::Unbuffered : QIODevice::ReadOnly;
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        setError(error, file.errorString());
        ::close(fd);
        return false;
    }
    return true;
}

StagedFile::StagedFile(const QString &path)
    : path_(path)
{
}

StagedFile::~StagedFile()
{
    discard();
}

QString StagedFile::path() const
{
    return path_;
}

void StagedFile::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!staged_.isEmpty())
        ::unlink(staged_.constData());
    staged_.clear();
    written_ = false;
}

bool StagedFile::write(const DeviceWriter &writer, QString *error)
{
    discard();
    refusedBeside_ = false;
    if (path_.isEmpty()) {
        setError(error, QStringLiteral("no file name"));
        return false;
    }
    target_ = QFile::encodeName(FinalTarget(path_));

    // The old file's permissions go to the new one; a new file gets what
    // the umask leaves of 0666.
    struct stat status { };
    std::optional<mode_t> oldMode;
    if (::stat(target_.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode) || !S_ISREG(status.st_mode)) {
            setError(error, S_ISDIR(status.st_mode) ? folderText() : notRegularText());
            return false;
        }
        if (::access(target_.constData(), W_OK) != 0) {
            setError(error, SystemErrorText(errno));
            return false;
        }
        if (const int refusal = replaceRefusal(target_, status); refusal != 0) {
            setError(error, SystemErrorText(refusal));
            return false;
        }
        oldMode = status.st_mode & 0777;
    } else if (errno != ENOENT) {
        setError(error, SystemErrorText(errno));
        return false;
    }

    int fd = openUnnamedFile(FolderOf(target_));
    if (fd < 0) {
        staged_ = createNewBeside(target_, [&fd](const char *name) {
            fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return fd >= 0;
        });
        if (staged_.isEmpty()) {
            refusedBeside_ = errno == EACCES || errno == EPERM;
            setError(error, SystemErrorText(errno));
            return false;
        }
    }
    fd_ = fd;
    if (oldMode)
        ::fchmod(fd_, *oldMode);

    DescriptorDevice device(fd_);
    device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    const bool produced = writer(device);
    if (!produced || !device.flushBuffer()) {
        setError(error, device.failure() != 0 ? device.errorString() : QString());
        discard();
        return false;
    }
    if (!syncData(fd_)) {
        setError(error, SystemErrorText(errno));
        discard();
        return false;
    }
    if (!staged_.isEmpty()) {
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0 && errno != EINTR) {
            setError(error, SystemErrorText(errno));
            discard();
            return false;
        }
    }
    written_ = true;
    SavingStepDone();
    return true;
}

bool StagedFile::commit(QString *error)
{
    StagedFile *const self = this;
    return CommitTogether(std::span(&self, 1), error);
}

namespace {

std::function<void()> &savingStepHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void SetSavingStepHookForTesting(std::function<void()> hook)
{
    savingStepHook() = std::move(hook);
}

void SavingStepDone()
{
    if (savingStepHook())
        savingStepHook()();
}

bool CommitTogether(std::span<StagedFile *const> files, QString *error, std::size_t *failed)
{
    struct Step {
        StagedFile *file;
        QByteArray old; // the old target's second name; empty when there was none
        bool oldLinked = false; // a hard link; else the old file is renamed aside at its turn
        bool oldAside = false; // the old file is under the second name only
        bool replaced = false;
        bool keepOld = false; // the old file could not be put back; its second name stays
        bool marker = false; // its folder's first: named "ready" at the commit point
    };
    std::vector<Step> steps;
    steps.reserve(files.size());
    for (StagedFile *file : files)
        steps.push_back(Step{.file = file, .old = {}});

    QString reason;
    std::size_t culprit = 0;
    auto stop = [&](std::size_t index, const QString &why) {
        culprit = index;
        reason = why;
    };

    // Puts back what was replaced and removes every file made here.
    auto undo = [&] {
        int notRestored = 0;
        for (Step &step : steps) {
            const QByteArray &target = step.file->target_;
            if (step.replaced || step.oldAside) {
                if (!step.old.isEmpty()) {
                    if (::rename(step.old.constData(), target.constData()) == 0) {
                        step.old.clear();
                    } else {
                        step.keepOld = true;
                        ++notRestored;
                    }
                } else {
                    ::unlink(target.constData());
                }
                step.replaced = step.oldAside = false;
            }
            if (step.oldLinked && !step.old.isEmpty() && !step.keepOld)
                ::unlink(step.old.constData());
            step.file->discard();
        }
        if (notRestored > 0) {
            reason += QStringLiteral("; %1 old file(s) could not be put back and are kept as "
                                     "*.koyomira-old-*")
                          .arg(notRestored);
        }
        setError(error, reason);
        if (failed)
            *failed = culprit;
        return false;
    };

    std::vector<QByteArray> folders;
    for (Step &step : steps) {
        const QByteArray folder = FolderOf(step.file->target_);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
            step.marker = true;
        }
    }
    // Syncs every folder, so that what was renamed or linked there stays
    // so after a crash; a folder that cannot be synced undoes the commit.
    auto syncFolders = [&] {
        for (const QByteArray &folder : folders) {
            int errorNumber = 0;
            if (!SyncFolder(folder, &errorNumber)) {
                const auto concerned = std::find_if(steps.begin(), steps.end(),
                    [&folder](const Step &step) { return FolderOf(step.file->target_) == folder; });
                stop(std::size_t(concerned - steps.begin()),
                    QStringLiteral("cannot sync its folder: %1").arg(SystemErrorText(errorNumber)));
                return false;
            }
        }
        SavingStepDone();
        return true;
    };

    // Every name made here ends in one mark for the whole commit, so that
    // what a process killed half-way leaves tells which files belong
    // together (see FinishLeftovers).
    const QByteArray batch = LeftoverBatchMark();

    // Names the written files and keeps the old ones; nothing visible
    // changes yet.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        StagedFile &file = *steps[i].file;
        if (!file.written_) {
            stop(i, QStringLiteral("nothing was written"));
            return undo();
        }
        const QByteArray named = LeftoverName(file.target_, LeftoverKind::New, batch);
        if (file.staged_.isEmpty()) {
            if (!linkUnnamedFile(file.fd_, named.constData())) {
                stop(i, SystemErrorText(errno));
                return undo();
            }
            ::close(file.fd_);
            file.fd_ = -1;
        } else if (::rename(file.staged_.constData(), named.constData()) != 0) {
            stop(i, SystemErrorText(errno));
            return undo();
        }
        file.staged_ = named;
        SavingStepDone();
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        StagedFile &file = *steps[i].file;
        struct stat status { };
        if (::lstat(file.target_.constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue; // nothing to keep; the rename will say what is wrong
        // A file this user may not remove (another's, in a folder such as
        // /tmp) cannot be replaced either: refused before a second name is
        // made for it that this user could not remove again.
        if (const int refusal = replaceRefusal(file.target_, status); refusal != 0) {
            stop(i, SystemErrorText(refusal));
            return undo();
        }
        const QByteArray old = LeftoverName(file.target_, LeftoverKind::Old, batch);
        if (::link(file.target_.constData(), old.constData()) == 0) {
            steps[i].old = old;
            steps[i].oldLinked = true;
            SavingStepDone();
        } else if (errno == EPERM || errno == EMLINK || errno == ENOTSUP || errno == EOPNOTSUPP
            || errno == EXDEV) {
            // No hard links here: the old file is renamed aside at its turn.
            steps[i].old = old;
        } else {
            stop(i, SystemErrorText(errno));
            return undo();
        }
    }
    // The new files are on the disk under their names before the commit
    // point is.
    if (!syncFolders())
        return undo();

    // The commit point: in each folder, one new file is named "ready". A
    // process killed from here on leaves what is finished by rolling
    // forward; before it, by putting the old files back.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Step &step = steps[i];
        if (!step.marker)
            continue;
        const QByteArray ready = LeftoverName(step.file->target_, LeftoverKind::Ready, batch);
        if (::rename(step.file->staged_.constData(), ready.constData()) != 0) {
            stop(i, SystemErrorText(errno));
            return undo();
        }
        step.file->staged_ = ready;
        SavingStepDone();
    }

    // The short step: one rename for each target, the ready ones last, so
    // that while any new file is not yet in place, its folder still says
    // the commit was reached.
    auto replace = [&](std::size_t i) {
        Step &step = steps[i];
        const QByteArray &target = step.file->target_;
        if (!step.old.isEmpty() && !step.oldLinked) {
            if (::rename(target.constData(), step.old.constData()) != 0) {
                stop(i, replaceErrorText(errno));
                step.old.clear();
                return false;
            }
            step.oldAside = true;
            SavingStepDone();
        }
        if (::rename(step.file->staged_.constData(), target.constData()) != 0) {
            stop(i, replaceErrorText(errno));
            return false;
        }
        step.file->staged_.clear(); // it is the target now
        step.replaced = true;
        SavingStepDone();
        return true;
    };
    for (const bool markers : {false, true}) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].marker == markers && !replace(i))
                return undo();
        }
    }

    // The renames reach the disk before the old files are let go; a folder
    // that cannot be synced undoes them like a failed rename.
    if (!syncFolders())
        return undo();
    for (Step &step : steps) {
        if (!step.old.isEmpty()) {
            ::unlink(step.old.constData());
            SavingStepDone();
        }
        step.file->written_ = false;
    }
    return true;
}

namespace {

// Rewrites an existing regular file the user may write, in place: for a
// folder where no file can be made beside it.
bool writeInPlace(const QString &path, const DeviceWriter &writer, QString *error)
{
    const QByteArray target = QFile::encodeName(FinalTarget(path));
    struct stat status { };
    if (::stat(target.constData(), &status) != 0 || !S_ISREG(status.st_mode)
        || ::access(target.constData(), W_OK) != 0)
        return false;
    const int fd = ::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        setError(error, SystemErrorText(errno));
        return false;
    }
    DescriptorDevice device(fd);
    device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    bool written = writer(device) && device.flushBuffer();
    int errorNumber = device.failure();
    if (written && !syncData(fd)) {
        written = false;
        errorNumber = errno;
    }
    if (::close(fd) != 0 && written && errno != EINTR) {
        written = false;
        errorNumber = errno;
    }
    if (!written)
        setError(error, errorNumber != 0 ? SystemErrorText(errorNumber) : QString());
    return written;
}

} // namespace

bool SaveFileAtomically(const QString &path, const DeviceWriter &writer, QString *error)
{
    StagedFile file(path);
    if (file.write(writer, error))
        return file.commit(error);
    return file.refusedBeside() && writeInPlace(path, writer, error);
}

} // namespace koyomira
