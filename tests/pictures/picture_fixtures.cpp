#include "picture_fixtures.h"

#include <QHash>
#include <QList>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace koyomira::test {

namespace {

void put16(QByteArray &out, unsigned v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void put32(QByteArray &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

void set32(QByteArray &out, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = char((v >> (8 * i)) & 0xff);
}

QByteArray exifWithOrientation(int orientation)
{
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("II*\0", 4);
    put32(exif, 8); // first directory
    put16(exif, 1); // one entry
    put16(exif, 0x0112); // orientation
    put16(exif, 3); // short
    put32(exif, 1);
    put16(exif, unsigned(orientation));
    put16(exif, 0);
    put32(exif, 0); // no further directory
    return exif;
}

// Every coefficient of every component in a scan of its own, first at half
// precision and then refined: 128 scans a component.
std::vector<jpeg_scan_info> everyCoefficientScans(int components)
{
    std::vector<jpeg_scan_info> scans;
    auto add = [&scans](int component, int ss, int se, int ah, int al) {
        jpeg_scan_info s{};
        s.comps_in_scan = 1;
        s.component_index[0] = component;
        s.Ss = ss;
        s.Se = se;
        s.Ah = ah;
        s.Al = al;
        scans.push_back(s);
    };
    for (int c = 0; c < components; ++c) {
        add(c, 0, 0, 0, 1);
        for (int k = 1; k < 64; ++k)
            add(c, k, k, 0, 1);
        add(c, 0, 0, 1, 0);
        for (int k = 1; k < 64; ++k)
            add(c, k, k, 1, 0);
    }
    return scans;
}

} // namespace

namespace {

QRgb patternPixel(int x, int y, int width, int height, int seed)
{
    const int wave = int((qint64(x) * x / 7 + y * 5 + seed * 31) & 0xff);
    return qRgb(int((qint64(x) * 255 / std::max(1, width - 1) + wave / 4) & 0xff), (x ^ (y + seed)) & 0xff,
        int((qint64(y) * 255 / std::max(1, height - 1) + (x % 9) * 7) & 0xff));
}

} // namespace

QImage photoPattern(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = patternPixel(x, y, width, height, seed);
    }
    return image;
}

QByteArray encodeLargeJpeg(int width, int height)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * 3);
    while (c.next_scanline < c.image_height) {
        JSAMPLE *out = row.data();
        for (int x = 0; x < width; ++x) {
            const QRgb p = patternPixel(x, int(c.next_scanline), width, height, 5);
            *out++ = JSAMPLE(qRed(p));
            *out++ = JSAMPLE(qGreen(p));
            *out++ = JSAMPLE(qBlue(p));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

QByteArray encodeJpeg(const QImage &source, const JpegOptions &o)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);

    c.image_width = JDIMENSION(image.width());
    c.image_height = JDIMENSION(image.height());
    const bool grey = o.colours == JpegColours::Grey;
    const bool fourChannels = o.colours == JpegColours::Cmyk || o.colours == JpegColours::Ycck;
    c.input_components = grey ? 1 : fourChannels ? 4 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : fourChannels ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    switch (o.colours) {
    case JpegColours::Rgb:
        jpeg_set_colorspace(&c, JCS_RGB);
        break;
    case JpegColours::Cmyk:
        jpeg_set_colorspace(&c, JCS_CMYK);
        break;
    case JpegColours::Ycck:
        jpeg_set_colorspace(&c, JCS_YCCK);
        break;
    default:
        break;
    }
    jpeg_set_quality(&c, o.quality, TRUE);
    if (o.colours == JpegColours::YCbCr || o.colours == JpegColours::Ycck) {
        c.comp_info[0].h_samp_factor = o.hSampling;
        c.comp_info[0].v_samp_factor = o.vSampling;
        if (fourChannels) {
            c.comp_info[3].h_samp_factor = o.hSampling;
            c.comp_info[3].v_samp_factor = o.vSampling;
        }
    }
    c.restart_in_rows = o.restartRows;
    c.arith_code = o.arithmetic ? TRUE : FALSE;

    std::vector<jpeg_scan_info> scans;
    if (o.progressive)
        jpeg_simple_progression(&c);
    if (o.everyCoefficientAScan)
        scans = everyCoefficientScans(c.num_components);
    if (o.separateScans) {
        for (int i = 0; i < c.num_components; ++i) {
            jpeg_scan_info s{};
            s.comps_in_scan = 1;
            s.component_index[0] = i;
            s.Se = 63;
            scans.push_back(s);
        }
    }
    if (!scans.empty()) {
        c.scan_info = scans.data();
        c.num_scans = int(scans.size());
    }

    jpeg_start_compress(&c, TRUE);
    if (!o.iccProfile.isEmpty()) {
        jpeg_write_icc_profile(
            &c, reinterpret_cast<const JOCTET *>(o.iccProfile.constData()), unsigned(o.iccProfile.size()));
    }
    if (o.exifOrientation) {
        const QByteArray exif = exifWithOrientation(o.exifOrientation);
        jpeg_write_marker(
            &c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(exif.constData()), unsigned(exif.size()));
    }
    std::vector<JSAMPLE> row(size_t(image.width()) * size_t(c.input_components));
    while (c.next_scanline < c.image_height) {
        const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(int(c.next_scanline)));
        JSAMPLE *out = row.data();
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = in[x];
            if (grey) {
                *out++ = JSAMPLE(qGray(p));
            } else if (fourChannels) {
                *out++ = JSAMPLE(255 - qRed(p));
                *out++ = JSAMPLE(255 - qGreen(p));
                *out++ = JSAMPLE(255 - qBlue(p));
                *out++ = JSAMPLE(128 + ((x * 3 + int(c.next_scanline)) & 0x7f));
            } else {
                *out++ = JSAMPLE(qRed(p));
                *out++ = JSAMPLE(qGreen(p));
                *out++ = JSAMPLE(qBlue(p));
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

QByteArray withJpegSize(QByteArray jpeg, int width, int height)
{
    qsizetype at = 2;
    while (at + 9 < jpeg.size()) {
        if (quint8(jpeg[at]) != 0xFF)
            throw std::runtime_error("not a JPEG marker");
        const int marker = quint8(jpeg[at + 1]);
        const int length = quint8(jpeg[at + 2]) << 8 | quint8(jpeg[at + 3]);
        const bool frame
            = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            jpeg[at + 5] = char(height >> 8);
            jpeg[at + 6] = char(height & 0xff);
            jpeg[at + 7] = char(width >> 8);
            jpeg[at + 8] = char(width & 0xff);
            return jpeg;
        }
        at += 2 + length;
    }
    throw std::runtime_error("no frame header");
}

QByteArray encodeBmp(int width, int height, const BmpOptions &o, unsigned seed)
{
    std::mt19937 random(seed);
    auto byte = [&random] { return char(random() & 0xff); };
    const bool rle = o.data == BmpData::Rle;
    const bool bitfields = o.data == BmpData::Bitfields;
    const int colours = o.bits <= 8 ? (o.colours ? o.colours : 1 << o.bits) : 0;

    QByteArray out("BM");
    put32(out, 0); // file size, below
    put32(out, 0);
    put32(out, 0); // offset of the pixels, below
    if (o.headerBytes == 12) {
        put32(out, 12);
        put16(out, unsigned(width));
        put16(out, unsigned(o.topDown ? -height : height));
        put16(out, 1);
        put16(out, unsigned(o.bits));
    } else {
        put32(out, std::uint32_t(o.headerBytes));
        put32(out, std::uint32_t(width));
        put32(out, std::uint32_t(o.topDown ? -height : height));
        put16(out, 1);
        put16(out, unsigned(o.bits));
        put32(out, rle ? (o.bits == 8 ? 1 : 2) : bitfields ? 3 : 0);
        put32(out, 0); // image size, below
        put32(out, 2835);
        put32(out, 2835);
        put32(out, std::uint32_t(o.colours));
        put32(out, 0);
        if (o.headerBytes >= 108) {
            for (std::uint32_t mask : o.masks)
                put32(out, mask);
            put32(out, 0x73524742); // sRGB
            out.append(QByteArray(36 + 12, '\0')); // end points, gamma
        }
        if (o.headerBytes == 124)
            out.append(QByteArray(16, '\0')); // intent, profile, reserved
        while (out.size() < 14 + o.headerBytes)
            out.append('\0');
        if (bitfields && o.headerBytes == 40) {
            for (int i = 0; i < 3; ++i)
                put32(out, o.masks[i]);
        }
    }
    for (int i = 0; i < colours; ++i) {
        for (int k = 0; k < 3; ++k)
            out.append(byte());
        if (o.headerBytes != 12)
            out.append('\0');
    }
    for (int i = 0; i < o.gapBytes; ++i)
        out.append(byte());
    const qsizetype pixelsAt = out.size();
    set32(out, 10, std::uint32_t(pixelsAt));

    if (!rle) {
        const qsizetype rowBytes = (qsizetype(width) * o.bits + 31) / 32 * 4;
        const qsizetype start = out.size();
        out.resize(start + rowBytes * height);
        char *p = out.data();
        for (qsizetype i = start; i < out.size(); ++i)
            p[i] = char(random() & 0xff);
    } else {
        // Encoded and absolute runs, skips and rows that end early.
        auto index = [&random, colours] { return int(random() % unsigned(colours)); };
        for (int y = 0; y < height; ++y) {
            int x = 0;
            while (x < width) {
                const unsigned pick = random() % 100;
                if (pick < 5)
                    break; // end of line early
                if (pick < 10) {
                    const int dx = int(random() % 4);
                    out.append('\0');
                    out.append('\2');
                    out.append(char(dx));
                    out.append('\0');
                    x += dx;
                    continue;
                }
                const int n = std::min(width - x, 1 + int(random() % 24));
                if (pick < 55 || n < 3) {
                    out.append(char(n));
                    out.append(char(o.bits == 8 ? index() : index() << 4 | index()));
                } else {
                    out.append('\0');
                    out.append(char(n));
                    const int bytes = o.bits == 8 ? n : (n + 1) / 2;
                    for (int i = 0; i < bytes; ++i)
                        out.append(char(o.bits == 8 ? index() : index() << 4 | index()));
                    if (bytes & 1)
                        out.append('\0');
                }
                x += n;
            }
            out.append('\0');
            out.append(y + 1 == height ? '\1' : '\0');
        }
    }
    set32(out, 2, std::uint32_t(out.size()));
    if (o.headerBytes != 12)
        set32(out, 34, std::uint32_t(out.size() - pixelsAt));
    return out;
}

namespace {

// Codes of 8 bits for up to 128 colours, with a clear code often enough
// that they never grow.
void appendImageData(QByteArray &out, const QList<int> &indices)
{
    out.append(char(7)); // minimum code size
    QByteArray codes;
    for (qsizetype i = 0; i < indices.size(); ++i) {
        if (i % 100 == 0)
            codes.append(char(128));
        codes.append(char(indices[i]));
    }
    codes.append(char(129));
    for (qsizetype i = 0; i < codes.size(); i += 255) {
        const QByteArray block = codes.mid(i, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append('\0');
}

} // namespace

QByteArray encodeGif(const QImage &image, const GifOptions &o)
{
    QList<QRgb> palette;
    QHash<QRgb, int> position;
    QList<int> indices;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y) | 0xff000000u;
            auto it = position.find(c);
            if (it == position.end()) {
                if (palette.size() == 128)
                    throw std::runtime_error("too many colours for the test GIF");
                it = position.insert(c, int(palette.size()));
                palette.append(c);
            }
            indices.append(*it);
        }
    }
    auto table = [&palette](QByteArray &out, bool reversed) {
        for (int i = 0; i < 128; ++i) {
            const int at = reversed ? 127 - i : i;
            const QRgb c = at < palette.size() ? palette[at] : 0;
            out.append(char(qRed(c)));
            out.append(char(qGreen(c)));
            out.append(char(qBlue(c)));
        }
    };
    const QSize screen = o.screen.isValid() ? o.screen : image.size();

    QByteArray out("GIF89a");
    put16(out, unsigned(screen.width()));
    put16(out, unsigned(screen.height()));
    out.append(char(0xF6)); // global table of 128 entries
    out.append('\0');
    out.append('\0');
    table(out, false);
    auto frame = [&](const QList<int> &pixels, bool local) {
        if (o.transparentIndex >= 0 || o.restoreDisposal) {
            out += QByteArray("\x21\xF9\x04", 3);
            out.append(char((o.restoreDisposal ? 3 << 2 : 0) | (o.transparentIndex >= 0 ? 1 : 0)));
            put16(out, 10);
            out.append(char(std::max(0, o.transparentIndex)));
            out.append('\0');
        }
        out.append(',');
        put16(out, unsigned(o.offset.x()));
        put16(out, unsigned(o.offset.y()));
        put16(out, unsigned(image.width()));
        put16(out, unsigned(image.height()));
        out.append(char((local ? 0x86 : 0) | (o.interlaced ? 0x40 : 0)));
        if (local)
            table(out, true);
        appendImageData(out, pixels);
    };
    QList<int> pixels = indices;
    if (o.localColours) {
        for (int &i : pixels)
            i = 127 - i;
    }
    frame(pixels, o.localColours);
    if (o.secondFrame) {
        for (int &i : pixels)
            i = (i + 1) % std::max<int>(1, int(palette.size()));
        frame(pixels, false);
    }
    out.append(';');
    return out;
}

QByteArray gifExpandingForEver()
{
    QByteArray out("GIF89a");
    put16(out, 100);
    put16(out, 100);
    out.append(char(0x81)); // global table of 4 entries
    out.append('\0');
    out.append('\0');
    out += QByteArray("\0\0\0\xff\xff\xff\x80\x80\x80\x20\x40\x60", 12);
    out.append(',');
    put16(out, 0);
    put16(out, 0);
    put16(out, 100);
    put16(out, 100);
    out.append('\0');
    out.append(char(2)); // minimum code size: clear 4, end 5

    QByteArray codes;
    std::uint32_t accumulator = 0;
    int bits = 0;
    int codeBits = 3;
    auto write = [&](int code) {
        accumulator |= std::uint32_t(code) << bits;
        bits += codeBits;
        while (bits >= 8) {
            codes.append(char(accumulator & 0xff));
            accumulator >>= 8;
            bits -= 8;
        }
    };
    write(4); // clear
    write(0);
    // Each code names the string just made, one pixel longer than the last.
    int limit = 8;
    for (int code = 6; code < 4096; ++code) {
        write(code);
        if (code + 1 >= limit && limit < 4096) {
            limit *= 2;
            ++codeBits;
        }
    }
    // The table is full: each code now stands for some 4000 pixels.
    for (int i = 0; i < 200000; ++i)
        write(4095);
    write(5);
    if (bits > 0)
        codes.append(char(accumulator & 0xff));
    for (qsizetype i = 0; i < codes.size(); i += 255) {
        const QByteArray block = codes.mid(i, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append('\0');
    out.append(';');
    return out;
}

QByteArray encodePng(int width, int height, const PngOptions &o)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    QByteArray out;
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t length) {
            static_cast<QByteArray *>(png_get_io_ptr(p))
                ->append(reinterpret_cast<const char *>(data), qsizetype(length));
        },
        nullptr);
    int type = PNG_COLOR_TYPE_RGB;
    int channels = 3;
    switch (o.colours) {
    case PngColours::Grey:
        type = PNG_COLOR_TYPE_GRAY, channels = 1;
        break;
    case PngColours::GreyAlpha:
        type = PNG_COLOR_TYPE_GRAY_ALPHA, channels = 2;
        break;
    case PngColours::Rgb:
        break;
    case PngColours::Rgba:
        type = PNG_COLOR_TYPE_RGB_ALPHA, channels = 4;
        break;
    case PngColours::Palette:
        type = PNG_COLOR_TYPE_PALETTE, channels = 1;
        break;
    }
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), o.depth, type,
        o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    const int levels = 1 << std::min(o.depth, 8);
    if (o.colours == PngColours::Palette) {
        std::vector<png_color> palette(static_cast<size_t>(levels), png_color{});
        std::vector<png_byte> alpha(static_cast<size_t>(levels), png_byte(0));
        for (int i = 0; i < levels; ++i) {
            palette[size_t(i)] = {png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * i)};
            alpha[size_t(i)] = png_byte(i % 3 == 0 ? 0 : i * 53);
        }
        png_set_PLTE(png, info, palette.data(), levels);
        if (o.transparentColour)
            png_set_tRNS(png, info, alpha.data(), levels, nullptr);
    } else if (o.transparentColour) {
        png_color_16 colour{};
        colour.gray = png_uint_16(levels / 3);
        colour.red = 7, colour.green = 8, colour.blue = 9;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (o.gamma > 0)
        png_set_gAMA(png, info, o.gamma);
    png_write_info(png, info);
    if (o.depth == 16)
        png_set_swap(png);
    png_set_packing(png);
    const int passes = png_set_interlace_handling(png);
    const int sampleBytes = o.depth == 16 ? 2 : 1;
    std::vector<png_byte> row(size_t(width) * size_t(channels) * size_t(sampleBytes));
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c) {
                    const unsigned v = unsigned(x * 2654435761u ^ (y + 1) * 40503u ^ (c + 1) * 977u) >> 7;
                    const size_t at = (size_t(x) * size_t(channels) + size_t(c)) * size_t(sampleBytes);
                    if (o.depth == 16) {
                        // The grey / colour the tRNS chunk names shows up too.
                        const unsigned s = (x + y) % 17 == 0 ? (c == 0 ? 7u : c == 1 ? 8u : 9u) : v & 0xffff;
                        row[at] = png_byte(s & 0xff);
                        row[at + 1] = png_byte(s >> 8);
                    } else if (o.depth == 8 && o.colours != PngColours::Palette) {
                        row[at] = png_byte((x + y) % 17 == 0 ? (c == 0 ? 7 : c == 1 ? 8 : 9) : v & 0xff);
                    } else {
                        row[at] = png_byte((x + y) % 13 == 0 ? levels / 3 : int(v % unsigned(levels)));
                    }
                }
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

void putLe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// The file in the extended format (a still picture in the simple one is
// given a VP8X chunk of its size), with an unknown chunk of the payload
// after the VP8X and ANIM chunks and the alpha flag cleared if asked.
QByteArray withHeaderChanges(QByteArray bytes, const QSize &size, const WebpOptions &o)
{
    constexpr char kAlphaFlag = 0x10;
    if (bytes.mid(12, 4) != "VP8X") {
        QByteArray vp8x("VP8X\x0a\0\0\0", 8);
        vp8x.append(o.alpha ? kAlphaFlag : '\0');
        vp8x.append(3, '\0');
        for (const int side : {size.width() - 1, size.height() - 1})
            for (int i = 0; i < 3; ++i)
                vp8x.append(char(side >> (8 * i)));
        bytes.insert(12, vp8x);
    }
    if (o.noAlphaFlag)
        bytes[20] = char(bytes[20] & ~kAlphaFlag);
    if (!o.unknownChunk.isEmpty()) {
        const qsizetype at = bytes.mid(30, 4) == "ANIM" ? 44 : 30;
        QByteArray chunk("UNKN\0\0\0\0", 8);
        putLe32(chunk, 4, quint32(o.unknownChunk.size()));
        chunk.append(o.unknownChunk);
        if (chunk.size() % 2)
            chunk.append('\0');
        bytes.insert(at, chunk);
    }
    putLe32(bytes, 4, quint32(bytes.size() - 8));
    return bytes;
}

} // namespace

QImage webpFirstFrameAsLibwebpShowsIt(const QByteArray &webp, const QColor &matte)
{
    const WebPData data{reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size())};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_BGRA;
    WebPAnimDecoder *decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder)
        throw std::runtime_error("libwebp's animation decoder refuses the file");
    WebPAnimInfo info;
    uint8_t *canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetInfo(decoder, &info) || !WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
        WebPAnimDecoderDelete(decoder);
        throw std::runtime_error("libwebp's animation decoder gives no frame");
    }
    QImage shown(int(info.canvas_width), int(info.canvas_height), QImage::Format_RGB32);
    shown.fill(matte);
    QPainter(&shown).drawImage(
        0, 0, QImage(canvas, int(info.canvas_width), int(info.canvas_height), QImage::Format_ARGB32));
    WebPAnimDecoderDelete(decoder);
    return shown;
}

QByteArray encodeWebp(const QImage &image, const WebpOptions &o)
{
    if (o.noAlphaFlag || !o.unknownChunk.isEmpty()) {
        WebpOptions plain = o;
        plain.noAlphaFlag = false;
        plain.unknownChunk.clear();
        return withHeaderChanges(encodeWebp(image, plain), o.canvas.isEmpty() ? image.size() : o.canvas, o);
    }

    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    auto encode = [&o](const QImage &picture) {
        WebPConfig config;
        WebPConfigInit(&config);
        config.lossless = o.lossless ? 1 : 0;
        config.quality = 80;
        config.exact = 1; // the colours of transparent pixels too
        WebPPicture p;
        WebPPictureInit(&p);
        p.use_argb = 1;
        p.width = picture.width();
        p.height = picture.height();
        WebPPictureImportBGRA(&p, picture.constBits(), int(picture.bytesPerLine()));
        if (!o.alpha) {
            for (int i = 0; i < p.width * p.height; ++i)
                p.argb[i] |= 0xff000000u;
        }
        WebPMemoryWriter writer;
        WebPMemoryWriterInit(&writer);
        p.writer = WebPMemoryWrite;
        p.custom_ptr = &writer;
        if (!WebPEncode(&config, &p))
            throw std::runtime_error("WebP encoding failed");
        QByteArray bytes(reinterpret_cast<const char *>(writer.mem), qsizetype(writer.size));
        WebPMemoryWriterClear(&writer);
        WebPPictureFree(&p);
        return bytes;
    };
    const QByteArray still = encode(argb);
    if (o.canvas.isEmpty())
        return still;

    WebPMux *mux = WebPMuxNew();
    WebPMuxSetCanvasSize(mux, o.canvas.width(), o.canvas.height());
    WebPMuxAnimParams params{0xff336699u, 0};
    WebPMuxSetAnimationParams(mux, &params);
    QList<QByteArray> frames{still};
    for (int i = 0; i < o.moreFrames; ++i)
        frames.append(i < 8 ? encode(argb.mirrored(i % 2 == 1, i % 2 == 0)) : frames.back());
    for (qsizetype i = 0; i < frames.size(); ++i) {
        WebPMuxFrameInfo frame{};
        frame.bitstream
            = {reinterpret_cast<const uint8_t *>(frames[i].constData()), size_t(frames[i].size())};
        frame.x_offset = i == 0 ? o.offset.x() : 0;
        frame.y_offset = i == 0 ? o.offset.y() : 0;
        frame.duration = 100;
        frame.id = WEBP_CHUNK_ANMF;
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_BLEND;
        if (WebPMuxPushFrame(mux, &frame, 1) != WEBP_MUX_OK)
            throw std::runtime_error("WebP frame not taken");
    }
    WebPData assembled{};
    if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK)
        throw std::runtime_error("WebP animation not assembled");
    QByteArray bytes(reinterpret_cast<const char *>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return bytes;
}

QByteArray encodeHeif(const QImage &image, const HeifOptions &o)
{
    auto check = [](heif_error error) {
        if (error.code != heif_error_Ok)
            throw std::runtime_error(error.message);
    };
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    check(heif_context_get_encoder_for_format(
        context, o.av1 ? heif_compression_AV1 : heif_compression_HEVC, &encoder));
    check(heif_encoder_set_lossy_quality(encoder, 95));
    if (!o.av1) {
        check(heif_encoder_set_parameter_string(encoder, "chroma", o.chroma));
        // x265's slower presets take a quarter of a second for the smallest
        // picture; the pictures here are for reading, not for their size.
        check(heif_encoder_set_parameter_string(encoder, "preset", "ultrafast"));
    }
    heif_image *picture = nullptr;
    const bool deep = o.depth > 8;
    check(heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
        deep ? (o.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (o.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB),
        &picture));
    check(heif_image_add_plane(picture, heif_channel_interleaved, image.width(), image.height(), o.depth));
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    const int channels = o.alpha ? 4 : 3;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int values[4] = {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
            for (int c = 0; c < channels; ++c) {
                if (deep) // 10 bits: the 8 and two more that vary
                    reinterpret_cast<uint16_t *>(plane + y * stride)[x * channels + c]
                        = uint16_t(values[c] << 2 | ((x + y + c) & 3));
                else
                    plane[y * stride + x * channels + c] = uint8_t(values[c]);
            }
        }
    heif_color_profile_nclx *nclx = nullptr;
    if (o.matrix >= 0) {
        nclx = heif_nclx_color_profile_alloc();
        nclx->matrix_coefficients = heif_matrix_coefficients(o.matrix);
        nclx->color_primaries = heif_color_primaries(o.primaries);
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->full_range_flag = o.fullRange;
        check(heif_image_set_nclx_color_profile(picture, nclx));
    }
    heif_encoding_options *options = heif_encoding_options_alloc();
    options->output_nclx_profile = nclx;
    options->image_orientation = heif_orientation(o.orientation);
    check(heif_context_encode_image(context, picture, encoder, options, nullptr));
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    heif_image_release(picture);
    heif_encoder_release(encoder);
    QByteArray bytes;
    heif_writer writer{1, [](heif_context *, const void *data, size_t size, void *out) {
                           static_cast<QByteArray *>(out)->append(
                               static_cast<const char *>(data), qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    check(heif_context_write(context, &writer, &bytes));
    heif_context_free(context);
    return bytes;
}

namespace {

QByteArray be(quint64 v, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xff);
    return out;
}

QByteArray box(const char *type, const QByteArray &body)
{
    return be(quint64(body.size()) + 8, 4) + QByteArray(type, 4) + body;
}

QByteArray fullBox(const char *type, int version, quint32 flags, const QByteArray &body)
{
    return box(type, be(quint64(version) << 24 | flags, 4) + body);
}

// A top-level box's body in a file, and an hvcC box (whole) in its meta.
QByteArray topLevelBody(const QByteArray &file, const char *type)
{
    for (qsizetype at = 0; at + 8 <= file.size();) {
        const qsizetype size
            = qsizetype(QByteArray::fromRawData(file.constData() + at, 4).toHex().toUInt(nullptr, 16));
        if (size < 8)
            break;
        if (file.mid(at + 4, 4) == type)
            return file.mid(at + 8, size - 8);
        at += size;
    }
    throw std::runtime_error("no such box in the test HEIF");
}

} // namespace

QByteArray encodeHeifGrid(const std::vector<QImage> &tiles, const HeifGridOptions &o)
{
    struct Coded {
        QByteArray hvcC; // the box
        QByteArray data;
    };
    std::vector<Coded> coded;
    for (const QImage &tile : tiles) {
        const QByteArray file = encodeHeif(tile);
        const QByteArray meta = topLevelBody(file, "meta");
        const qsizetype at = meta.indexOf("hvcC") - 4;
        const qsizetype size = qsizetype(meta.mid(at, 4).toHex().toUInt(nullptr, 16));
        coded.push_back({meta.mid(at, size), topLevelBody(file, "mdat")});
    }
    const int count = o.columns * o.rows;
    const QSize tile = tiles.front().size();

    const QByteArray ftyp = box("ftyp", QByteArray("heic") + be(0, 4) + "mif1heic");
    // Properties: the hvcC boxes, the tile's ispe, the grid's ispe, then
    // irot and colr when asked for.
    QByteArray ipco;
    for (const Coded &c : coded)
        ipco += c.hvcC;
    const int tileExtent = int(coded.size()) + 1;
    ipco += fullBox("ispe", 0, 0, be(quint64(tile.width()), 4) + be(quint64(tile.height()), 4));
    ipco += fullBox("ispe", 0, 0, be(quint64(o.size.width()), 4) + be(quint64(o.size.height()), 4));
    QByteArray gridProperties = be(1, 1) + be(quint64(tileExtent + 1), 1);
    int next = tileExtent + 2;
    if (o.matrix >= 0) {
        ipco += box("colr",
            QByteArray("nclx") + be(1, 2) + be(13, 2) + be(quint64(o.matrix), 2)
                + be(o.fullRange ? 0x80 : 0, 1));
        gridProperties += be(quint64(next++), 1);
        gridProperties[0] = char(gridProperties[0] + 1);
    }
    if (o.quarters) {
        ipco += box("irot", be(quint64(o.quarters & 3), 1));
        gridProperties += be(0x80 | quint64(next++), 1);
        gridProperties[0] = char(gridProperties[0] + 1);
    }
    QByteArray ipma = be(quint64(count) + 1, 4) + be(1, 2) + gridProperties;
    for (int i = 0; i < count; ++i)
        ipma += be(quint64(i) + 2, 2) + be(2, 1) + be(0x80 | quint64(i % int(coded.size()) + 1), 1)
            + be(quint64(tileExtent), 1);

    QByteArray iinf = be(quint64(count) + 1, 2)
        + fullBox("infe", 2, 0, be(1, 2) + be(0, 2) + "grid" + QByteArray(1, '\0'));
    QByteArray dimg = be(1, 2) + be(quint64(count), 2);
    for (int i = 0; i < count; ++i) {
        iinf += fullBox("infe", 2, 1, be(quint64(i) + 2, 2) + be(0, 2) + "hvc1" + QByteArray(1, '\0'));
        dimg += be(quint64(i) + 2, 2);
    }
    const QByteArray description = be(0, 1) + be(0, 1) + be(quint64(o.rows) - 1, 1)
        + be(quint64(o.columns) - 1, 1) + be(quint64(o.size.width()), 2) + be(quint64(o.size.height()), 2);

    auto meta = [&](qint64 dataStart) {
        QByteArray iloc = be(0x44, 1) + be(0, 1) + be(quint64(count) + 1, 2);
        iloc += be(1, 2) + be(1, 2) + be(0, 2) + be(1, 2) + be(0, 4) + be(quint64(description.size()), 4);
        std::vector<qint64> offsets;
        qint64 at = dataStart;
        for (const Coded &c : coded) {
            offsets.push_back(at);
            at += c.data.size();
        }
        for (int i = 0; i < count; ++i) {
            const Coded &c = coded[size_t(i) % coded.size()];
            iloc += be(quint64(i) + 2, 2) + be(0, 2) + be(0, 2) + be(1, 2)
                + be(quint64(offsets[size_t(i) % coded.size()]), 4) + be(quint64(c.data.size()), 4);
        }
        return fullBox("meta", 0, 0,
            fullBox("hdlr", 0, 0, be(0, 4) + "pict" + be(0, 12) + QByteArray(1, '\0'))
                + fullBox("pitm", 0, 0, be(1, 2)) + fullBox("iloc", 1, 0, iloc) + fullBox("iinf", 0, 0, iinf)
                + fullBox("iref", 0, 0, box("dimg", dimg))
                + box("iprp", box("ipco", ipco) + fullBox("ipma", 0, 0, ipma)) + box("idat", description));
    };
    const qint64 metaSize = meta(0).size();
    QByteArray data;
    for (const Coded &c : coded)
        data += c.data;
    return ftyp + meta(ftyp.size() + metaSize + 8) + box("mdat", data);
}

} // namespace koyomira::test
