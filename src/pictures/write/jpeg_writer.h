#pragma once

#include "pictures/core/picture_rows.h"

#include <QString>

class QIODevice;

namespace koyomira {

// Writes a picture given by its RGB32 rows as a baseline JPEG at the given
// quality (1..100), byte for byte as QImageWriter's "jpeg" writer does for
// an RGB32 picture without text or colour space: libjpeg's defaults (4:2:0
// YCbCr, standard Huffman tables), a JFIF header with the picture's
// resolution. False, with the reason in *error, if it could not be
// encoded; false with *error untouched if the device took less than all.
bool WriteJpeg(QIODevice &device, const RowPictureInfo &info, const Rgb32Rows &rowAt, int quality,
    QString *error = nullptr);

} // namespace koyomira
