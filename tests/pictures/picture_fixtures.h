#pragma once

// Picture files of every kind the background reader meets, made on the spot:
// JPEGs in each colour model, sampling and scan layout libjpeg writes, BMPs
// of each depth and header, GIFs with frames, transparency and hostile data.
// Pixel contents are arbitrary; what matters is that the reader under test
// and Qt's own readers decode the same bytes.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

namespace koyomira::test {

// Smooth gradients with fine detail, different in every pixel.
QImage photoPattern(int width, int height, int seed = 0);

enum class JpegColours { YCbCr, Grey, Rgb, Cmyk, Ycck };

struct JpegOptions {
    JpegColours colours = JpegColours::YCbCr;
    int hSampling = 2; // of the first component; the others are 1 x 1
    int vSampling = 2;
    bool progressive = false;
    bool separateScans = false; // sequential, one component a scan
    bool everyCoefficientAScan = false; // progressive, 128 scans a component
    bool arithmetic = false;
    int quality = 90;
    int restartRows = 0;
    QByteArray iccProfile{};
    int exifOrientation = 0; // 1 to 8: an Exif block with that orientation
};

QByteArray encodeJpeg(const QImage &image, const JpegOptions &options = {});

// The same file with another size in its frame header.
QByteArray withJpegSize(QByteArray jpeg, int width, int height);

enum class BmpData { Rgb, Rle, Bitfields };

struct BmpOptions {
    int headerBytes = 40; // 12, 40, 64, 108 or 124
    int bits = 24;
    BmpData data = BmpData::Rgb;
    bool topDown = false;
    int colours = 0; // colour table entries for 8 bits or fewer; 0: all
    std::uint32_t masks[4] = {0x00ff0000, 0x0000ff00, 0x000000ff, 0}; // R G B A
    int gapBytes = 0; // between the colour table and the pixels
};

// A BMP of random pixels (random run-length commands for Rle).
QByteArray encodeBmp(int width, int height, const BmpOptions &options, unsigned seed = 1);

struct GifOptions {
    QSize screen{}; // invalid: the image's size
    QPoint offset{}; // of the frame on the screen
    int transparentIndex = -1;
    bool restoreDisposal = false;
    bool interlaced = false;
    bool localColours = false;
    bool secondFrame = false;
};

// A GIF of an image with at most 128 colours.
QByteArray encodeGif(const QImage &image, const GifOptions &options);

enum class PngColours { Grey, GreyAlpha, Rgb, Rgba, Palette };

struct PngOptions {
    PngColours colours = PngColours::Rgb;
    int depth = 8; // 1, 2, 4, 8 or 16, as the colours allow
    bool interlaced = false;
    bool transparentColour = false; // a tRNS chunk: one colour (grey, RGB) or some palette entries
    double gamma = 0; // a gAMA chunk when non-zero
};

// A PNG of varied pixels (every value of 16 bits, alpha from 0 to 255)
// written by libpng.
QByteArray encodePng(int width, int height, const PngOptions &options);

struct WebpOptions {
    bool lossless = false;
    bool alpha = false; // the image's alpha kept (ARGB32 images)
    // An animation: the image as the first frame at this offset (even) on a
    // canvas of this size, and as many more frames.
    QSize canvas{};
    QPoint offset{};
    int moreFrames = 0;
    // The file in the extended format, changed after writing: its header's
    // alpha flag cleared whatever the frames hold, and an unknown chunk of
    // this payload put before the picture's chunks (or the first frame).
    bool noAlphaFlag = false;
    QByteArray unknownChunk{};
};

// A WebP of the image, written by libwebp (and libwebpmux for animations).
QByteArray encodeWebp(const QImage &image, const WebpOptions &options = {});

// The first frame of a WebP as libwebp's own animation decoder gives it
// (over a transparent canvas), painted over the matte.
QImage webpFirstFrameAsLibwebpShowsIt(const QByteArray &webp, const QColor &matte);

struct HeifOptions {
    bool av1 = false; // AVIF (libaom) rather than HEIC (x265)
    bool alpha = false;
    int orientation = 1; // as Exif numbers it: written as irot / imir boxes
    const char *chroma = "420"; // "420", "422" or "444"
    int depth = 8; // 8 or 10
    int matrix = -1; // an nclx box with these matrix coefficients, when 0 or more
    bool fullRange = true;
    int primaries = 1;
};

// A HEIF file of the image, written by libheif at a high quality.
QByteArray encodeHeif(const QImage &image, const HeifOptions &options = {});

struct HeifGridOptions {
    int columns = 1;
    int rows = 1;
    QSize size; // the grid's output, within the tiles
    int quarters = 0; // an irot box: quarters turned anticlockwise
    int matrix = -1; // an nclx box on the grid, when 0 or more
    bool fullRange = true;
};

// A HEIC file as cameras write one: a grid of HEVC tiles, the tile i the
// picture tiles[i % tiles.size()] (all of one size) encoded by libheif,
// each coded picture stored once however many tiles show it.
QByteArray encodeHeifGrid(const std::vector<QImage> &tiles, const HeifGridOptions &options);

// A baseline JPEG of a photo-like pattern, encoded a row at a time so that
// no picture of its size is ever held.
QByteArray encodeLargeJpeg(int width, int height);

// A 100 x 100 GIF whose few hundred kilobytes of LZW data expand to
// billions of pixels.
QByteArray gifExpandingForEver();

} // namespace koyomira::test
