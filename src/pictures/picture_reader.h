#pragma once

// Reading a background picture within a fixed amount of memory and time.
//
// Only the top-left region that is shown is decoded. Whatever a file
// claims in its header and however long it is, reading it takes at most
//
//     the region's pixels (4 bytes each)  +  kPictureWorkingBytes
//
// of memory on top of what the program held before, and time in proportion
// to that region and to a bounded number of bytes read. A picture that
// would need more is refused before anything large is allocated, with a
// reason that says so.
//
// JPEG is decoded by libjpeg directly, reading only the rows of the region
// and little more than its width; a progressive (or otherwise multi-scan)
// JPEG must hold every coefficient of the whole picture while it decodes,
// so one too large for the working memory is refused outright. BMP is
// decoded in bands of rows by Qt's own BMP reader (run-length files, which
// cannot be, whole when that takes at most 32 MiB). GIF has no partial
// read: its first frame is decoded whole by Qt's GIF reader when that fits.
//
// The pixels are exactly those Qt's readers give for the same region.

#include "pictures/picture_error.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace koyomira {

// Memory a picture may use while it is read, besides the pixels of the
// region. 96 MiB lets a 24-megapixel camera photo (6000 x 4000) decode even
// when saved as a progressive JPEG (72 MB of coefficients), and keeps a
// 1080 x 2400 wallpaper's whole run well under 256 MB.
inline constexpr qint64 kPictureWorkingBytes = qint64(96) << 20;

// Pictures with more pixels than this are refused whatever they are.
inline constexpr qint64 kMaxPicturePixels = qint64(30000) * 30000;

// Reads the top-left region (cut to the picture) of a BMP, JPEG or GIF file
// as Format_RGB32; transparent parts show over matte. Throws PictureError,
// whose text says why in a few English words, for anything that is not a
// complete, readable picture of those kinds or that cannot be read within
// the bounds above. The picture's whole size goes to fullSize when given.
QImage ReadPicture(const QString &path, QSize region, const QColor &matte, QSize *fullSize = nullptr);

} // namespace koyomira
