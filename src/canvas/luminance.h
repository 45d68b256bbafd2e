#pragma once

#include "canvas/canvas_surface.h"

namespace koyomira {

// Relative luminance of an sRGB colour, as the contrast rules of the web's
// accessibility guidelines define it, in units of 1/10000: 0 for black,
// 10000 for white. Integer from a table, so every machine gets the same.
int RelativeLuminance(Rgb colour);

// The contrast ratio of two luminances (units of 1/10000): (L1 + 0.05) /
// (L2 + 0.05) with L1 the lighter, 1 to 21.
double ContrastRatio(int luminanceA, int luminanceB);
inline double ContrastRatio(Rgb a, Rgb b)
{
    return ContrastRatio(RelativeLuminance(a), RelativeLuminance(b));
}

} // namespace koyomira
