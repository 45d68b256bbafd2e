#pragma once

// The parts of a HEIF file that its HEVC pictures are decoded from here:
// the primary image, a single coded picture or a grid of them (as cameras
// write their photos), where each one's data lies in the file, its decoder
// configuration, its colours and the turns and mirrors that stand it
// upright. Only picture_reader's HEIF reader uses this.

#include "pictures/core/reader_parts.h"

#include <QByteArray>
#include <QFile>
#include <QSize>

#include <optional>
#include <vector>

namespace koyomira::pictures {

// An image's colours as its nclx box gives them (ITU-T H.273 numbers).
struct HeifColours {
    bool given = false; // false: as the coded picture says
    int primaries = 2;
    int transfer = 2;
    int matrix = 2;
    bool fullRange = true;
};

struct HeifCodedPicture {
    QByteArray config; // the hvcC box's body
    std::vector<std::pair<qint64, qint64>> extents; // offset and length in the file
    qint64 bytes = 0; // of all extents
    QSize size; // from its sequence parameter set
    int sampleBytes = 1;
    int samplesPerFourPixels = 6; // Y, Cb and Cr: 4 monochrome, 6 at 4:2:0, 12 at 4:4:4
    HeifColours colours;
};

struct HeifLayout {
    QSize stored; // before turning: the grid's output size or the picture's
    QSize tile; // each coded picture's size (the stored size for one)
    int columns = 1;
    int rows = 1;
    std::vector<HeifCodedPicture> tiles; // row by row
    Orientation orientation;
};

// The primary image's layout when it is HEVC, alone or in a grid, without
// alpha and with no transformation but turns and mirrors; nullopt for
// every other file (AV1, alpha, cropped, derived or overlaid pictures,
// anything this does not follow), which libheif then decodes itself.
// Reads the file's boxes up to its meta box (a few kilobytes) and no
// picture data; a malformed file gives nullopt too.
std::optional<HeifLayout> heifLayout(QFile &file);

// The largest picture a grid or overlay in the file is put together in
// (libheif makes one of that size, whatever the image's ispe says); empty
// for a file with none.
QSize heifLargestCanvas(QFile &file);

// The request's region of the picture laid out so, upright, at full
// resolution or reduced by boxes: its coded pictures decoded here by
// libde265, a row of them at a time and only those under the region, and
// turned into RGB as libheif turns them. Fills in info as ReadPicture
// does.
QImage readHeifPictures(
    QFile &file, const HeifLayout &layout, const PictureRequest &request, PictureInfo &info);

} // namespace koyomira::pictures
