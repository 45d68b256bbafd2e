#pragma once

#include "canvas/bmp_writer.h"

#include <QString>

class QIODevice;

namespace koyomira {

// How each row is filtered before compression: one filter for every row,
// or for each row the one whose bytes look smallest (the sum of their
// magnitudes, as most encoders judge it).
enum class PngFilter { None, Sub, Up, Average, Paeth, Adaptive };

// zlib's ways of finding repeats: the full search, its variant for
// filtered data, runs only (of the bytes just before), or none at all.
enum class PngStrategy { Default, Filtered, Runs, HuffmanOnly };

struct PngSettings {
    int level = 6; // zlib's 0 (stored) to 9
    PngStrategy strategy = PngStrategy::Default;
    PngFilter filter = PngFilter::Adaptive;
};

// Writes a picture given by its RGB32 rows as an 8-bit RGB PNG: IHDR, pHYs
// with the picture's dots per metre (when it has any), the image data in
// IDAT chunks of up to 64 KiB, IEND. False, with the reason in *error, if
// it could not be compressed; false with *error untouched if the device
// took less than all of it.
bool WritePng(QIODevice &device, const RowPictureInfo &info, const Rgb32Rows &rowAt,
    const PngSettings &settings, QString *error = nullptr);

} // namespace koyomira
