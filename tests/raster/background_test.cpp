// The canvas's background: a picture that failed is remembered as one that
// loaded is, and the window's headroom spares a read.

#include "picture_fixtures.h"
#include "qt_reference_reading.h"
#include "raster/image_canvas.h"
#include "support/test_files.h"
#include "support/test_pictures.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using namespace koyomira;
using namespace koyomira::test;

namespace {

class BackgroundTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

TEST_F(BackgroundTest, aFailedPictureIsNotReadAgainUntilItsFileChanges)
{
    // Two BMPs of the same length: one whose header claims a row more than
    // it holds, one valid.
    const QByteArray valid = encodeBmp(40, 30, {});
    QByteArray claimsMore = valid;
    claimsMore[22] = char(31);
    const QString file = path(u"bg.bmp"_qs);
    writeBytes(file, claimsMore);
    const QDateTime when = QFileInfo(file).lastModified();

    ImageCanvas canvas;
    canvas.setSize(40, 30);
    EXPECT_THROW(canvas.setBackground(file), CanvasError);
    EXPECT_NE(canvas.backgroundError().indexOf(u"cut short"), -1) << canvas.backgroundError().toStdString();

    // The same path, length and time: the remembered failure, without
    // reading the file, which is now a good picture.
    writeBytes(file, valid);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    EXPECT_THROW(canvas.setBackground(file), CanvasError);
    EXPECT_NE(canvas.backgroundError().indexOf(u"cut short"), -1);
    canvas.setSize(40, 31); // a larger canvas would fail as well
    EXPECT_THROW(canvas.setBackground(file), CanvasError);

    // A smaller canvas might have read well: it is tried.
    canvas.setSize(20, 10);
    EXPECT_NO_THROW(canvas.setBackground(file));
    EXPECT_TRUE(canvas.backgroundError().isEmpty());
    EXPECT_EQ(canvas.backgroundPath(), file);

    // A new modification time: read again.
    writeBytes(file, claimsMore);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when.addSecs(10), QFileDevice::FileModificationTime));
    }
    canvas.setSize(40, 30);
    EXPECT_THROW(canvas.setBackground(file), CanvasError);
    writeBytes(file, valid);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when.addSecs(20), QFileDevice::FileModificationTime));
    }
    EXPECT_NO_THROW(canvas.setBackground(file));
    EXPECT_EQ(canvas.image(), QtReferenceReading(file, {40, 30}));

    canvas.setBackground(QString());
    EXPECT_TRUE(canvas.backgroundError().isEmpty());
    EXPECT_THROW(canvas.setBackground(path(u"missing.bmp"_qs)), CanvasError);
    EXPECT_FALSE(canvas.backgroundError().isEmpty());
}

// The window decodes beyond the canvas so that growing it a little reuses
// the picture instead of reading it again; a canvas whose headroom would be
// large decodes only what it shows.
TEST_F(BackgroundTest, headroomSparesAReadWhereItStaysSmall)
{
    // Two photos of the file's size in turn, the shorter padded after its
    // end, under the same modification time: what shows tells whether the
    // file was read again.
    auto twoPhotos = [](QSize size) {
        QByteArray a = encodeJpeg(photoPattern(size.width(), size.height(), 1));
        QByteArray b = encodeJpeg(photoPattern(size.width(), size.height(), 2));
        const qsizetype length = std::max(a.size(), b.size());
        a.append(QByteArray(length - a.size(), '\0'));
        b.append(QByteArray(length - b.size(), '\0'));
        return std::pair{a, b};
    };
    auto replaceKeepingTime = [](const QString &file, const QByteArray &bytes) {
        const QDateTime when = QFileInfo(file).lastModified();
        writeBytes(file, bytes);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    };

    const QString file = path(u"bg.jpg"_qs);
    const auto [first, second] = twoPhotos({1200, 800});
    writeBytes(file, first);
    ImageCanvas canvas;
    canvas.setDecodeHeadroom(true);
    canvas.setSize(600, 400);
    canvas.setBackground(file);
    const QImage expected = QtReferenceReading(file, {700, 430});
    replaceKeepingTime(file, second);
    canvas.setSize(700, 430);
    canvas.setBackground(file);
    EXPECT_EQ(canvas.image(), expected) << "the picture decoded with headroom is reused";

    // 4100 x 4000 with headroom would be 4224 x 4096, over 64 MiB.
    const QString big = path(u"big.jpg"_qs);
    const auto [large1, large2] = twoPhotos({4120, 4010});
    writeBytes(big, large1);
    ImageCanvas large;
    large.setDecodeHeadroom(true);
    large.setSize(4100, 4000);
    large.setBackground(big);
    replaceKeepingTime(big, large2);
    large.setSize(4101, 4000);
    large.setBackground(big);
    EXPECT_EQ(large.image(), QtReferenceReading(big, {4101, 4000})) << "read again, for it had no headroom";
}

} // namespace
