#pragma once

#include "pictures/picture_rows.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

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
    qsizetype chunkBytes = 64 * 1024; // the most image data in one IDAT chunk
    // With a single filter, the image data may be compressed in pieces of
    // this many rows, each on its own (0: all in one stream). Pictures that
    // share rows then share the pieces made of them.
    int pieceRows = 0;
};

// What QImageWriter's PNG writer (libpng's defaults) does: level 6, the
// search for filtered data, every filter tried on each row, 8 KiB chunks.
// These make the very file it makes.
inline constexpr PngSettings kQtPngSettings{6, PngStrategy::Filtered, PngFilter::Adaptive, 8 * 1024};

// The PNG pictures' settings, chosen by measurement over wallpapers with
// and without a photo (bench/render/render_bench.cpp, BM_PngSettings):
// Paeth's predictor on every row and zlib's runs only make photos as small
// as Qt's settings do or smaller (0 to 10 %), and pictures without one the
// same size, in a ninth of the time over a photo. In pieces of 64 rows,
// which cost a few hundred bytes, the months of a year share all but the
// pieces around the calendar.
inline constexpr PngSettings kPngSettings{6, PngStrategy::Runs, PngFilter::Paeth, 64 * 1024, 64};

// The compressed pieces of a picture's image data, kept for the pictures
// that share rows with it (the months of one arrangement): each piece is
// compressed once, by whichever picture needs it first, and the others
// wait for it and take the same bytes. Safe to use from several threads.
class PngPieces {
public:
    struct Piece {
        QByteArray deflated; // raw deflate, ended by a sync flush or, last, the final block
        quint32 adler = 1; // of the filtered bytes
        qint64 length = 0; // of the filtered bytes
    };
    PngPieces();
    ~PngPieces();
    PngPieces(const PngPieces &) = delete;
    PngPieces &operator=(const PngPieces &) = delete;

    // Piece `index`, made by `make` unless another picture has made it or
    // is making it, then waited for. Nullptr if `make` failed.
    const Piece *get(int index, const std::function<std::optional<Piece>()> &make);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Which pieces a picture may take from PngPieces: those whose rows, and the
// row before them, it shares with the picture the pieces were made of.
struct PngSharing {
    PngPieces *pieces = nullptr;
    std::function<bool(int first, int last)> sharesRows;
};

// Writes a picture given by its RGB32 rows as an 8-bit RGB PNG: IHDR, pHYs
// with the picture's dots per metre (when it has any), the image data in
// IDAT chunks, IEND. False, with the reason in *error, if
// it could not be compressed; false with *error untouched if the device
// took less than all of it.
bool WritePng(QIODevice &device, const RowPictureInfo &info, const Rgb32Rows &rowAt,
    const PngSettings &settings, QString *error = nullptr, const PngSharing &sharing = {});

} // namespace koyomira
