// The months of an arrangement written by the pool of writers come out as
// the same files as each month encoded on its own, one after another,
// whatever the number of writers; and those are today's files: BMP and
// JPEG byte for byte as Qt's writers make them, PNG pixel for pixel.

#include "canvas/arrangement.h"
#include "canvas/redraw.h"
#include "files/folder_lock.h"
#include "raster/image_canvas.h"
#include "render/month_pictures.h"
#include "render/staged_pictures.h"
#include "settings/settings_file.h"
#include "support/qt_printers.h"
#include "support/test_files.h"
#include "support/test_pictures.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stop_token>
#include <thread>
#include <vector>

using namespace koyomira;
namespace t = koyomira::test;

namespace {

QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// A photo-like picture: smooth bands with noise on them.
QImage photo(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = int(random.bounded(24));
            row[x] = qRgb((x / 3 + grain) & 0xff, (y / 5 + grain) & 0xff, ((x + y) / 7 + grain) & 0xff);
        }
    }
    return image;
}

struct Arrangement {
    const char *name;
    SettingsRec rec;
    std::vector<int> months;
};

SettingsRec sized(const char16_t *year, int width, int height)
{
    SettingsRec rec;
    rec.Texts[YearText] = s(year);
    rec.Texts[HeightText] = QString::number(height);
    rec.Texts[WidthText] = QString::number(width);
    return rec;
}

const std::vector<int> kWholeYear{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// The six arrangements: over a photo, scaled 4 times ("koyomira:scale=4"
// in string 3), with holidays, without a photo, a phone's 1080 x 2400, and
// the elements at the top and the bottom over a photo smaller than the
// canvas.
std::vector<Arrangement> arrangements(const QDir &folder)
{
    t::writeImage(photo(400, 500, 1), folder.filePath(s(u"photo.jpg")), "jpg");
    t::writeImage(photo(1200, 2600, 2), folder.filePath(s(u"phone.jpg")), "jpg");
    t::writeImage(photo(250, 300, 3), folder.filePath(s(u"small.jpg")), "jpg");
    std::vector<Arrangement> all;

    Arrangement withPhoto{"photo", sized(u"1999", 160, 240), kWholeYear};
    withPhoto.rec.Layers[DatesLayer] = {900, 150, 0, 1}; // beyond the canvas: pulled back inside
    withPhoto.rec.Layers[MonthLayer] = {5, 3, 0, 0};
    withPhoto.rec.Layers[YearLayer] = {30, 100, 0, 1};
    SetBackgroundPath(withPhoto.rec, folder.filePath(s(u"photo.jpg")));
    all.push_back(withPhoto);

    Arrangement scaled{"scaled", sized(u"2026", 420, 640), kWholeYear};
    scaled.rec.Layers[DatesLayer] = {40, 300, 0, 1};
    scaled.rec.Layers[MonthLayer] = {60, 200, 0, 0};
    scaled.rec.Layers[YearLayer] = {50, 120, 0, 1};
    SetBackgroundPath(scaled.rec, folder.filePath(s(u"photo.jpg")));
    SetOptions(scaled.rec, {.scale = 4});
    all.push_back(scaled);

    Arrangement holidays{"holidays", sized(u"2027", 200, 300), kWholeYear};
    holidays.rec.Layers[DatesLayer] = {20, 200, 0, 1};
    holidays.rec.Layers[MonthLayer] = {30, 170, 0, 0};
    holidays.rec.Layers[YearLayer] = {20, 150, 0, 1};
    SetBackgroundPath(holidays.rec, folder.filePath(s(u"photo.jpg")));
    SetOptions(holidays.rec, {.holidays = true});
    all.push_back(holidays);

    all.push_back({"no photo", sized(u"2002", 90, 130), kWholeYear});

    Arrangement phone{"1080 x 2400", sized(u"2027", 1080, 2400), {1, 6, 12}};
    phone.rec.Layers[DatesLayer] = {500, 1800, 0, 1};
    phone.rec.Layers[MonthLayer] = {530, 1776, 0, 0};
    phone.rec.Layers[YearLayer] = {518, 1760, 0, 1};
    SetBackgroundPath(phone.rec, folder.filePath(s(u"phone.jpg")));
    all.push_back(phone);

    Arrangement apart{"top and bottom", sized(u"2024", 300, 500), kWholeYear};
    apart.rec.Layers[DatesLayer] = {10, 440, 0, 1};
    apart.rec.Layers[MonthLayer] = {200, 2, 0, 0};
    apart.rec.Layers[YearLayer] = {20, 1, 0, 1};
    SetBackgroundPath(apart.rec, folder.filePath(s(u"small.jpg")));
    all.push_back(apart);
    return all;
}

MonthPictures runOf(const Arrangement &arrangement, const QDir &into, PictureFormat format, int writers)
{
    MonthPictures run;
    ApplySettingsToState(arrangement.rec, run.state);
    run.inputs = RedrawInputsOf(arrangement.rec, 0);
    run.format = format;
    run.writers = writers;
    const QString suffix = format == PictureFormat::Bmp ? s(u"bmp")
        : format == PictureFormat::Png                  ? s(u"png")
                                                        : s(u"jpg");
    for (int month : arrangement.months)
        run.files.emplace_back(month, into.filePath(QStringLiteral("wall-%1.%2").arg(month).arg(suffix)));
    return run;
}

// Each month drawn on a canvas of its own, as the window draws it after
// loading the file, with every element held inside.
std::vector<QImage> drawnMonths(const Arrangement &arrangement)
{
    std::vector<QImage> months;
    for (int month : arrangement.months) {
        CalendarState state;
        ApplySettingsToState(arrangement.rec, state);
        ImageCanvas canvas;
        canvas.setWindowColor(Qt::white);
        state.RefreshLayerControls = [&] { HoldLayersInPicture(state.Layers, canvas, state.Options); };
        Redraw(canvas, state, RedrawInputsOf(arrangement.rec, month - 1));
        months.push_back(canvas.image());
    }
    return months;
}

template <typename Write> QByteArray inMemory(Write write)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(write(buffer));
    return bytes;
}

// Today's file for a picture: Qt's BMP and JPEG writers; for PNG, whose
// bytes were never promised, none.
QByteArray todaysBytes(const QImage &picture, PictureFormat format)
{
    if (format == PictureFormat::Png)
        return {};
    return inMemory([&](QIODevice &device) {
        QImageWriter writer(&device, format == PictureFormat::Bmp ? "bmp" : "jpeg");
        if (format == PictureFormat::Jpeg)
            writer.setQuality(kJpegQuality);
        return writer.write(picture);
    });
}

class MonthPicturesOfArrangement : public ::testing::TestWithParam<int> { };

TEST_P(MonthPicturesOfArrangement, sameFilesAsEachMonthEncodedAloneInEveryFormatWithAnyWriterCount)
{
    QTemporaryDir dir;
    const Arrangement arrangement = arrangements(QDir(dir.path()))[size_t(GetParam())];
    const std::vector<QImage> months = drawnMonths(arrangement);
    for (const PictureFormat format : {PictureFormat::Bmp, PictureFormat::Png, PictureFormat::Jpeg}) {
        SCOPED_TRACE(int(format));
        std::vector<QByteArray> alone;
        for (const QImage &picture : months) {
            alone.push_back(
                inMemory([&](QIODevice &device) { return EncodePicture(device, picture, format); }));
            if (format == PictureFormat::Png)
                EXPECT_EQ(QImage::fromData(alone.back()).convertToFormat(QImage::Format_RGB32), picture);
            else
                EXPECT_EQ(alone.back(), todaysBytes(picture, format));
        }
        for (const int writers : {1, 3, StagedPictures::kMaxWriters}) {
            SCOPED_TRACE(std::to_string(writers) + " writers");
            QTemporaryDir out;
            MonthPictures run = runOf(arrangement, QDir(out.path()), format, writers);
            QString error;
            ASSERT_EQ(WriteMonthPictures(run, {}, &error), MonthPicturesResult::Written)
                << error.toStdString();
            for (size_t i = 0; i < run.files.size(); ++i)
                EXPECT_EQ(t::readBytes(run.files[i].second), alone[i]) << "month " << run.files[i].first;
            EXPECT_EQ(t::listing(out.path()).size(), qsizetype(run.files.size())) << "no temporaries";
        }
    }
}

std::string arrangementName(const ::testing::TestParamInfo<int> &param)
{
    static const char *const kNames[]
        = {"photo", "scaled", "holidays", "noPhoto", "phone1080x2400", "topAndBottom"};
    return kNames[param.param];
}

INSTANTIATE_TEST_SUITE_P(
    SixArrangements, MonthPicturesOfArrangement, ::testing::Range(0, 6), arrangementName);

TEST(WriteMonthPictures, monthsKeepOnlyTheCalendarsRowsOfTheirOwn)
{
    QTemporaryDir dir;
    const std::vector<Arrangement> all = arrangements(QDir(dir.path()));
    const Arrangement &phone = all[4];
    const std::vector<QImage> months = drawnMonths(phone);
    const qint64 whole = months[0].sizeInBytes();
    for (size_t i = 1; i < months.size(); ++i) {
        const PictureRows rows = PictureRows::sharing(months[0], months[i]);
        EXPECT_GT(rows.ownBytes(), 0);
        EXPECT_LT(rows.ownBytes(), whole / 10) << "month " << phone.months[i];
    }
}

// Pictures that differ in every row from the first keep them all; with many
// writers they wait for room and come out right.
TEST(StagedPictures, picturesDifferingEverywhereAreWrittenWithinTheirRoom)
{
    QTemporaryDir dir;
    StagedPictures staged(PictureFormat::Png, StagedPictures::kMaxWriters);
    std::vector<QImage> pictures;
    for (int i = 0; i < 8; ++i) {
        pictures.push_back(photo(200, 150, quint32(10 + i)));
        QString error;
        ASSERT_TRUE(staged.add(dir.filePath(QStringLiteral("p%1.png").arg(i)), pictures.back(), &error))
            << error.toStdString();
    }
    QString error;
    ASSERT_TRUE(staged.commit(&error)) << error.toStdString();
    for (int i = 0; i < 8; ++i) {
        const QImage back(dir.filePath(QStringLiteral("p%1.png").arg(i)));
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), pictures[size_t(i)]) << i;
    }
}

class MonthPicturesFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        arrangement = {"no photo", sized(u"2002", 90, 130), kWholeYear};
        for (int month = 1; month <= 12; ++month)
            t::writeBytes(dir.filePath(QStringLiteral("wall-%1.bmp").arg(month)), "old");
        before = t::listing(dir.path());
    }

    void expectFolderAsBefore()
    {
        EXPECT_EQ(t::listing(dir.path()), before) << "nothing new, no temporaries";
        for (int month = 1; month <= 12; ++month) {
            const QString file = dir.filePath(QStringLiteral("wall-%1.bmp").arg(month));
            if (QFileInfo(file).isFile()) {
                EXPECT_EQ(t::readBytes(file), QByteArray("old")) << month;
            }
        }
    }

    QTemporaryDir dir;
    Arrangement arrangement;
    QStringList before;
};

TEST_F(MonthPicturesFailure, theFirstMonthThatFailsIsReportedWhicheverWriterFinishesFirst)
{
    // Month 9's writer fails at once, month 4's only after the months
    // before it are drawn; the message is month 4's all the same.
    for (const int month : {4, 9}) {
        const QString file = dir.filePath(QStringLiteral("wall-%1.bmp").arg(month));
        QFile::remove(file);
        QDir(dir.path()).mkdir(QFileInfo(file).fileName());
    }
    before = t::listing(dir.path());
    for (int attempt = 0; attempt < 3; ++attempt) {
        MonthPictures run
            = runOf(arrangement, QDir(dir.path()), PictureFormat::Bmp, StagedPictures::kMaxWriters);
        QString error;
        ASSERT_EQ(WriteMonthPictures(run, {}, &error), MonthPicturesResult::Failed);
        EXPECT_EQ(
            error, QStringLiteral("cannot write '%1': is a folder").arg(dir.filePath(s(u"wall-4.bmp"))));
        expectFolderAsBefore();
    }
}

// While another holds the folder (another process's year, or its
// "年間保存"), a year waits, says so once, and takes it when let go; a stop
// ends the wait with nothing changed.
TEST_F(MonthPicturesFailure, yearWaitsForTheFoldersLockAndAStopEndsTheWait)
{
    for (const bool stopWaiting : {true, false}) {
        SCOPED_TRACE(stopWaiting ? "stopped while waiting" : "let in");
        FolderLocks other({dir.filePath(s(u"wall-1.bmp"))});
        ASSERT_TRUE(other.tryLock());
        MonthPictures run = runOf(arrangement, QDir(dir.path()), PictureFormat::Bmp, 2);
        std::stop_source stop;
        std::promise<QString> waiting;
        MonthPicturesHooks hooks;
        hooks.stop = stop.get_token();
        hooks.waiting = [&](const QString &folder) { waiting.set_value(folder); };
        MonthPicturesResult result = MonthPicturesResult::Failed;
        std::thread year([&] { result = WriteMonthPictures(run, hooks); });
        EXPECT_EQ(waiting.get_future().get(), dir.path());
        expectFolderAsBefore();
        if (stopWaiting)
            stop.request_stop();
        else
            other.unlock();
        year.join();
        if (stopWaiting) {
            EXPECT_EQ(result, MonthPicturesResult::Cancelled);
            expectFolderAsBefore();
        } else {
            EXPECT_EQ(result, MonthPicturesResult::Written);
            EXPECT_NE(t::readBytes(dir.filePath(s(u"wall-1.bmp"))), QByteArray("old"));
        }
    }
}

TEST_F(MonthPicturesFailure, cancelledRunLeavesTheFolderAsItWas)
{
    for (const PictureFormat format : {PictureFormat::Bmp, PictureFormat::Png}) {
        MonthPictures run = runOf(arrangement, QDir(dir.path()), format, StagedPictures::kMaxWriters);
        MonthPicturesHooks hooks;
        hooks.progress = [](int done) { return done < 5; };
        EXPECT_EQ(WriteMonthPictures(run, hooks), MonthPicturesResult::Cancelled);
        expectFolderAsBefore();
    }
}

// A stop requested at any point of the run, from the caller or a writer (a month
// drawn, a file written, all written and none yet in place) ends it as
// cancelled, with nothing left behind; a stop never requested changes
// nothing.
TEST_F(MonthPicturesFailure, stopAtAnyStepLeavesTheFolderAsItWas)
{
    for (const PictureFormat format : {PictureFormat::Bmp, PictureFormat::Png}) {
        for (const int at : {1, 12, 13, 24}) {
            MonthPictures run = runOf(arrangement, QDir(dir.path()), format, StagedPictures::kMaxWriters);
            std::stop_source stop;
            std::atomic<int> steps = 0; // the writers' steps come from several threads
            auto step = [&] {
                if (++steps == at)
                    stop.request_stop();
            };
            MonthPicturesHooks hooks;
            hooks.stop = stop.get_token();
            hooks.progress = [&](int) {
                step();
                return true;
            };
            hooks.written = [&](int) { step(); };
            EXPECT_EQ(WriteMonthPictures(run, hooks), MonthPicturesResult::Cancelled) << at;
            expectFolderAsBefore();
        }
    }
}

} // namespace
