#pragma once

// What the picture readers, one a format, share: the region and memory
// checks, the refusal, the decoded region put together, a bounded window on
// the file, Exif orientation and rows turned upright, reduction by boxes.
// Only the readers and their tests use these.

#include "pictures/core/picture_error.h"
#include "pictures/core/picture_request.h"

#include <QColor>
#include <QFile>
#include <QIODevice>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace koyomira::pictures {

// The region asked for cut to the picture of the given size; an empty one
// is the whole picture, and one that misses the picture is refused with
// this reason.
QRect regionIn(const QRect &asked, QSize full);
inline constexpr const char *kRegionMisses = "the region asked for lies outside the picture";

// Throws PictureError with the text.
[[noreturn]] void refuse(const char *reason);
[[noreturn]] void refuse(const QString &reason);

// Refuses a picture that would need more than the working memory (or the
// smaller limit given); needed is in bytes.
void checkWorkingMemory(qint64 needed, qint64 limit = kPictureWorkingBytes);

// Checks the picture's size against the pixel cap; full must be non-empty.
void checkPictureSize(QSize full);

// Reduction by whole boxes of pixels, for the formats whose codecs have no
// scaling of their own: at a factor f of 2 to 8 every f x f pixels of the
// picture, counted from its top-left corner, become one pixel, their mean
// rounded to the nearest level (fewer pixels at the right and bottom edges,
// where the picture ends inside a box). Exact integer arithmetic: the same
// bytes everywhere, and a region read alone is that part of the whole
// picture reduced.
struct BoxScale {
    int factor = 1;
    QRect read; // the pixels to read: the region widened to whole boxes
    QSize scaledSize; // the whole picture reduced
    QRect scaledRegion; // read, reduced
};

// The largest factor (1 to 8) at which the region's boxes still cover at
// least atLeast each way; 1 when atLeast is empty. region lies in a
// picture of size full.
BoxScale boxScale(const QRect &region, QSize full, QSize atLeast);

// Rows of a given width reduced by a factor, a row of boxes at a time.
class BoxRows {
public:
    BoxRows(int width, int factor);

    int reducedWidth() const { return int(sums_.size() / 3); }
    // Adds the next row; the reduced row once factor rows (or the last
    // one, when last) are in, and nullptr before.
    const QRgb *add(const QRgb *row, bool last);

private:
    int width_;
    int factor_;
    int rows_ = 0; // rows in the sums
    std::vector<quint32> sums_; // red, green and blue a box
    std::vector<QRgb> reduced_;
};

// The decoded region, put together from pieces of rows as Format_RGB32;
// pieces with alpha show over the matte, as one picture painted over it
// would. Every piece of one picture has the same format.
class RegionPixels {
public:
    // size: the pixels read; with a factor above 1 they are reduced by
    // boxes (BoxScale) as they are placed, which must then be in order
    // from the first row.
    RegionPixels(QSize size, const QColor &matte, int factor = 1);

    // Puts the rows of piece from its point from on, as many as fit and
    // the region's width of columns (which the piece must have), into the
    // region's rows from y on.
    void place(int y, const QImage &piece, QPoint from = {});

    QImage take() { return std::move(out_); }

private:
    void reduce(int rows, const QImage &piece, QPoint from);

    QImage out_;
    QColor matte_;
    bool matted_ = false;
    int width_; // the size read
    int height_;
    std::optional<BoxRows> boxes_;
    int rowsIn_ = 0;
    int rowsOut_ = 0;
};

// The first `length` bytes of an open file as a read-only, seekable device,
// so Qt's readers never see more of the file than they are meant to,
// however long it is. A length past the file's end reads as zeros there,
// and readPastEnd() then tells that the reader needed more than the file
// holds: a decoder never meets the end of its data half-way through a
// command, which some leave undefined, and a file cut short shows as such.
// The window keeps a read buffer of its own and none in the device, so
// what counts is what the reader took, not what was read ahead for it.
class FileWindow final : public QIODevice {
public:
    FileWindow(QFile &file, qint64 length);
    ~FileWindow() override;
    Q_DISABLE_COPY_MOVE(FileWindow)

    bool isSequential() const override { return false; }
    qint64 size() const override { return length_; }
    bool seek(qint64 pos) override;
    bool readPastEnd() const { return readPastEnd_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile &file_;
    qint64 fileSize_;
    qint64 length_;
    qint64 offset_ = 0;
    bool readPastEnd_ = false;
    QByteArray buffer_;
    qint64 bufferStart_ = 0; // file offset of buffer_[0]
};

// The Exif orientations (1 to 8): how the stored picture is turned and
// mirrored to stand upright.
class Orientation {
public:
    explicit Orientation(int exif = 1)
        : exif_(exif >= 1 && exif <= 8 ? exif : 1)
    {
    }

    // Whether rows become columns.
    bool transposes() const { return exif_ >= 5; }
    QSize upright(QSize stored) const { return transposes() ? stored.transposed() : stored; }
    // The stored picture's rectangle that shows as upright (a rectangle of
    // the upright picture) and back; full is the stored picture's size.
    QRect stored(const QRect &upright, QSize full) const;
    QRect upright(const QRect &stored, QSize full) const;
    int exif() const { return exif_; }

private:
    int exif_;
};

// The orientation an Exif block (an APP1 marker's data, from "Exif\0\0"
// on) gives; 1 for one without or with an unknown value.
Orientation exifOrientation(const unsigned char *data, size_t size);

// Rows of a stored rectangle, put into the picture of it turned upright.
// Several may fill one picture side by side, each on a thread of its own
// and rows of its own: out's pixels are fetched once, when made.
class UprightRows {
public:
    // out is the upright picture of a stored rectangle of the given size;
    // the rows put start at the stored row firstRow.
    UprightRows(QImage &out, QSize stored, Orientation orientation, int firstRow = 0);
    ~UprightRows();
    Q_DISABLE_COPY_MOVE(UprightRows)

    // The pixels of the stored rectangle's next row, in order from the first.
    void put(const QRgb *pixels);
    // Writes out what is held back; called by the destructor too.
    void flush();

private:
    QRgb *lineOf(int row) const { return reinterpret_cast<QRgb *>(bits_ + qsizetype(row) * stride_); }

    uchar *bits_;
    qsizetype stride_;
    QSize stored_;
    Orientation orientation_;
    int next_ = 0; // the next stored row
    int held_ = 0; // of those, rows held back to be written as columns
    std::vector<QRgb> band_;
};

} // namespace koyomira::pictures
