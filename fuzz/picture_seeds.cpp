// Writes the seeds of picture_fuzzer into the folder given: small pictures
// of every kind the reader takes, and the hostile ones it refuses, each
// after the two bytes that give the region read. With a kind, the seeds of
// that kind's fuzzer instead: pictures of the kind after the six bytes of
// its region and reduced size.
//
//   picture_seeds FOLDER [png|webp|heif]
#include "picture_fixtures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

using namespace koyomira::test;

namespace {

QByteArray hostileBmp()
{
    // A header claiming 16000 x 16000 at 24 bits, and a few bytes.
    QByteArray b = encodeBmp(4, 4, {});
    b[18] = b[22] = char(0x80);
    b[19] = b[23] = char(0x3e);
    return b;
}

QByteArray expandingGif()
{
    // The start of a GIF whose codes expand without end.
    QByteArray gif = gifExpandingForEver();
    const qsizetype keep = 6000;
    QByteArray cut = gif.left(keep);
    cut.append('\0');
    cut.append(';');
    return cut;
}

// Region x, y, width, height (0: the whole picture) and the reduced size
// (0: full resolution), then the picture.
bool writeKindSeeds(const QDir &folder, const QByteArray &kind)
{
    int failures = 0;
    auto seed = [&](const char *name, QByteArray parameters, const QByteArray &picture) {
        parameters.append(picture);
        QFile file(folder.filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(parameters) != parameters.size())
            ++failures;
    };
    const QByteArray whole(6, '\0');
    const QByteArray part("\x03\x02\x14\x0f\0\0", 6);
    const QByteArray reduced("\0\0\0\0\x0a\x08", 6);
    const QImage photo = photoPattern(40, 30, 1);
    QImage translucent = photo.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(x, y, (translucent.pixel(x, y) & 0xffffff) | QRgb(x * 6) << 24);
    if (kind == "png") {
        seed("rgb.png", whole, encodePng(40, 30, {}));
        seed("rgba16.png", part, encodePng(40, 30, {.colours = PngColours::Rgba, .depth = 16}));
        seed("grey2.png", whole, encodePng(33, 17, {.colours = PngColours::Grey, .depth = 2}));
        seed("grey-alpha.png", part, encodePng(40, 30, {.colours = PngColours::GreyAlpha}));
        seed("palette.png", whole,
            encodePng(40, 30, {.colours = PngColours::Palette, .transparentColour = true}));
        seed("palette1.png", reduced, encodePng(40, 30, {.colours = PngColours::Palette, .depth = 1}));
        seed("interlaced.png", whole, encodePng(40, 30, {.colours = PngColours::Rgba, .interlaced = true}));
        seed("interlaced-part.png", part,
            encodePng(40, 30,
                {.colours = PngColours::Grey, .depth = 4, .interlaced = true, .transparentColour = true}));
        seed("gamma.png", whole, encodePng(20, 20, {.gamma = 0.45}));
    } else if (kind == "webp") {
        seed("lossy.webp", whole, encodeWebp(photo));
        seed("lossy-part.webp", part, encodeWebp(photo));
        seed("lossy-alpha.webp", reduced, encodeWebp(translucent, {.alpha = true}));
        seed("lossless.webp", whole, encodeWebp(photo, {.lossless = true}));
        seed("lossless-alpha.webp", part, encodeWebp(translucent, {.lossless = true, .alpha = true}));
        seed("animation.webp", whole,
            encodeWebp(translucent, {.alpha = true, .canvas = {50, 40}, .offset = {4, 6}, .moreFrames = 2}));
    } else if (kind == "heif") {
        seed("plain.heic", whole, encodeHeif(photo));
        seed("alpha.heic", part, encodeHeif(translucent, {.alpha = true}));
        seed("turned.heic", whole, encodeHeif(photo, {.orientation = 6}));
        seed("mirrored.heic", part, encodeHeif(photo, {.orientation = 2}));
        // Grids of HEVC tiles, as cameras write their photos (64 x 64, the
        // smallest picture x265 codes as it is).
        const std::vector<QImage> tiles{photoPattern(64, 64, 2), photoPattern(64, 64, 3)};
        seed("grid.heic", whole, encodeHeifGrid(tiles, {.columns = 2, .rows = 2, .size = {100, 70}}));
        seed("grid-turned.heic", reduced,
            encodeHeifGrid(tiles, {.columns = 2, .rows = 2, .size = {100, 70}, .quarters = 1}));
        seed("grid-part.heic", part,
            encodeHeifGrid(
                tiles, {.columns = 2, .rows = 2, .size = {100, 70}, .matrix = 1, .fullRange = false}));
        seed(
            "limited-444.heic", whole, encodeHeif(photo, {.chroma = "444", .matrix = 9, .fullRange = false}));
        seed("plain.avif", whole, encodeHeif(photo, {.av1 = true}));
        seed("alpha.avif", reduced, encodeHeif(translucent, {.av1 = true, .alpha = true, .orientation = 3}));
    } else {
        std::fprintf(stderr, "picture_seeds: no such kind\n");
        return false;
    }
    return failures == 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: picture_seeds FOLDER [png|webp|heif]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    int failures = 0;
    if (argc == 3)
        return writeKindSeeds(folder, QByteArray(argv[2])) ? 0 : 1;
    auto seed = [&](const char *name, QSize region, const QByteArray &picture) {
        QByteArray bytes;
        bytes.append(char(region.width() - 1));
        bytes.append(char(region.height() - 1));
        bytes.append(picture);
        QFile file(folder.filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            ++failures;
    };

    const QImage photo = photoPattern(40, 30, 1);
    const QImage odd = photoPattern(33, 17, 2);
    const QSize cut(24, 20);
    const QSize beyond(64, 64);
    seed("baseline.jpg", cut, encodeJpeg(photo));
    seed("odd.jpg", beyond, encodeJpeg(odd));
    seed("444.jpg", cut, encodeJpeg(photo, {.hSampling = 1, .vSampling = 1}));
    seed("422.jpg", cut, encodeJpeg(photo, {.hSampling = 2, .vSampling = 1}));
    seed("grey.jpg", cut, encodeJpeg(photo, {.colours = JpegColours::Grey}));
    seed("cmyk.jpg", cut, encodeJpeg(photo, {.colours = JpegColours::Cmyk}));
    seed("ycck.jpg", cut, encodeJpeg(photo, {.colours = JpegColours::Ycck}));
    seed("progressive.jpg", cut, encodeJpeg(photo, {.progressive = true}));
    seed("progressive-grey.jpg", beyond,
        encodeJpeg(photo, {.colours = JpegColours::Grey, .progressive = true}));
    seed("scans.jpg", cut, encodeJpeg(photo, {.separateScans = true}));
    seed("arithmetic.jpg", cut, encodeJpeg(photo, {.arithmetic = true}));
    seed("restarts.jpg", cut, encodeJpeg(photo, {.restartRows = 1}));
    const QByteArray baseline = encodeJpeg(photo);
    seed("cut.jpg", beyond, baseline.left(baseline.size() * 2 / 3));
    seed("claims-30000.jpg", cut, withJpegSize(encodeJpeg(photo, {.progressive = true}), 30000, 30000));
    seed("claims-900.jpg", beyond, withJpegSize(baseline, 900, 700));

    seed("24.bmp", cut, encodeBmp(40, 30, {}));
    seed("odd.bmp", beyond, encodeBmp(33, 17, {}));
    seed("32-alpha.bmp", cut,
        encodeBmp(30, 20,
            {.headerBytes = 124,
                .bits = 32,
                .data = BmpData::Bitfields,
                .masks = {0xff0000, 0xff00, 0xff, 0xff000000}}));
    seed("565.bmp", cut,
        encodeBmp(30, 20, {.bits = 16, .data = BmpData::Bitfields, .masks = {0xF800, 0x07E0, 0x001F, 0}}));
    seed("8.bmp", cut, encodeBmp(40, 30, {.bits = 8, .colours = 16}));
    seed("4.bmp", cut, encodeBmp(40, 30, {.bits = 4}));
    seed("1.bmp", beyond, encodeBmp(40, 30, {.bits = 1}));
    seed("os2.bmp", cut, encodeBmp(40, 30, {.headerBytes = 12, .bits = 8, .colours = 0}));
    seed("top-down.bmp", cut, encodeBmp(40, 30, {.topDown = true}));
    seed("rle8.bmp", beyond, encodeBmp(40, 30, {.bits = 8, .data = BmpData::Rle, .colours = 16}));
    seed("rle4.bmp", cut, encodeBmp(40, 30, {.bits = 4, .data = BmpData::Rle}));
    seed("claims-16000.bmp", cut, hostileBmp());

    QImage few(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < few.height(); ++y)
        for (int x = 0; x < few.width(); ++x)
            few.setPixel(x, y, qRgb((x / 8) * 50, (y / 6) * 50, ((x + y) % 3) * 80));
    seed("plain.gif", cut, encodeGif(few, {}));
    seed("transparent.gif", beyond, encodeGif(few, {.transparentIndex = 2}));
    seed("interlaced.gif", cut, encodeGif(few, {.interlaced = true}));
    seed("screen.gif", beyond,
        encodeGif(few, {.screen = {50, 45}, .offset = {4, 6}, .restoreDisposal = true}));
    seed("local.gif", cut, encodeGif(few, {.localColours = true, .secondFrame = true}));
    seed("expanding.gif", cut, expandingGif());
    return failures ? 1 : 0;
}
