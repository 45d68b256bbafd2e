#pragma once

// HEIF and AVIF pictures, read as the other readers read theirs (see
// pictures/core/reader_parts.h and pictures/read/picture_reader.h).

#include "pictures/core/reader_parts.h"

#include <QColor>
#include <QFile>
#include <QImage>

namespace koyomira::pictures {

QImage readHeif(QFile &file, const PictureRequest &request, const QColor &matte, PictureInfo &info);
PictureInfo probeHeif(QFile &file);

} // namespace koyomira::pictures
