#include "canvas/file_saving.h"

#include <QSaveFile>

namespace koyomira {

namespace {

void setError(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
}

} // namespace

StagedFile::StagedFile(const QString &path)
    : file_(std::make_unique<QSaveFile>(path))
{
}

StagedFile::~StagedFile() = default; // an uncommitted QSaveFile removes its temporary file

QString StagedFile::path() const
{
    return file_->fileName();
}

bool StagedFile::write(const DeviceWriter &writer, QString *error)
{
    // Flushed here: commit() takes a short write while flushing (a disk that
    // fills up part-way) for success and would put the cut file in place.
    if (file_->open(QIODevice::WriteOnly) && writer(*file_) && file_->flush())
        return true;
    setError(error, file_->errorString());
    file_->cancelWriting();
    return false;
}

void StagedFile::allowWritingInPlace()
{
    // QSaveFile then opens the target itself only where making its
    // temporary file was refused for want of permission.
    file_->setDirectWriteFallback(true);
}

bool StagedFile::commit(QString *error)
{
    if (file_->commit())
        return true;
    setError(error, file_->errorString());
    return false;
}

bool SaveFileAtomically(const QString &path, const DeviceWriter &writer, QString *error)
{
    StagedFile file(path);
    file.allowWritingInPlace();
    return file.write(writer, error) && file.commit(error);
}

} // namespace koyomira
