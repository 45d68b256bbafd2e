// The photo resizer on its own, for the benchmark scripts:
//
//   photo_resize IN OUT WIDTH HEIGHT     resizes a picture file whole
//                                        (bench/resample-quality)
//   photo_resize --fill PHOTO WIDTH HEIGHT RUNS
//                                        times the canvas's fill of a
//                                        WIDTH x HEIGHT picture with the
//                                        photo, read and resized afresh each
//                                        run, and prints the median in ms
//                                        (bench/photo-speed)

#include "pictures/resize/picture_resampler.h"
#include "raster/image_canvas.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == u"--fill") {
        const int width = args[3].toInt();
        const int height = args[4].toInt();
        std::vector<qint64> times;
        for (int run = 0; run <= args[5].toInt(); ++run) {
            QElapsedTimer timer;
            timer.start();
            koyomira::ImageCanvas canvas;
            canvas.setSize(width, height);
            canvas.setBackground(args[2], {.fit = koyomira::PhotoFit::Fill});
            canvas.clear();
            if (canvas.image().isNull())
                return 1;
            if (run > 0) // the first warms the file cache
                times.push_back(timer.nsecsElapsed());
        }
        std::sort(times.begin(), times.end());
        std::printf("%.1f\n", times.empty() ? 0.0 : double(times[times.size() / 2]) / 1e6);
        return 0;
    }
    if (args.size() != 5) {
        std::fputs("usage: photo_resize IN OUT WIDTH HEIGHT | photo_resize --fill PHOTO WIDTH HEIGHT RUNS\n",
            stderr);
        return 2;
    }
    const QImage in = QImage(args[1]).convertToFormat(QImage::Format_RGB32);
    if (in.isNull()) {
        std::fputs("photo_resize: cannot read the picture\n", stderr);
        return 1;
    }
    const QSize size(args[3].toInt(), args[4].toInt());
    QImage out(size, QImage::Format_RGB32);
    koyomira::ResamplePicture(
        {&in, QPoint(0, 0), in.size()}, size, QRect(QPoint(0, 0), size), out, QPoint(0, 0));
    return out.save(args[2]) ? 0 : 1;
}
