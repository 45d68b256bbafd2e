#pragma once

// Reading a background picture within a fixed amount of memory and time.
//
// A picture is always read upright: a JPEG's Exif orientation and a HEIF
// picture's own rotation and mirroring are applied, and every size and
// region here is in the upright picture's pixels.
//
// Only the region asked for is decoded, and no finer than needed: a reader
// asked for at least a given size may hand back the region reduced by its
// codec's own scaling (JPEG's DCT scaling in eighths, WebP's rescaling) or,
// for PNG, BMP, GIF and HEIF, by whole boxes of 2 x 2 to 8 x 8 pixels
// averaged exactly as the rows are read, never enlarged.
// Whatever a file claims in its header and however long it is, reading it
// takes at most
//
//     the pixels handed back (4 bytes each)  +  kPictureWorkingBytes
//
// of memory on top of what the program held before, and time in proportion
// to the picture and to a bounded number of bytes read. A picture that
// would need more is refused before anything large is allocated, with a
// reason that says so.
//
// JPEG is decoded by libjpeg directly, reading only the rows of the region
// and little more than its columns, at the smallest of the scales 1/8 ...
// 8/8 that still gives the size asked for; a progressive (or otherwise
// multi-scan) JPEG must hold every coefficient of the whole picture while
// it decodes, so one too large for the working memory is refused outright.
// BMP is decoded in bands of rows by Qt's own BMP reader (run-length files,
// which cannot be, whole when that takes at most 32 MiB). GIF has no
// partial read: its first frame is decoded whole by Qt's GIF reader when
// that fits. PNG is decoded by libpng a row at a time, keeping the region's
// columns, and no row below the region is decoded; an interlaced PNG is
// decoded whole, keeping the region's pixels between its passes. WebP is
// decoded by libwebp, cropped to the region (and scaled, when asked for
// less); a lossless one is decoded whole inside libwebp. A HEIC photo (HEVC,
// a single picture or a grid of tiles) is decoded by libde265 a row of
// tiles at a time, only those under the region, and turned into RGB here;
// other HEIF files and AVIF are decoded whole by libheif (AV1 through dav1d
// or libaom), which has no partial decode.
//
// At full resolution the pixels are exactly those Qt's readers give for the
// same region of the upright picture (Qt reads WebP with its image formats
// plugins), and libheif's own for HEIF (HEIC within a level: libheif
// rounds floating point, the reader here integers).

#include "pictures/core/picture_error.h"
#include "pictures/core/picture_request.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace koyomira {

// The picture's upright size from its header alone (no pixel is decoded).
// Throws PictureError as ReadPicture does for a file that is no picture of
// a kind read here or whose header cannot be read.
PictureInfo ProbePicture(const QString &path);

// The region of a BMP, JPEG, GIF, PNG, WebP or HEIF/AVIF file, upright, at
// full resolution or reduced (never enlarged) so that it is still at least
// request.atLeast each way, or at full resolution where it cannot be: the
// size of the result and info's scaledSize and scaledRegion tell the scale. Format_RGB32; transparent parts
// show over matte. Throws PictureError, whose text says why in a few English words, for anything that is not
// a complete, readable picture of those kinds, for a region that misses the picture, and for a picture that
// cannot be read within the bounds above.
// Rows, when given, is told of the rows as they are finished.
QImage ReadPicture(const QString &path, const PictureRequest &request, const QColor &matte,
    PictureInfo *info = nullptr, PictureRowsListener *rows = nullptr);

// The top-left region (cut to the picture, at least a pixel each way) of
// the upright picture at full resolution; its whole upright size goes to
// fullSize when given.
QImage ReadPicture(const QString &path, QSize region, const QColor &matte, QSize *fullSize = nullptr);

} // namespace koyomira
