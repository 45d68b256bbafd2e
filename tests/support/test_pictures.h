#pragma once

// Picture files for tests, made on the spot.

#include <QByteArray>
#include <QImage>
#include <QString>

#include "support/test_files.h"

namespace koyomira::test {

// Writes the image in a format Qt can write (bmp, jpg).
void writeImage(const QImage &image, const QString &path, const char *format);

// A GIF of an image with at most 128 colours (uncompressed LZW stream).
QByteArray encodeGif(const QImage &image);

// A BMP header that claims width x height at 24 bits, followed by only a
// few bytes of pixel data.
QByteArray bmpHeaderClaiming(int width, int height);

// An image in four quadrants of the given colours (top-left, top-right,
// bottom-left, bottom-right).
QImage quadrants(int width, int height, QRgb tl, QRgb tr, QRgb bl, QRgb br);

} // namespace koyomira::test
