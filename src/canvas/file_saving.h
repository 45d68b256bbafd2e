#pragma once

// Saving files so that a failure never leaves a half-written one in place.

#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class QSaveFile;

namespace koyomira {

// Puts a file's contents into an open device; false if the device took
// less than all of it.
using DeviceWriter = std::function<bool(QIODevice &)>;

// A file written beside its target first and put in place later, so that
// several files can be written before any replaces its target. Destroyed
// without a commit, it removes what it wrote and leaves the target as it
// was.
class StagedFile {
public:
    explicit StagedFile(const QString &path);
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // The target.
    QString path() const;

    // Writes the whole file into a temporary file beside the target and
    // flushes it. False, with the reason in *error, if any of it failed.
    bool write(const DeviceWriter &writer, QString *error = nullptr);

    // Lets write() rewrite the target itself when no temporary file can be
    // made beside it: a folder the user may not write to, holding a file
    // they may. That is the only way such a file can be saved; it is not
    // atomic (a write that fails part-way leaves the target cut) and not
    // staged (the target changes at write()). Call before write().
    void allowWritingInPlace();

    // Replaces the target with what was written. False, with the reason in
    // *error, if it could not; the target is then as it was.
    bool commit(QString *error = nullptr);

private:
    std::unique_ptr<QSaveFile> file_;
};

// Writes a file atomically: afterwards it holds exactly what the writer
// wrote, or, on any failure (false, the reason in *error), whatever it held
// before, untouched, with no temporary file left over. The one exception is
// an existing file the user may write in a folder they may not: no
// temporary file can be made there, so that file alone is rewritten in
// place (see StagedFile::allowWritingInPlace) rather than not saved at all.
bool SaveFileAtomically(const QString &path, const DeviceWriter &writer, QString *error = nullptr);

} // namespace koyomira
