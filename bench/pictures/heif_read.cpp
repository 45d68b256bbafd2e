// HEIC photos as phones write them (a grid of 512 x 512 HEVC tiles, turned
// a quarter for a portrait photo), 12 and 24 megapixels, and single
// pictures of both sizes, as libheif's encoder writes them: read whole by
// the program's reader, at full resolution and for a 1080 x 2400 screen
// filled, against libheif decoding the whole picture to RGB (which the
// reader did before, holding its planes several times over). Each read
// runs in a fresh process of its own: the median time of five and the
// rise of the peak memory over the process's start.
//
//   heif_read

#include "photo.h"
#include "picture_fixtures.h"
#include "pictures/read/picture_reader.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include <libheif/heif.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace koyomira;

namespace {

// A photo cut into tiles, each its own coded picture.
QByteArray gridPhoto(int columns, int rows, QSize size, int quarters)
{
    const QImage photo = bench::naturalPhoto(columns * 512, rows * 512);
    std::vector<QImage> tiles;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            tiles.push_back(photo.copy(c * 512, r * 512, 512, 512));
    return test::encodeHeifGrid(
        tiles, {.columns = columns, .rows = rows, .size = size, .quarters = quarters});
}

// The process's peak resident memory so far (its memory's high-water mark,
// which starts afresh at exec).
long peakKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

// The time (ms) and rise of peak memory (MiB) of one read, in a fresh
// process of this program (a forked one would count the parent's pages).
struct Run {
    double ms = 0;
    double mib = 0;
};

Run inChild(const QString &file, const char *way, QSize fill)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        const QByteArray path = QFile::encodeName(file);
        const QByteArray size = QByteArray::number(fill.width()) + "x" + QByteArray::number(fill.height());
        execl("/proc/self/exe", "heif_read", "--one", path.constData(), way, size.constData(), nullptr);
        _exit(127);
    }
    close(pipeEnds[1]);
    char text[128] = {};
    (void)!read(pipeEnds[0], text, sizeof text - 1);
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    Run run;
    std::sscanf(text, "%lf %lf", &run.ms, &run.mib);
    return run;
}

void libheifWhole(const QString &file)
{
    heif_context *context = heif_context_alloc();
    heif_context_read_from_file(context, QFile::encodeName(file).constData(), nullptr);
    heif_image_handle *handle = nullptr;
    heif_context_get_primary_image_handle(context, &handle);
    heif_image *image = nullptr;
    const heif_error error
        = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    if (error.code)
        std::fprintf(stderr, "libheif: %s\n", error.message);
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 5 && std::string_view(argv[1]) == "--one") {
        const QString file = QFile::decodeName(argv[2]);
        const std::string_view way = argv[3];
        int w = 0, h = 0;
        std::sscanf(argv[4], "%dx%d", &w, &h);
        const long before = peakKib();
        const auto start = std::chrono::steady_clock::now();
        if (way == "libheif")
            libheifWhole(file);
        else
            ReadPicture(file, {{}, way == "fill" ? QSize(w, h) : QSize()}, Qt::white);
        const double ms
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%f %f\n", ms, double(peakKib() - before) / 1024);
        return 0;
    }
    QTemporaryDir dir;
    struct Photo {
        const char *name;
        QByteArray bytes;
        QSize fill; // what a 1080 x 2400 screen filled needs of it
    };
    std::fprintf(stderr, "making the photos...\n");
    const Photo photos[] = {
        {"12 MP grid, portrait", gridPhoto(8, 6, {4032, 3024}, 3), {1800, 2400}},
        {"24 MP grid, portrait", gridPhoto(12, 8, {6000, 4000}, 3), {1600, 2400}},
        {"12 MP single picture", test::encodeHeif(bench::naturalPhoto(4032, 3024), {.orientation = 6}),
            {1800, 2400}},
        {"24 MP single picture", test::encodeHeif(bench::naturalPhoto(6000, 4000), {.orientation = 6}),
            {1600, 2400}},
    };
    std::printf("%-22s %-26s %9s %9s\n", "photo", "read", "ms", "MiB");
    for (const Photo &p : photos) {
        const QString file = dir.filePath(QString::fromLatin1(p.name) + u".heic");
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(p.bytes);
        out.close();
        struct Way {
            const char *name;
            const char *way;
        };
        const Way ways[] = {
            {"libheif, whole to RGB", "libheif"},
            {"reader, full resolution", "full"},
            {"reader, for a filled screen", "fill"},
        };
        for (const Way &w : ways) {
            std::vector<Run> runs;
            for (int i = 0; i < 5; ++i)
                runs.push_back(inChild(file, w.way, p.fill));
            std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.ms < b.ms; });
            double mib = 0;
            for (const Run &r : runs)
                mib = std::max(mib, r.mib);
            std::printf("%-22s %-26s %9.0f %9.1f\n", p.name, w.name, runs[2].ms, mib);
        }
    }
    return 0;
}
