// Resizes a picture file with the program's resampler, for bench/resample-
// quality to hold against other programs' resizing.
//
//   photo_resize IN OUT WIDTH HEIGHT

#include "pictures/picture_resampler.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 5) {
        std::fputs("usage: photo_resize IN OUT WIDTH HEIGHT\n", stderr);
        return 2;
    }
    const QImage in = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    if (in.isNull()) {
        std::fputs("photo_resize: cannot read the picture\n", stderr);
        return 1;
    }
    const QSize size(QString::fromLocal8Bit(argv[3]).toInt(), QString::fromLocal8Bit(argv[4]).toInt());
    QImage out(size, QImage::Format_RGB32);
    koyomira::ResamplePicture(
        {&in, QPoint(0, 0), in.size()}, size, QRect(QPoint(0, 0), size), out, QPoint(0, 0));
    return out.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
