#pragma once

// The parts of the picture reader, one a format, and what they share. Only
// picture_reader.cpp and its tests use these.

#include "pictures/picture_reader.h"

#include <QColor>
#include <QFile>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QString>

#include <utility>

namespace koyomira::pictures {

// The region actually decoded: the requested one cut to the picture, at
// least one pixel each way.
QSize clipFor(QSize region, QSize full);

// Throws PictureError with the text.
[[noreturn]] void refuse(const char *reason);
[[noreturn]] void refuse(const QString &reason);

// Refuses a picture that would need more than the working memory (or the
// smaller limit given); needed is in bytes.
void checkWorkingMemory(qint64 needed, qint64 limit = kPictureWorkingBytes);

// Checks the picture's size against the pixel cap; full must be non-empty.
void checkPictureSize(QSize full);

// The decoded region, put together from pieces of rows as Format_RGB32;
// pieces with alpha show over the matte, as one picture painted over it
// would. Every piece of one picture has the same format.
class RegionPixels {
public:
    RegionPixels(QSize size, const QColor &matte);

    // Puts the rows of piece, at least as wide as the region and cut to it,
    // from row y on.
    void place(int y, const QImage &piece);

    QImage take() { return std::move(out_); }

private:
    QImage out_;
    QColor matte_;
    bool matted_ = false;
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

// Each reads the top-left clip of the picture in the open, unbuffered file
// and stores its whole size in full. The JPEG reader gives RGB32 directly;
// the others place their pixels over matte.
QImage readJpeg(QFile &file, QSize region, QSize &full);
QImage readBmp(QFile &file, QSize region, const QColor &matte, QSize &full);
QImage readGif(QFile &file, QSize region, const QColor &matte, QSize &full);

} // namespace koyomira::pictures
