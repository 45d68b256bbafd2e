#pragma once

#include "pictures/core/picture_rows.h"

#include <QImage>

class QIODevice;

namespace koyomira {

// Writes the image as a 24-bit uncompressed Windows BMP, byte for byte as
// QImageWriter's "bmp" writer does (54-byte header, bottom-up rows padded
// to four bytes, the image's dots per metre), but in chunks of many rows:
// a 1080 x 2400 wallpaper goes out in about sixty writes instead of one
// per row, which is most of the cost of saving a year of them. False if
// the device takes less than all of it.
bool WriteBmp24(QIODevice &device, const QImage &image);

// The same for a picture given by its RGB32 rows.
bool WriteBmp24(QIODevice &device, const RowPictureInfo &info, const Rgb32Rows &rowAt);

} // namespace koyomira
