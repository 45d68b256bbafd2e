// Any bytes as a picture of one kind (PNG, WebP or HEIF, as the target is
// built: the kind's signature is written over the first bytes, so that
// every input reaches its reader), read for a region and a reduced size
// given by the first six bytes: reading never crashes and stays within its
// memory bound (the run's limits fail it otherwise), the picture has the
// size its info says, the header alone gives the same size, a second read
// gives the same pixels, and at full resolution a small picture has the
// pixels Qt's own reader gives, where Qt reads the kind.
#include "pictures/read/picture_reader.h"
#include "qt_reference_reading.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

using namespace koyomira;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

int pictureFile = -1;
QString picturePath;

const QColor kMatte(12, 200, 77);

// The kind's signature, and where it lies.
struct Signature {
    const char *bytes;
    int at;
    int size;
};

#if defined(KOYOMIRA_FUZZ_PNG)
constexpr Signature kSignatures[] = {{"\x89PNG\r\n\x1a\n", 0, 8}};
#elif defined(KOYOMIRA_FUZZ_WEBP)
constexpr Signature kSignatures[] = {{"RIFF", 0, 4}, {"WEBP", 8, 4}};
#elif defined(KOYOMIRA_FUZZ_HEIF)
constexpr Signature kSignatures[] = {{"ftyp", 4, 4}};
#else
#error "format_fuzzer is built for one kind of picture"
#endif

constexpr std::size_t kParameterBytes = 6;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    pictureFile = memfd_create("picture", 0);
    check(pictureFile >= 0);
    picturePath = QStringLiteral("/proc/self/fd/%1").arg(pictureFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < kParameterBytes + 12)
        return 0;
    // The region (empty when its width or height is 0: the whole picture)
    // and the size it may be reduced to (0: full resolution).
    PictureRequest request;
    request.region = QRect(data[0], data[1], data[2], data[3]);
    request.atLeast = QSize(data[4], data[5]);
    QByteArray picture(
        reinterpret_cast<const char *>(data + kParameterBytes), qsizetype(size - kParameterBytes));
    for (const Signature &s : kSignatures)
        std::memcpy(picture.data() + s.at, s.bytes, std::size_t(s.size));
    check(ftruncate(pictureFile, 0) == 0);
    check(
        pwrite(pictureFile, picture.constData(), std::size_t(picture.size()), 0) == ssize_t(picture.size()));

    // A picture of more than a megapixel is read for a part of it, reduced:
    // whole, the pixels handed back could take more than the run's limit,
    // as a file claiming 30000 x 30000 pixels may ask for.
    PictureInfo info;
    QImage got;
    try {
        const QSize claimed = ProbePicture(picturePath).size;
        if (qint64(claimed.width()) * claimed.height() > 1 << 20) {
            if (request.region.isEmpty())
                request.region = QRect(0, 0, 256, 256);
            request.region.setSize(request.region.size().boundedTo({256, 256}));
        }
        got = ReadPicture(picturePath, request, kMatte, &info);
        check(claimed == info.size);
    } catch (const PictureError &) {
        return 0;
    }
    check(got.format() == QImage::Format_RGB32);
    check(got.size() == info.scaledRegion.size());
    check(QRect(QPoint(0, 0), info.scaledSize).contains(info.scaledRegion));
    check(info.scaledSize.width() <= info.size.width() && info.scaledSize.height() <= info.size.height());
    // Pictures that claim more are read once: a few that claim up to the
    // working memory would otherwise take most of the run's time.
    if (qint64(info.size.width()) * info.size.height() <= 1 << 18) {
        check(ReadPicture(picturePath, request, kMatte) == got);
        if (request.atLeast.isEmpty() && request.region.isEmpty()) {
            const QImage qt = koyomira::test::QtReferenceReading(picturePath, info.size, kMatte);
            check(qt.isNull() || qt == got);
        }
    }
    return 0;
}
