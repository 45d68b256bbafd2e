#include "support/test_pictures.h"

#include <QFile>
#include <QHash>
#include <QVector>

#include <stdexcept>

namespace koyomira::test {

void writeImage(const QImage &image, const QString &path, const char *format)
{
    if (!image.save(path, format, 95))
        throw std::runtime_error("cannot write test picture");
}

QImage quadrants(int width, int height, QRgb tl, QRgb tr, QRgb bl, QRgb br)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, y < height / 2 ? (x < width / 2 ? tl : tr) : (x < width / 2 ? bl : br));
    return image;
}

static void putLE16(QByteArray &out, int v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

static void putLE32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

QByteArray encodeGif(const QImage &image)
{
    QVector<QRgb> palette;
    QHash<QRgb, int> index;
    QByteArray pixels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y) | 0xff000000u;
            auto it = index.find(c);
            if (it == index.end()) {
                if (palette.size() == 128)
                    throw std::runtime_error("too many colours for the test GIF");
                it = index.insert(c, int(palette.size()));
                palette.append(c);
            }
            pixels.append(char(*it));
        }
    }
    QByteArray out("GIF89a");
    putLE16(out, image.width());
    putLE16(out, image.height());
    out.append(char(0xF6)); // global table of 128 entries
    out.append(char(0));
    out.append(char(0));
    for (int i = 0; i < 128; ++i) {
        const QRgb c = i < palette.size() ? palette[i] : 0;
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    out.append(',');
    putLE16(out, 0);
    putLE16(out, 0);
    putLE16(out, image.width());
    putLE16(out, image.height());
    out.append(char(0));
    out.append(char(7)); // minimum code size: codes are 8 bits wide

    // With 8-bit codes and a clear code often enough that the code width
    // never grows, every code is one byte.
    QByteArray codes;
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        if (i % 100 == 0)
            codes.append(char(128));
        codes.append(pixels[i]);
    }
    codes.append(char(129));
    for (qsizetype i = 0; i < codes.size(); i += 255) {
        const QByteArray block = codes.mid(i, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append(char(0));
    out.append(';');
    return out;
}

QByteArray bmpHeaderClaiming(int width, int height)
{
    QByteArray out("BM");
    const quint32 rowBytes = (quint32(width) * 3 + 3) & ~3u;
    putLE32(out, 54 + rowBytes * quint32(height));
    putLE32(out, 0);
    putLE32(out, 54);
    putLE32(out, 40);
    putLE32(out, quint32(width));
    putLE32(out, quint32(height));
    putLE16(out, 1);
    putLE16(out, 24);
    putLE32(out, 0);
    putLE32(out, rowBytes * quint32(height));
    putLE32(out, 2835);
    putLE32(out, 2835);
    putLE32(out, 0);
    putLE32(out, 0);
    out.append(QByteArray(64, '\x7f'));
    return out;
}

} // namespace koyomira::test
