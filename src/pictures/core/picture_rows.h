#pragma once

// The rows of a picture as the encoders take them, and the packing of a row
// of RGB32 pixels into the three bytes a pixel takes in a file.

#include <QtGlobal>

#include <functional>

namespace koyomira {

// The order of the three bytes each pixel is packed into: blue first, as
// BMP stores it, or red first, as PNG and JPEG take it.
enum class PackedOrder { Bgr, Rgb };

// Packs width RGB32 pixels (0xffRRGGBB, in memory blue, green, red, 0xff)
// into 3 * width bytes at out. Vector instructions do it where the
// processor has them (SSSE3 on x86, looked up once at run time); the result
// is the same byte for byte as PackRgb32RowPlain.
void PackRgb32Row(const uchar *rgb32, uchar *out, int width, PackedOrder order);

// The same one pixel at a time, for machines without the vector
// instructions and as the reference they are checked against.
void PackRgb32RowPlain(const uchar *rgb32, uchar *out, int width, PackedOrder order);

// The rows of a picture to write, one RGB32 row (width pixels) for each y
// from 0 (the top).
using Rgb32Rows = std::function<const uchar *(int y)>;

// The size and resolution of a picture given by its rows.
struct RowPictureInfo {
    int width = 0;
    int height = 0;
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
};

} // namespace koyomira
