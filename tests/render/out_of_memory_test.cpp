// A year whose memory runs out, on a writer thread or on the thread that
// draws, ends as a failure that says "out of memory", with the old pictures
// as they were and nothing left beside them.
//
// This program replaces the global operator new, so that a test can make
// the allocations of one kind of thread fail from a chosen one on; it is a
// program of its own so that no other test runs with it. Only allocations
// of a kilobyte or more fail: the buffers, which are what a tight address
// space refuses first. Qt's own small objects are left alone, since Qt
// does not promise to recover when one of those cannot be made.

#include "render/month_pictures.h"
#include "render/staged_pictures.h"
#include "settings/settings_file.h"
#include "support/test_files.h"
#include "support/test_pictures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// How many more allocations of the armed kind succeed before every later
// one fails; negative while disarmed.
std::atomic<long> writerAllocationsLeft{-1};
std::atomic<long> mainAllocationsLeft{-1};
const std::thread::id mainThread = std::this_thread::get_id();

constexpr std::size_t kFailingSize = 1024;

bool allocationFails(std::size_t size)
{
    if (size < kFailingSize)
        return false;
    std::atomic<long> &left
        = std::this_thread::get_id() == mainThread ? mainAllocationsLeft : writerAllocationsLeft;
    long now = left.load(std::memory_order_relaxed);
    while (now >= 0) {
        if (now == 0)
            return true;
        if (left.compare_exchange_weak(now, now - 1, std::memory_order_relaxed))
            return false;
    }
    return false;
}

void disarm()
{
    writerAllocationsLeft = -1;
    mainAllocationsLeft = -1;
}

} // namespace

void *operator new(std::size_t size)
{
    if (allocationFails(size))
        throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void *operator new[](std::size_t size)
{
    return ::operator new(size);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

// A QPainter whose paint engine cannot be made keeps what it had made so
// far: Qt's own, small, and only when memory ran out. LeakSanitizer is told.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:QPainter::QPainter\nleak:QImage::paintEngine\n";
}

using namespace koyomira;
namespace t = koyomira::test;

namespace {

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        t::writeImage(t::quadrants(500, 600, qRgb(200, 10, 10), qRgb(10, 200, 10), qRgb(10, 10, 200),
                          qRgb(250, 250, 0)),
            dir.filePath(QStringLiteral("photo.jpg")), "jpg");
        rec.Texts[YearText] = QStringLiteral("2027");
        rec.Texts[HeightText] = QStringLiteral("300");
        rec.Texts[WidthText] = QStringLiteral("400");
        rec.Layers[DatesLayer] = {20, 200, 0, 1};
        SetBackgroundPath(rec, dir.filePath(QStringLiteral("photo.jpg")));
    }

    void TearDown() override { disarm(); }

    MonthPictures run(PictureFormat format)
    {
        MonthPictures r;
        ApplySettingsToState(rec, r.state);
        r.inputs = RedrawInputsOf(rec, 0);
        r.format = format;
        r.writers = StagedPictures::kMaxWriters;
        const QString suffix = QString::fromLatin1(format == PictureFormat::Bmp ? "bmp"
                : format == PictureFormat::Png                                  ? "png"
                                                                                : "jpg");
        for (int month = 1; month <= 12; ++month)
            r.files.emplace_back(month, dir.filePath(QStringLiteral("wall-%1.%2").arg(month).arg(suffix)));
        return r;
    }

    // Old pictures for every month; the listing of the folder with them.
    QStringList oldYear(const MonthPictures &r)
    {
        for (const auto &[month, file] : r.files)
            t::writeBytes(file, "old " + QByteArray::number(month));
        return t::listing(dir.path());
    }

    void expectOldYear(const MonthPictures &r, const QStringList &before)
    {
        EXPECT_EQ(t::listing(dir.path()), before) << "nothing new, no temporaries";
        for (const auto &[month, file] : r.files)
            EXPECT_EQ(t::readBytes(file), "old " + QByteArray::number(month)) << month;
    }

    QTemporaryDir dir;
    SettingsRec rec;
};

// The writers' allocations fail from the first, or from a later one on:
// the year fails as a whole. (The BMP writer's buffers are Qt's, which this
// cannot make fail; koyomira-render's own tests run it short of memory.)
TEST_F(OutOfMemory, onAWriterThreadTheYearFailsAndTheOldOneStays)
{
    for (const PictureFormat format : {PictureFormat::Png, PictureFormat::Jpeg}) {
        for (const long succeeding : {0L, 3L, 20L}) {
            SCOPED_TRACE(std::to_string(int(format)) + ", failing after " + std::to_string(succeeding));
            MonthPictures r = run(format);
            const QStringList before = oldYear(r);
            QString error;
            writerAllocationsLeft = succeeding;
            const MonthPicturesResult result = WriteMonthPictures(r, {}, &error);
            disarm();
            EXPECT_EQ(result, MonthPicturesResult::Failed);
            EXPECT_EQ(error, QStringLiteral("out of memory"));
            expectOldYear(r, before);
        }
    }
}

// The drawing thread runs out after some months were handed to the
// writers, while they are writing them.
TEST_F(OutOfMemory, onTheDrawingThreadTheYearFailsAndTheOldOneStays)
{
    for (const PictureFormat format : {PictureFormat::Bmp, PictureFormat::Png}) {
        for (const int afterMonths : {1, 5, 11}) {
            SCOPED_TRACE(std::to_string(int(format)) + ", after month " + std::to_string(afterMonths));
            MonthPictures r = run(format);
            const QStringList before = oldYear(r);
            QString error;
            MonthPicturesHooks hooks;
            hooks.progress = [afterMonths](int done) {
                if (done == afterMonths)
                    mainAllocationsLeft = 0;
                return true;
            };
            const MonthPicturesResult result = WriteMonthPictures(r, hooks, &error);
            disarm();
            EXPECT_EQ(result, MonthPicturesResult::Failed);
            EXPECT_EQ(error, QStringLiteral("out of memory"));
            expectOldYear(r, before);
        }
    }
}

} // namespace
