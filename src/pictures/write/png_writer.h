#pragma once

#include "pictures/core/picture_rows.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace koyomira {

// How a PNG's image data is laid out. Every row is filtered with Paeth's
// predictor and compressed by zlib looking for runs only (Z_RLE at level
// 6): over photos that makes files as small as QImageWriter's or smaller
// (0 to 10 %), and pictures without one the same size, in a ninth of its
// time. The data is compressed in pieces of pieceRows rows, each on its
// own, so that pictures sharing rows share the pieces made of them; pieces
// of 64 rows cost a few hundred bytes a picture.
struct PngLayout {
    qsizetype chunkBytes = 64 * 1024; // the most image data in one IDAT chunk
    int pieceRows = 64;
};

inline constexpr PngLayout kPngLayout{};

// The compressed pieces of a picture's image data, kept for the pictures
// that share rows with it (the months of one arrangement): each piece is
// compressed once, by whichever picture needs it first, and the others
// take the same bytes. Safe to use from several threads.
class PngPieces {
public:
    struct Piece {
        QByteArray deflated; // raw deflate, ended by a sync flush or, last, the final block
        quint32 adler = 1; // of the filtered bytes
        qint64 length = 0; // of the filtered bytes
    };
    // Makes piece `index` of the picture asking; nullopt if it could not.
    using Make = std::function<std::optional<Piece>(int index)>;

    PngPieces();
    ~PngPieces();
    PngPieces(const PngPieces &) = delete;
    PngPieces &operator=(const PngPieces &) = delete;

    // Piece `index`, made by `make` unless another picture has made it.
    // While another is making it, the caller does not sit idle: it makes
    // the next piece after `index` that it shares (`shares`, below `count`)
    // and that nobody has started, and looks again; it waits only when
    // there is none left. So the first pictures of a year, which all start
    // on the same pieces, compress them side by side. Nullptr if `make`
    // failed for `index`.
    const Piece *get(
        int index, const Make &make, const std::function<bool(int index)> &shares = {}, int count = 0);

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
// IDAT chunks, IEND. False, with the reason in *error, if it could not be
// compressed; false with *error untouched if the device took less than all
// of it.
bool WritePng(QIODevice &device, const RowPictureInfo &info, const Rgb32Rows &rowAt, QString *error = nullptr,
    const PngSharing &sharing = {}, const PngLayout &layout = kPngLayout);

} // namespace koyomira
