#pragma once

// Saving files so that a failure never leaves a half-written one in place,
// and opening files to read without hanging on a FIFO or a device.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>

class QFile;
class QIODevice;

namespace koyomira {

// Puts a file's contents into an open device; false if the device took
// less than all of it.
using DeviceWriter = std::function<bool(QIODevice &)>;

// The system's words for an errno value, as strerror gives them ("No space
// left on device").
QString SystemErrorText(int errorNumber);

// Why path cannot be read as a file, decided from the file system alone:
// "no such file", "is a folder", "is not a regular file" (a FIFO, a device,
// a socket) or the system's reason (such as "Permission denied"); nullopt
// for a regular file this process may read.
std::optional<QString> UnreadableFileReason(const QString &path);

// Opens path read-only into file, refusing anything but a regular file
// ("is a folder", "is not a regular file"); a FIFO or a device is never
// waited on. False, with the reason in *error, when it cannot. Qt's read
// buffer is left out when unbuffered is set.
bool OpenRegularFile(QFile &file, const QString &path, QString *error = nullptr, bool unbuffered = false);

// For tests: called by OpenRegularFile with the file's name (in the file
// system's encoding) after it was looked at and before it is opened, where
// another process could put something else in its place. Empty: none.
void SetBeforeOpenHookForTesting(std::function<void(const QByteArray &name)> hook);

// A file written beside its target first and put in place later, so that
// several files can be written before any replaces its target (see
// CommitTogether). Each file is written on its own, so several may be
// written on different threads at once. Destroyed without a commit, it
// removes what it wrote and leaves the target as it was.
//
// What is written goes into an unnamed file in the target's folder where
// the system has them, so that a process killed while writing leaves
// nothing behind; elsewhere into a file named "<target>.koyomira-new-XXXXXX".
// A symbolic link as the target is followed: the file it points to is
// replaced and the link stays.
class StagedFile {
public:
    explicit StagedFile(const QString &path);
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // The target, as given.
    QString path() const;

    // Writes the whole file beside the target and syncs its data to the
    // disk. Refuses a target that is a folder, is not a regular file or
    // may not be written. False, with the reason in *error, if any of it
    // failed: the system's reason when the file did (a full disk reads "No
    // space left on device"), empty when the file took everything and the
    // writer alone gave up.
    bool write(const DeviceWriter &writer, QString *error = nullptr);

    // Whether the last write() failed because no file could be made beside
    // the target: a folder the user may not write to.
    bool refusedBeside() const { return refusedBeside_; }

    // Replaces the target with what was written, as CommitTogether does for
    // one file.
    bool commit(QString *error = nullptr);

private:
    friend bool CommitTogether(std::span<StagedFile *const> files, QString *error, std::size_t *failed);
    void discard();

    QString path_;
    QByteArray target_; // the file replaced, in the file system's encoding
    QByteArray staged_; // the written file's name; empty while it is unnamed
    int fd_ = -1; // the written file, kept open while it is unnamed
    bool written_ = false;
    bool refusedBeside_ = false;
};

// Replaces the target of every file, each written, with what was written,
// all or none. First every written file gets its name beside its target
// ("<target>.koyomira-new-<mark>", one mark for the commit) and every old
// target a second name ("<target>.koyomira-old-<mark>", a hard link where
// the file system has them, else the old file is renamed aside at its
// turn), and the folders are synced; then, the commit point, one new file
// in each folder is renamed "<target>.koyomira-ready-<mark>"; then the
// targets are replaced one rename each, in one short step, the ready ones
// last; then the folders are synced and the old files let go. A target
// another user owns in a folder with the sticky bit (which this user could
// replace no more than remove) is refused before anything is named. If a
// replacement or a sync fails, the targets already replaced get their old
// files back, so the folders are left as they were, with no temporary file
// left. False, with the reason in *error and the index of the file it
// concerns in *failed.
//
// A process killed half-way leaves such files beside the targets, and
// their names say how far it came: FinishLeftovers (files/leftovers.h)
// makes each set whole again, all new once the commit point was passed,
// else all old.
bool CommitTogether(
    std::span<StagedFile *const> files, QString *error = nullptr, std::size_t *failed = nullptr);

// For tests: called at each step of saving files together, so that a test
// can stop the process at each of them: after each file is written and
// synced (on the thread that wrote it), after each change CommitTogether
// makes on the disk (a name made, a folder synced, a target replaced, an
// old file let go), and wherever SavingStepDone is called (after each
// month a year draws). It may be called on several threads at once, and
// is set before any runs. Empty: none.
void SetSavingStepHookForTesting(std::function<void()> hook);

// Calls the hook above, if any.
void SavingStepDone();

// Writes a file atomically: afterwards it holds exactly what the writer
// wrote, or, on any failure (false, the reason in *error as for
// StagedFile::write), whatever it held before, untouched, with no
// temporary file left over. The one exception is an existing file the user
// may write in a folder they may not: no temporary file can be made there,
// so that file alone is rewritten in place rather than not saved at all.
// Such a save is not atomic: one that fails part-way leaves the file cut.
bool SaveFileAtomically(const QString &path, const DeviceWriter &writer, QString *error = nullptr);

} // namespace koyomira
