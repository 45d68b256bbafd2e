#pragma once

// The canvas's background when the photo is resized to fill or fit it
// (photo_placement.h): what is decoded of the photo, and the painting of
// any part of the canvas from it.
//
// Only the part of the photo the canvas shows is decoded, and no finer
// than it is shown (a JPEG by its DCT scaling). What is asked of the reader
// depends on the photo, the placement and the canvas's size alone, in
// steps of a 48th of the photo, so the window (which keeps it while
// the photo moves within those steps) and koyomira-render decode the very
// same pixels and draw the same bytes. Each canvas pixel is made from them
// on its own (picture_resampler.h), so a part painted again, or a picture
// moved by whole pixels and only its new edge painted, is what painting it
// all would give.

#include "canvas/photo_placement.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

namespace koyomira {

class PictureRowsListener;

class PlacedPhoto {
public:
    // What the canvas shows of the photo, for telling whether two paintings
    // are the same, or the same moved.
    struct Look {
        qint64 pixels = 0; // the decoded pixels' cache key, 0 for none
        qint64 blur = 0;
        QRect shown; // where the photo is shown, in canvas pixels
        QSize canvas;
        bool blurredMargins = false;
        QRgb marginColour = 0;
        friend bool operator==(const Look &, const Look &) = default;
        // The same but for where the photo is shown: moved by `by`.
        bool movedFrom(const Look &before, QPoint *by) const;
    };

    // Decodes what the placement shows of the photo at path on a canvas of
    // that size, unless it is held already. Throws CanvasError, with the
    // reader's reason, for a photo that cannot be read: one that is no
    // picture leaves what was held, one that fails part way leaves nothing
    // (the old pixels go before the new are read, to keep the memory low).
    // A request that failed fails again without reading while the file is
    // unchanged.
    //
    // When the photo must be read and paintInto is given, it is asked for
    // an image of the canvas's size to paint (nullptr: none), and the photo
    // is painted into it as its rows are read, the margins after: true
    // when all of it was painted so, as paint() would have. Whatever it
    // held is gone once it was asked for, even when load then throws.
    bool load(const QString &path, const PhotoPlacement &placement, QSize canvas,
        const std::function<QImage *()> &paintInto = {});

    // Drops the photo.
    void clear();

    bool isEmpty() const { return main_.pixels.isNull(); }
    // The photo's upright size at full resolution.
    QSize fullSize() const { return full_; }
    Look look() const;

    // Paints the region of the canvas image (its size is the canvas's).
    void paint(QImage &image, const QRegion &region) const;

private:
    struct FileKey {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        friend bool operator==(const FileKey &, const FileKey &) = default;
    };
    // A part of the photo as read: pixels, lying at region in the whole
    // photo read at scaledSize.
    struct Part {
        QRect asked;
        QSize atLeast;
        QImage pixels;
        QSize scaledSize;
        QRect scaledRegion;
    };
    struct Failure {
        FileKey file;
        QRect asked;
        QSize atLeast;
        QString reason;
    };

    // The part of the photo covering `needed` (full-resolution pixels) at
    // `shown` of its full size, read or held; while one is read, the
    // listener, when given, is told of its rows.
    void readPart(Part &part, const QRect &needed, QSize shown, PictureRowsListener *rows = nullptr);
    // Whether readPart would read.
    bool mustRead(const Part &part, const QRect &needed, QSize shown) const;
    void makeBlur(QSize canvas);
    void paintPhoto(QImage &image, const QRect &rect) const;
    // The photo over the region, which lies within shown_.
    void paintPhotoParts(QImage &image, const QRegion &region) const;
    void paintMargins(QImage &image, const QRect &rect) const;

    FileKey file_;
    QSize full_; // the photo's upright size
    Failure failed_;
    QSize canvas_;
    QRect shown_;
    Part main_;
    Part blurSource_;
    QImage blur_; // the photo filled into the canvas at a fraction of its size, blurred
    int blurStep_ = 1; // canvas pixels a pixel of blur_ stands for
    bool blurredMargins_ = false;
    QRgb marginColour_ = 0xffffffff;
};

} // namespace koyomira
