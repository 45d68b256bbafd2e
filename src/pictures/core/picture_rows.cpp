#include "pictures/core/picture_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KOYOMIRA_PACK_SSSE3 1
#endif

namespace koyomira {

namespace {

#ifdef KOYOMIRA_PACK_SSSE3
// Sixteen pixels at a time: each group of four is shuffled into its twelve
// bytes, and the four groups are laid end to end into three full stores, so
// nothing is written past the row.
__attribute__((target("ssse3"))) void packRowSsse3(
    const uchar *rgb32, uchar *out, int width, PackedOrder order)
{
    const __m128i shuffle = order == PackedOrder::Bgr
        ? _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128)
        : _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -128, -128, -128, -128);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const uchar *in = rgb32 + 4 * qsizetype(x);
        uchar *to = out + 3 * qsizetype(x);
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), shuffle);
        const __m128i b
            = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16)), shuffle);
        const __m128i c
            = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 32)), shuffle);
        const __m128i d
            = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 48)), shuffle);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(to + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(to + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    PackRgb32RowPlain(rgb32 + 4 * qsizetype(x), out + 3 * qsizetype(x), width - x, order);
}
#endif

using PackRow = void (*)(const uchar *, uchar *, int, PackedOrder);

PackRow chosenPackRow()
{
#ifdef KOYOMIRA_PACK_SSSE3
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3"))
        return &packRowSsse3;
#endif
    return &PackRgb32RowPlain;
}

} // namespace

void PackRgb32RowPlain(const uchar *rgb32, uchar *out, int width, PackedOrder order)
{
    const int first = order == PackedOrder::Bgr ? 0 : 2;
    const int last = 2 - first;
    for (int x = 0; x < width; ++x, rgb32 += 4, out += 3) {
        out[0] = rgb32[first];
        out[1] = rgb32[1];
        out[2] = rgb32[last];
    }
}

void PackRgb32Row(const uchar *rgb32, uchar *out, int width, PackedOrder order)
{
    static const PackRow pack = chosenPackRow();
    pack(rgb32, out, width, order);
}

} // namespace koyomira
