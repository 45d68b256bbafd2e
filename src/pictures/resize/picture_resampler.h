#pragma once

// Resizing a picture, as a photo is resized to fill or fit the canvas.
//
// A separable Lanczos filter of three lobes, widened by the reduction when
// shrinking, so that detail finer than the result can hold is averaged away
// instead of folding back as aliasing or moiré; enlarging interpolates with
// the same filter. The filtering is done in linear light: each sRGB level
// is turned into light (16 bits), filtered and turned back, as the eye
// averages light, so fine bright detail keeps its brightness when shrunk.
//
// Every step is integer arithmetic, but the weights, which are computed in
// double precision from a sine of the program's own (no library function)
// in a file built without contracted multiply-adds: the same input gives
// the same bytes on every machine and compiler. Each output pixel depends
// on its place alone, never on which part of the picture is asked for, nor
// on how the work is shared between threads, so a part resized on its own
// is the same as that part of the whole.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>

namespace koyomira {

// The pixels of a picture handed to the resizer: `pixels` (RGB32) lie at
// `origin` in a whole picture of size `whole`, which may be larger than
// them; only the pixels the output needs (ResampleFootprint) must be there.
struct ResampleSource {
    const QImage *pixels = nullptr;
    QPoint origin;
    QSize whole;
};

// The pixels of the whole picture (of size `whole`) that the pixels `part`
// of it resized to `scaled` are made from, cut to the picture.
QRect ResampleFootprint(QSize whole, QSize scaled, const QRect &part);

// Writes the pixels `part` of the whole picture resized to `scaled` (each
// way on its own) into target (RGB32) with part's top-left at `at`; part
// is cut to the resized picture and to the target. Where source lacks a
// pixel of the footprint, the nearest one it has stands in. Large parts
// are shared between threads.
void ResamplePicture(
    const ResampleSource &source, QSize scaled, const QRect &part, QImage &target, QPoint at);

// The same resizing shared out by its caller, and made as the source's rows
// arrive: from a picture still being read, each chunk of output rows is
// made as soon as the rows of the source it takes are all there, on
// whichever of the caller's threads is free.
//
// Threads: made, arrived() and finished() from any thread, but made on the
// thread that will destroy it (its memory comes from that thread's heap);
// work() on up to threads() threads at once, one of them each index.
class PictureResizing {
public:
    // As ResamplePicture; the source's pixels must be of their final size,
    // though only the rows that arrived are read.
    PictureResizing(const ResampleSource &source, QSize scaled, const QRect &part, QImage &target, QPoint at);
    ~PictureResizing();
    PictureResizing(const PictureResizing &) = delete;
    PictureResizing &operator=(const PictureResizing &) = delete;

    // The threads worth sharing the work out to (1 to 8).
    int threads() const;

    // Rows [from, to) of the source's pixels are there and stay as they are.
    void arrived(int from, int to);
    // No more rows come: all arrived (complete), or those that did not
    // never will, and the work still waiting for them is dropped.
    void finished(bool complete);

    // Makes chunks of output whose rows have arrived, waiting for rows while
    // some are still to come, until all are made or the rest are dropped;
    // worker is 0 to threads() - 1. False when some were dropped.
    bool work(int worker);

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace koyomira
