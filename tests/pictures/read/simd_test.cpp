// The same bytes on every machine: JPEG and WebP pictures read at several
// scales give the same pixels with the decoders' SIMD code as without it
// (libjpeg-turbo told so by JSIMD_FORCENONE, libwebp by a CPU that says it
// has no extensions), in a child process of this test program, where each
// library looks at the processor afresh.

#include "picture_fixtures.h"
#include "pictures/read/picture_reader.h"
#include "support/test_pictures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace koyomira;
using namespace koyomira::test;

// libwebp's processor check, which its decoders ask before they pick their
// SIMD code.
extern "C" {
typedef int (*VP8CPUInfo)(int feature);
extern VP8CPUInfo VP8GetCPUInfo;
}

namespace {

constexpr const char *kChildOutput = "KOYOMIRA_READINGS_WITHOUT_SIMD";
constexpr const char *kChildPictures = "KOYOMIRA_PICTURES_WITHOUT_SIMD";

void writePictures(const QDir &dir)
{
    const QImage photo = photoPattern(509, 387, 5);
    QImage translucent = photo.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(x, y, (translucent.pixel(x, y) & 0xffffff) | QRgb((x + 2 * y) & 0xff) << 24);
    writeBytes(dir.filePath(u"420.jpg"_qs), encodeJpeg(photo));
    writeBytes(dir.filePath(u"444-progressive.jpg"_qs),
        encodeJpeg(photo, {.hSampling = 1, .vSampling = 1, .progressive = true}));
    writeBytes(dir.filePath(u"422.jpg"_qs), encodeJpeg(photo, {.hSampling = 2, .vSampling = 1}));
    writeBytes(dir.filePath(u"lossy.webp"_qs), encodeWebp(photo));
    writeBytes(dir.filePath(u"lossless.webp"_qs), encodeWebp(photo, {.lossless = true}));
    writeBytes(dir.filePath(u"alpha.webp"_qs), encodeWebp(translucent, {.alpha = true}));
}

// Every picture read whole at several sizes and in part: a line of its
// pixels' hash for each.
QByteArray readings(const QDir &dir)
{
    QByteArray out;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        for (const QSize atLeast :
            {QSize(64, 49), QSize(191, 146), QSize(255, 194), QSize(446, 339), QSize()})
            for (const QRect region : {QRect(), QRect(101, 57, 250, 201)}) {
                const QImage picture = ReadPicture(dir.filePath(name), {region, atLeast}, Qt::white);
                out += name.toUtf8() + ' ' + QByteArray::number(picture.width()) + 'x'
                    + QByteArray::number(picture.height()) + ' '
                    + QCryptographicHash::hash(
                        QByteArrayView(picture.constBits(), picture.sizeInBytes()), QCryptographicHash::Sha1)
                          .toHex()
                    + '\n';
            }
    return out;
}

TEST(SameBytesWithoutSimd, jpegAndWebpReadAsWithTheirSimdCode)
{
    if (qEnvironmentVariableIsSet(kChildOutput)) { // the child: no SIMD
        VP8GetCPUInfo = [](int) { return 0; };
        QFile out(qEnvironmentVariable(kChildOutput));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(readings(QDir(qEnvironmentVariable(kChildPictures))));
        return;
    }
    QTemporaryDir dir;
    const QString pictures = dir.filePath(u"pictures"_qs);
    ASSERT_TRUE(QDir().mkpath(pictures));
    writePictures(QDir(pictures));
    const QByteArray withSimd = readings(QDir(pictures));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"JSIMD_FORCENONE"_qs, u"1"_qs);
    const QString output = dir.filePath(u"readings.txt"_qs);
    environment.insert(QString::fromLatin1(kChildOutput), output);
    environment.insert(QString::fromLatin1(kChildPictures), pictures);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        {u"--gtest_filter=SameBytesWithoutSimd.jpegAndWebpReadAsWithTheirSimdCode"_qs});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0);
    QFile readingsFile(output);
    ASSERT_TRUE(readingsFile.open(QIODevice::ReadOnly));
    const QByteArray withoutSimd = readingsFile.readAll();
    EXPECT_EQ(withoutSimd.count('\n'), 60);
    EXPECT_EQ(withoutSimd.toStdString(), withSimd.toStdString());
}

} // namespace
