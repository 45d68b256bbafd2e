#include "pictures/read/picture_reader.h"

#include "files/file_saving.h"
#include "pictures/heif/heif_reader.h"
#include "pictures/read/format_readers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace koyomira {

namespace {

enum class Kind { Bmp, Jpeg, Gif, Png, Webp, Heif };

constexpr const char *kNotAPicture = "not a BMP, JPEG, GIF, PNG, WebP, HEIF or AVIF picture";

// Opens the file and tells its kind from its first bytes.
Kind open(QFile &file, const QString &path)
{
    // Opened without waiting and looked at once open, so that a FIFO or a
    // device put in the picture's place is refused, not waited on.
    QString why;
    if (!OpenRegularFile(file, path, &why, /*unbuffered=*/true))
        pictures::refuse(why);
    char magic[12] = {};
    if (file.read(magic, 12) < 2)
        pictures::refuse(kNotAPicture);
    file.seek(0);
    if (magic[0] == 'B' && magic[1] == 'M')
        return Kind::Bmp;
    if (quint8(magic[0]) == 0xFF && quint8(magic[1]) == 0xD8)
        return Kind::Jpeg;
    if (std::memcmp(magic, "GIF87a", 6) == 0 || std::memcmp(magic, "GIF89a", 6) == 0)
        return Kind::Gif;
    if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
        return Kind::Png;
    if (std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WEBP", 4) == 0)
        return Kind::Webp;
    // ISO media files whose main brand is a HEIF picture's (HEVC or AV1).
    static constexpr const char *kHeifBrands[]
        = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"};
    if (std::memcmp(magic + 4, "ftyp", 4) == 0)
        for (const char *brand : kHeifBrands)
            if (std::memcmp(magic + 8, brand, 4) == 0)
                return Kind::Heif;
    pictures::refuse(kNotAPicture);
}

} // namespace

PictureInfo ProbePicture(const QString &path)
{
    QFile file;
    switch (open(file, path)) {
    case Kind::Bmp:
        return pictures::probeBmp(file);
    case Kind::Jpeg:
        return pictures::probeJpeg(file);
    case Kind::Gif:
        return pictures::probeGif(file);
    case Kind::Png:
        return pictures::probePng(file);
    case Kind::Webp:
        return pictures::probeWebp(file);
    case Kind::Heif:
        return pictures::probeHeif(file);
    }
    pictures::refuse(kNotAPicture);
}

QImage ReadPicture(const QString &path, const PictureRequest &request, const QColor &matte, PictureInfo *info,
    PictureRowsListener *rows)
{
    QFile file;
    PictureInfo read;
    QImage picture;
    switch (open(file, path)) {
    case Kind::Bmp:
        picture = pictures::readBmp(file, request, matte, read);
        break;
    case Kind::Jpeg:
        picture = pictures::readJpeg(file, request, read, 0, rows);
        break;
    case Kind::Gif:
        picture = pictures::readGif(file, request, matte, read);
        break;
    case Kind::Png:
        picture = pictures::readPng(file, request, matte, read);
        break;
    case Kind::Webp:
        picture = pictures::readWebp(file, request, matte, read);
        break;
    case Kind::Heif:
        picture = pictures::readHeif(file, request, matte, read);
        break;
    }
    if (info)
        *info = read;
    return picture;
}

QImage ReadPicture(const QString &path, QSize region, const QColor &matte, QSize *fullSize)
{
    PictureInfo info;
    const QImage picture = ReadPicture(
        path, {QRect(0, 0, std::max(region.width(), 1), std::max(region.height(), 1)), {}}, matte, &info);
    if (fullSize)
        *fullSize = info.size;
    return picture;
}

} // namespace koyomira
