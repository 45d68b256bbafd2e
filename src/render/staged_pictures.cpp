#include "render/staged_pictures.h"

#include "canvas/file_saving.h"
#include "render/message_text.h"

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
        // The file's own reason (a full disk) is the real one; the encoder
        // only saw its writes refused.
        if (fileError.isEmpty())
            fileError = encodeError.isEmpty() ? QStringLiteral("it could not be encoded") : encodeError;
        return QStringLiteral("cannot write %1: %2").arg(Quoted(file.path()), fileError);
    }));
    return true;
}

bool StagedPictures::commit(QString *error)
{
    while (!writing_.empty()) {
        if (!waitForOldest(error))
            return false;
    }
    std::vector<StagedFile *> files;
    files.reserve(files_.size());
    for (const auto &file : files_)
        files.push_back(file.get());
    QString why;
    std::size_t failed = 0;
    if (CommitTogether(files, &why, &failed))
        return true;
    if (error)
        *error = QStringLiteral("cannot write %1: %2").arg(Quoted(files[failed]->path()), why);
    return false;
}

} // namespace koyomira
