#include "render/staged_pictures.h"

#include "canvas/file_saving.h"

namespace koyomira {

StagedPictures::StagedPictures(PictureFormat format)
    : format_(format)
{
}

StagedPictures::~StagedPictures()
{
    // The writers hold the staged files; they finish before the files go.
    for (auto &writing : writing_)
        writing.wait();
}

bool StagedPictures::waitForOldest(QString *error)
{
    QString why = writing_.front().get();
    writing_.pop_front();
    if (why.isEmpty())
        return true;
    if (error)
        *error = why;
    return false;
}

bool StagedPictures::add(const QString &path, const QImage &picture, QString *error)
{
    while (writing_.size() >= kWritersInFlight) {
        if (!waitForOldest(error))
            return false;
    }
    files_.push_back(std::make_unique<StagedFile>(path));
    StagedFile &file = *files_.back();
    writing_.push_back(std::async(std::launch::async, [&file, picture, format = format_] {
        QString encodeError;
        QString fileError;
        const bool written = file.write(
            [&](QIODevice &device) { return EncodePicture(device, picture, format, &encodeError); },
            &fileError);
        if (written)
            return QString();
        return QStringLiteral("cannot write '%1': %2")
            .arg(file.path(), encodeError.isEmpty() ? fileError : encodeError);
    }));
    return true;
}

bool StagedPictures::commit(QString *error)
{
    while (!writing_.empty()) {
        if (!waitForOldest(error))
            return false;
    }
    for (const auto &file : files_) {
        QString why;
        if (!file->commit(&why)) {
            if (error)
                *error = QStringLiteral("cannot write '%1': %2").arg(file->path(), why);
            return false;
        }
    }
    return true;
}

} // namespace koyomira
