#pragma once

// The readers of read/, one a format; the dispatcher in picture_reader.cpp
// calls them.

#include "pictures/core/reader_parts.h"

#include <QColor>
#include <QFile>
#include <QImage>

namespace koyomira::pictures {

// Each reads what is asked for of the picture in the open, unbuffered file
// and fills in info; the probes read the header alone. The JPEG reader
// gives RGB32 directly; the others place their pixels over matte.
// bands: how many decoders share a JPEG's rows, each on a thread (0: as
// many as the read is worth); the pixels are the same however many. rows,
// when given, is told of the rows as they are finished.
QImage readJpeg(QFile &file, const PictureRequest &request, PictureInfo &info, int bands = 0,
    PictureRowsListener *rows = nullptr);
QImage readBmp(QFile &file, const PictureRequest &request, const QColor &matte, PictureInfo &info);
QImage readGif(QFile &file, const PictureRequest &request, const QColor &matte, PictureInfo &info);
PictureInfo probeJpeg(QFile &file);
PictureInfo probeBmp(QFile &file);
QImage readPng(QFile &file, const PictureRequest &request, const QColor &matte, PictureInfo &info);
QImage readWebp(QFile &file, const PictureRequest &request, const QColor &matte, PictureInfo &info);
PictureInfo probeGif(QFile &file);
PictureInfo probeWebp(QFile &file);
PictureInfo probePng(QFile &file);

} // namespace koyomira::pictures
