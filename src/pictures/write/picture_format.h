#pragma once

#include "pictures/core/picture_rows.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace koyomira {

class PngPieces;

// The picture files the tool writes.
enum class PictureFormat { Bmp, Png, Jpeg };

// The quality JPEG pictures are written at: high enough that the dates'
// sharp edges and pure colours show no visible ringing on a phone.
inline constexpr int kJpegQuality = 95;

// The format an output path asks for by its extension (.bmp, .png, .jpg or
// .jpeg, any case); nullopt for anything else.
std::optional<PictureFormat> PictureFormatOf(const QString &path);

// A picture for the encoders, given row by row. It is a whole RGB32 image,
// or it shares with an earlier picture of the same size every row that is
// the same in both and keeps only the others: the months of one
// arrangement differ in a few hundred rows around the calendar, so a whole
// year waiting to be written takes little more memory than one picture.
// Copies share their rows; nothing is ever written into them.
class PictureRows {
public:
    PictureRows() = default;
    explicit PictureRows(const QImage &picture); // converted to RGB32 when it is not

    // picture as the rows of base where they are the same, and copies of
    // its own elsewhere. Rows first..last are compared; the others are
    // taken for the same unseen, for a caller that knows them to be. base
    // must be RGB32 and of picture's size.
    static PictureRows sharing(
        const QImage &base, const QImage &picture, int first = 0, int last = std::numeric_limits<int>::max());

    bool isNull() const { return base_.isNull(); }
    const RowPictureInfo &info() const { return info_; }
    int width() const { return info_.width; }
    int height() const { return info_.height; }

    // Row y (0 at the top) as width RGB32 pixels.
    const uchar *row(int y) const
    {
        if (!ownRow_.empty() && ownRow_[size_t(y)] >= 0)
            return reinterpret_cast<const uchar *>(own_.constData())
                + qsizetype(ownRow_[size_t(y)]) * rowBytes_;
        return base_.constScanLine(y);
    }

    // The bytes this picture holds for itself: its own rows, or the whole
    // image when it shares none.
    qint64 ownBytes() const;

    // Whether rows first..last are the shared picture's, the same in both
    // (all of them for that picture itself).
    bool sharesRows(int first, int last) const;

    // The compressed pieces of the shared picture's PNG, for every picture
    // that shares its rows to take what they have in common; none unless
    // given.
    const std::shared_ptr<PngPieces> &pngPieces() const { return pngPieces_; }
    void setPngPieces(std::shared_ptr<PngPieces> pieces) { pngPieces_ = std::move(pieces); }

private:
    QImage base_;
    QByteArray own_; // the rows that differ from base_'s, one after another
    std::vector<int> ownRow_; // for each row, its place in own_, or -1 for base_'s; empty: all base_'s
    qsizetype rowBytes_ = 0;
    RowPictureInfo info_;
    std::shared_ptr<PngPieces> pngPieces_;
};

// Encodes the picture into an open device: a 24-bit BMP byte for byte as
// the window's "画像保存" writes it; a PNG laid out as kPngLayout, which has the
// pixels QImageWriter's PNG had in about an eighth of its time; or a JPEG at
// kJpegQuality, byte for byte as QImageWriter writes it. False, with the
// reason in *error, if it could not be encoded or the device took less
// than all of it.
bool EncodePicture(QIODevice &device, const QImage &picture, PictureFormat format, QString *error = nullptr);
bool EncodePicture(
    QIODevice &device, const PictureRows &picture, PictureFormat format, QString *error = nullptr);

} // namespace koyomira
