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
// filtered data, runs only (of the bytes just before), or none at all; or
// runs only as RunsDeflater codes them, without zlib (the level is not
// used).
enum class PngStrategy { Default, Filtered, Runs, HuffmanOnly, QuickRuns };

struct PngSettings {
    int level = 6; // zlib's 0 (stored) to 9
    PngStrategy strategy = PngStrategy::Default;
    PngFilter filter = PngFilter::Adaptive;
    qsizetype chunkBytes = 64 * 1024; // the most image data in one IDAT chunk
};

// What QImageWriter's PNG writer (libpng's defaults) does: level 6, the
// search for filtered data, every filter tried on each row, 8 KiB chunks.
// These make the very file it makes.
inline constexpr PngSettings kQtPngSettings{6, PngStrategy::Filtered, PngFilter::Adaptive, 8 * 1024};

// The PNG pictures' settings, chosen by measurement over wallpapers with
// and without a photo (bench/render/render_bench.cpp, BM_PngSettings):
// Paeth's predictor on every row and runs only make photos as small as
// Qt's settings do or smaller (0 to 10 %), and pictures without one the
// same size; coded by RunsDeflater, in a twentieth of the time over a photo
// and a seventh without one (zlib's runs strategy takes three times as
// long for the same bytes, within a per cent).
inline constexpr PngSettings kPngSettings{6, PngStrategy::QuickRuns, PngFilter::Paeth};

// Writes a picture given by its RGB32 rows as an 8-bit RGB PNG: IHDR, pHYs
// with the picture's dots per metre (when it has any), the image data in
// IDAT chunks, IEND. False, with the reason in *error, if
// it could not be compressed; false with *error untouched if the device
// took less than all of it.
bool WritePng(QIODevice &device, const RowPictureInfo &info, const Rgb32Rows &rowAt,
    const PngSettings &settings, QString *error = nullptr);

} // namespace koyomira
