// Any bytes as a background picture, read for a region given by the first
// two bytes: reading never crashes and stays within its memory bound (the
// run's limits on resident memory and on any one allocation fail it
// otherwise), and a picture of up to a megapixel gives the same pixels
// twice, and the pixels Qt's own reader gives for that region.
#include "pictures/read/picture_reader.h"
#include "qt_reference_reading.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

using namespace koyomira;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The picture's file: in memory, rewritten for each input.
int pictureFile = -1;
QString picturePath;

const QColor kMatte(12, 200, 77);

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    // Qt's readers warn about every damaged file; the checks say enough.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    pictureFile = memfd_create("picture", 0);
    check(pictureFile >= 0);
    picturePath = QStringLiteral("/proc/self/fd/%1").arg(pictureFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const QSize region(1 + data[0], 1 + data[1]);
    check(ftruncate(pictureFile, 0) == 0);
    check(pwrite(pictureFile, data + 2, size - 2, 0) == ssize_t(size - 2));

    QSize full;
    QImage picture;
    try {
        picture = ReadPicture(picturePath, region, kMatte, &full);
    } catch (const PictureError &) {
        return 0;
    }
    check(picture.format() == QImage::Format_RGB32);
    check(picture.width() == std::min(region.width(), full.width()));
    check(picture.height() == std::min(region.height(), full.height()));
    // Pictures that claim more are read once: a few that claim up to the
    // working memory would otherwise take most of the run's time.
    if (qint64(full.width()) * full.height() <= 1 << 20) {
        check(ReadPicture(picturePath, region, kMatte) == picture);
        const QImage qt = koyomira::test::QtReferenceReading(picturePath, region, kMatte);
        check(qt.isNull() || qt == picture);
    }
    return 0;
}
