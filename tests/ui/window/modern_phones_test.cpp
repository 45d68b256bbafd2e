// The window for today's phones: the scale and holidays controls and their
// place in the settings file, the whole-picture preview of a large canvas,
// placing the elements by dragging and with the arrow keys, PNG and JPEG
// pictures, and a whole year from the window.
#include "support/test_files.h"
#include "support/window_fixture.h"

#include "canvas/element_ink.h"
#include "pictures/resize/area_scaler.h"
#include "render/month_pictures.h"
#include "settings/settings_file.h"
#include "ui/widgets/canvas_view.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <numeric>

using namespace koyomira;
using namespace koyomira::test;

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A phone-sized photo-like picture, saved as a JPEG.
QString writePhoto(const QString &path, QSize size)
{
    QImage photo(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            photo.setPixel(x, y, qRgb((x * 7 + y) & 0xff, (x ^ y) & 0xff, (y * 3) & 0xff));
    photo.save(path, "JPEG", 90);
    return path;
}

} // namespace

class TestModernPhones : public QObject {
    Q_OBJECT

private slots:
    void scale_redrawsAndRangesFollow();
    void holidays_toggleRedraws();
    void options_areSavedAndLoadedWithTheArrangement();
    void largeCanvas_isShownWholeAndCrispWhenItFits();
    void drag_inFittedView_landsElementWherePointerWent_data();
    void drag_inFittedView_landsElementWherePointerWent();
    void drag_movesFasterThanTheScreenAreDrawnOnceAFrame();
    void press_selectsTheElementOnTop();
    void arrowKeys_onCanvas_moveSelectedElement();
    void savePicture_pngAndJpegFollowTheExtension();
    void saveYear_writesTwelveFilesOrNone();
    void saveYear_asksOnceBeforeReplacing();
    void saveYear_cancelledAtAnyStepLeavesNothing_data();
    void saveYear_cancelledAtAnyStepLeavesNothing();
};

void TestModernPhones::scale_redrawsAndRangesFollow()
{
    WindowFixture f;
    QCOMPARE(f.scale()->count(), 16);
    QCOMPARE(f.scale()->itemText(0), QStringLiteral("×1"));
    QCOMPARE(f.scale()->itemText(15), QStringLiteral("×16"));
    QCOMPARE(f.scale()->currentIndex(), 0);

    f.setBox(1, QStringLiteral("800"));
    f.setBox(2, QStringLiteral("600"));
    f.window->state().Layers[DatesLayer].X = 500;
    f.window->Command1Click(RedrawCommand);
    QCOMPARE(f.hScroll()->maximum(), 600 - 81);
    QCOMPARE(f.window->state().Layers[DatesLayer].X, 500);

    f.scale()->setCurrentIndex(2); // ×3
    QCOMPARE(f.window->state().Options.scale.value(), 3);
    // Scaled up, the ranges are those of the whole ink (element_ink.h).
    const LayerRange range = RangeForLayer(f.window->canvas(), DatesLayer, f.window->state().Options);
    QCOMPARE(f.hScroll()->minimum(), range.minX);
    QCOMPARE(f.hScroll()->maximum(), range.maxX);
    QCOMPARE(f.vScroll()->maximum(), range.maxY);
    QVERIFY(range.maxX < 600 - 3 * 81 + 3 && range.maxY < 800 - 3 * 42);
    const LayerRec &dates = f.window->state().Layers[DatesLayer];
    QVERIFY(dates.X >= range.minX && dates.X <= range.maxX); // held inside
    QCOMPARE(f.picture(), f.expectedPicture());
}

void TestModernPhones::holidays_toggleRedraws()
{
    WindowFixture f;
    f.text1(0)->setText(QStringLiteral("2026"));
    f.window->Command1Click(RedrawCommand);
    const QImage plain = f.picture().copy();
    QVERIFY(f.holidays()->isCheckable());
    f.holidays()->click();
    QVERIFY(f.window->state().Options.holidays);
    QCOMPARE(f.picture(), f.expectedPicture());
    QVERIFY2(f.picture() != plain, "May 2026: the fourth to the sixth turn red");
    f.holidays()->click();
    QCOMPARE(f.picture(), plain);
}

void TestModernPhones::options_areSavedAndLoadedWithTheArrangement()
{
    QTemporaryDir dir;
    const QString file = native(dir.filePath(QStringLiteral("phone.SET")));
    WindowFixture saving;
    saving.scale()->setCurrentIndex(3);
    saving.holidays()->click();
    saving.dialogs.fileAnswers = {file};
    saving.window->Command1Click(SaveSettingsCommand);
    const std::optional<SettingsRec> rec = ReadSettingsFile(file);
    QVERIFY(rec);
    QCOMPARE(rec->Texts[OptionsText], QStringLiteral("koyomira:scale=4;holidays=1"));

    WindowFixture loading;
    loading.dialogs.fileAnswers = {file};
    loading.window->Command1Click(LoadSettingsCommand);
    QCOMPARE(loading.scale()->currentText(), QStringLiteral("×4"));
    QVERIFY(loading.holidays()->isChecked());
    QCOMPARE(loading.window->state().Options, (CalendarOptions{4, true}));
    QCOMPARE(loading.picture(), saving.picture());

    // Back to the defaults, the file is the classic one again.
    loading.scale()->setCurrentIndex(0);
    loading.holidays()->click();
    loading.dialogs.fileAnswers = {file};
    loading.window->Command1Click(SaveSettingsCommand);
    QCOMPARE(ReadSettingsFile(file)->Texts[OptionsText], QString());
}

void TestModernPhones::largeCanvas_isShownWholeAndCrispWhenItFits()
{
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.setBox(1, QStringLiteral("2400"));
    f.setBox(2, QStringLiteral("1080"));
    const QSize shown = f.waku()->size();
    QVERIFY(shown.height() < 2400);
    QVERIFY(WindowFixture::aspectKept(shown, QSize(1080, 2400)));

    // The preview is the picture scaled down smoothly to the screen's own
    // pixels: a pixel of it is the average of what it covers, not one
    // picked from the canvas (AreaScaler), within a level or two of Qt's
    // own smooth scaling.
    const qreal ratio = f.waku()->devicePixelRatioF();
    const QSize device = (QSizeF(shown) * ratio).toSize();
    QImage view(device, QImage::Format_RGB32);
    view.setDevicePixelRatio(ratio);
    f.waku()->render(&view);
    QImage expected(device, QImage::Format_RGB32);
    AreaScaler(f.picture().size(), device).scale(f.picture(), expected, expected.rect());
    expected.setDevicePixelRatio(ratio);
    QCOMPARE(view, expected);
    const QImage qts = f.picture()
                           .scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB32);
    int furthest = 0;
    for (int y = 0; y < device.height(); ++y) {
        for (int x = 0; x < device.width(); ++x) {
            const QRgb a = view.pixel(x, y);
            const QRgb b = qts.pixel(x, y);
            furthest = std::max({furthest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                std::abs(qBlue(a) - qBlue(b))});
        }
    }
    QVERIFY2(furthest <= 2, qPrintable(QString::number(furthest)));

    // A larger window shows it larger; a canvas that fits is shown 1:1 at
    // its design place, whatever happened before.
    f.window->resize(1200, 1000);
    QVERIFY(f.waku()->height() > shown.height());
    f.setBox(1, QStringLiteral("160"));
    f.setBox(2, QStringLiteral("120"));
    QCOMPARE(f.waku()->size(), QSize(120, 160));
    QVERIFY(!f.check3()->isEnabled());
    QCOMPARE(f.control<QScrollArea>(QStringLiteral("WakuArea"))->pos(), QPoint(238, 56));
}

void TestModernPhones::drag_inFittedView_landsElementWherePointerWent_data()
{
    QTest::addColumn<int>("layer");
    QTest::addColumn<QPoint>("from"); // canvas pixels
    QTest::addColumn<QPoint>("by"); // view pixels
    QTest::newRow("the dates grid") << int(DatesLayer) << QPoint(400, 1000) << QPoint(30, 45);
    QTest::newRow("the year label, beyond the edge")
        << int(YearLayer) << QPoint(100, 100) << QPoint(-500, -500);
}

// At 1440 x 3200 the view shows the picture scaled down; a drag by some
// view pixels moves the element by as many canvas pixels as they stand for,
// within the scroll bars' ranges, and the picture follows at every move.
void TestModernPhones::drag_inFittedView_landsElementWherePointerWent()
{
    QFETCH(int, layer);
    QFETCH(QPoint, from);
    QFETCH(QPoint, by);

    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.window->resize(900, 700);
    f.setBox(1, QStringLiteral("3200"));
    f.setBox(2, QStringLiteral("1440"));
    f.scale()->setCurrentIndex(3); // ×4
    f.window->state().Layers[layer] = {from.x(), from.y(), 0, 1};
    f.window->Command1Click(RedrawCommand);

    auto *view = static_cast<CanvasView *>(f.waku());
    QVERIFY(view->isFitted());
    const double scale = view->viewScale();
    // Press in the middle of the element, as a user would.
    const Extent extent = LayerExtent(layer, 4);
    const QPoint press
        = QPointF((from.x() + extent.width / 2.0) * scale, (from.y() + extent.height / 2.0) * scale)
              .toPoint();

    sendMouse(view, QEvent::MouseButtonPress, press, Qt::LeftButton);
    QCOMPARE(f.combo(2)->currentIndex(), layer);
    const QPoint half = press + by / 2;
    sendMouse(view, QEvent::MouseMove, half, Qt::LeftButton);
    const QPoint midway(f.window->state().Layers[layer].X, f.window->state().Layers[layer].Y);
    QCOMPARE(f.picture(), f.expectedPicture()); // the picture follows at every move
    sendMouse(view, QEvent::MouseMove, press + by, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, press + by, Qt::NoButton);

    const LayerRec &rec = f.window->state().Layers[layer];
    const LayerRange range = RangeForLayer(f.window->canvas(), layer, f.window->state().Options);
    const QPoint moved = view->canvasPoint(press + by) - view->canvasPoint(press);
    const QPoint want(std::clamp(from.x() + moved.x(), range.minX, range.maxX),
        std::clamp(from.y() + moved.y(), range.minY, range.maxY));
    QCOMPARE(QPoint(rec.X, rec.Y), want);
    QVERIFY(midway != QPoint(from.x(), from.y()) || by.isNull());
    QCOMPARE(f.hScroll()->value(), rec.X);
    QCOMPARE(f.vScroll()->value(), rec.Y);
    QCOMPARE(f.picture(), f.expectedPicture());

    // Moving with no button held, after the release, moves nothing.
    sendMouse(view, QEvent::MouseMove, press, Qt::NoButton);
    QCOMPARE(QPoint(rec.X, rec.Y), want);
}

// Moves that come faster than the screen shows them are drawn together:
// the first at once, the rest at the next frame, the last position always,
// with the button still held and the view showing it.
void TestModernPhones::drag_movesFasterThanTheScreenAreDrawnOnceAFrame()
{
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.setBox(1, QStringLiteral("2400"));
    f.setBox(2, QStringLiteral("1080"));
    f.window->state().Layers[DatesLayer] = {100, 100, 0, 1};
    f.window->Command1Click(RedrawCommand);
    auto *view = static_cast<CanvasView *>(f.waku());
    const double scale = view->viewScale();
    const QPoint press = QPointF(110 * scale, 110 * scale).toPoint();

    sendMouse(view, QEvent::MouseButtonPress, press, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, press + QPoint(1, 0), Qt::LeftButton);
    QCOMPARE(f.picture(), f.expectedPicture());
    for (int i = 2; i <= 30; ++i)
        sendMouse(view, QEvent::MouseMove, press + QPoint(i, i), Qt::LeftButton);
    const LayerRec &rec = f.window->state().Layers[DatesLayer];
    QCOMPARE(QPoint(rec.X, rec.Y),
        view->canvasPoint(press + QPoint(30, 30)) - view->canvasPoint(press) + QPoint(100, 100));
    QTRY_COMPARE(f.picture(), f.expectedPicture());

    // What the view shows is the canvas scaled down, the part around the
    // element made again and the rest kept.
    const qreal ratio = view->devicePixelRatioF();
    const QSize device = (QSizeF(view->size()) * ratio).toSize();
    QImage shown(device, QImage::Format_RGB32);
    shown.setDevicePixelRatio(ratio);
    view->render(&shown);
    QImage whole(device, QImage::Format_RGB32);
    AreaScaler(f.picture().size(), device).scale(f.picture(), whole, whole.rect());
    whole.setDevicePixelRatio(ratio);
    QCOMPARE(shown, whole);
    sendMouse(view, QEvent::MouseButtonRelease, press + QPoint(30, 30), Qt::NoButton);
}

void TestModernPhones::press_selectsTheElementOnTop()
{
    WindowFixture f;
    f.setBox(1, QStringLiteral("160"));
    f.setBox(2, QStringLiteral("120"));
    f.window->state().Layers[DatesLayer] = {0, 0, 0, 0};
    f.window->state().Layers[MonthLayer] = {10, 10, 0, 0};
    f.window->state().Layers[YearLayer] = {60, 100, 1, 0}; // hidden: not there to press
    f.window->Command1Click(RedrawCommand);
    QWidget *view = f.waku();

    sendMouse(view, QEvent::MouseButtonPress, QPoint(12, 12), Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(12, 12), Qt::NoButton);
    QCOMPARE(f.combo(2)->currentIndex(), int(MonthLayer)); // drawn after the grid, so on top
    QCOMPARE(f.hScroll()->value(), 10);

    sendMouse(view, QEvent::MouseButtonPress, QPoint(70, 30), Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(70, 30), Qt::NoButton);
    QCOMPARE(f.combo(2)->currentIndex(), int(DatesLayer));

    sendMouse(view, QEvent::MouseButtonPress, QPoint(70, 105), Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, QPoint(80, 115), Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(80, 115), Qt::NoButton);
    QCOMPARE(f.combo(2)->currentIndex(), int(DatesLayer)); // a hidden element is not picked
    QCOMPARE(f.window->state().Layers[YearLayer].X, 60);
    QCOMPARE(f.window->state().Layers[DatesLayer].X, 0); // a press beside every element moves none
}

void TestModernPhones::arrowKeys_onCanvas_moveSelectedElement()
{
    WindowFixture f;
    f.setBox(1, QStringLiteral("300"));
    f.setBox(2, QStringLiteral("200"));
    f.combo(2)->setCurrentIndex(YearLayer);
    f.waku()->setFocus();
    QTest::keyClick(f.waku(), Qt::Key_Right);
    QTest::keyClick(f.waku(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(f.window->state().Layers[YearLayer].X, 1);
    QCOMPARE(f.window->state().Layers[YearLayer].Y, 10);
    QCOMPARE(f.vScroll()->value(), 10);
    QCOMPARE(f.picture(), f.expectedPicture());
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(f.waku(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(f.window->state().Layers[YearLayer].X, 200 - 45); // held within the range
    QTest::keyClick(f.waku(), Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(f.waku(), Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(f.window->state().Layers[YearLayer].Y, 0);
    QCOMPARE(f.window->state().Layers[DatesLayer], LayerRec{}); // only the selected element moves
}

void TestModernPhones::savePicture_pngAndJpegFollowTheExtension()
{
    QTemporaryDir dir;
    WindowFixture f;
    f.setBox(1, QStringLiteral("240"));
    f.setBox(2, QStringLiteral("160"));
    const QString png = native(dir.filePath(QStringLiteral("wall.png")));
    const QString jpg = native(dir.filePath(QStringLiteral("wall.JPEG")));
    const QString bmp = native(dir.filePath(QStringLiteral("wall.bmp")));
    f.dialogs.fileAnswers = {png, jpg, bmp};
    for (int i = 0; i < 3; ++i)
        f.window->Command1Click(SavePictureCommand);
    QVERIFY(f.dialogs.messages.empty());
    QCOMPARE(QImageReader(png).format(), QByteArray("png"));
    QCOMPARE(QImage(png).convertToFormat(QImage::Format_RGB32), f.picture());
    QCOMPARE(QImageReader(jpg).format(), QByteArray("jpeg"));
    QCOMPARE(QImage(jpg).size(), QSize(160, 240));
    QCOMPARE(QImageReader(bmp).format(), QByteArray("bmp"));
    // BMP stays the first and default filter.
    QCOMPARE(
        f.dialogs.fileRequests.front().filter.section(u'|', 0, 0), QStringLiteral("Bitmapファイル(*.BMP) "));
}

// The twelve months of the year shown, as koyomira-render draws them; a
// cancel or a failure part-way leaves the folder as it was.
void TestModernPhones::saveYear_writesTwelveFilesOrNone()
{
    QTemporaryDir dir;
    const QString photo = writePhoto(dir.filePath(QStringLiteral("photo.jpg")), QSize(400, 600));
    WindowFixture f;
    f.setBox(1, QStringLiteral("300"));
    f.setBox(2, QStringLiteral("200"));
    f.scale()->setCurrentIndex(1);
    f.window->state().Layers[DatesLayer] = {10, 100, 0, 1};
    f.window->state().BackgroundPath = photo;
    f.window->Command1Click(RedrawCommand);
    const QString year = native(dir.filePath(QStringLiteral("year/wall.png")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("year")));

    // Cancelled at the fifth month: nothing is written.
    f.dialogs.cancelAt = 5;
    f.dialogs.fileAnswers = {year};
    f.window->Command1Click(SaveYearCommand);
    QCOMPARE(listing(dir.filePath(QStringLiteral("year"))), QStringList());
    QVERIFY(f.dialogs.messages.empty());
    QCOMPARE(
        f.dialogs.progressLabels, std::vector<QString>{QStringLiteral("2002年の12か月を保存しています…")});

    // A month that cannot be written: the message, and nothing written.
    QVERIFY(QDir(dir.filePath(QStringLiteral("year"))).mkdir(QStringLiteral("wall-07.png")));
    f.dialogs.cancelAt = -1;
    f.dialogs.answerYes = true;
    f.dialogs.fileAnswers = {year};
    f.window->Command1Click(SaveYearCommand);
    QCOMPARE(f.dialogs.messages.size(), size_t(1));
    QCOMPARE(listing(dir.filePath(QStringLiteral("year"))), QStringList{QStringLiteral("wall-07.png")});
    QVERIFY(QDir(dir.filePath(QStringLiteral("year"))).rmdir(QStringLiteral("wall-07.png")));

    // All twelve, each the picture of its month, and a message that says
    // where they went. The progress shows the months drawn and the files
    // written, and the window's events go on meanwhile.
    f.dialogs.progressSteps.clear();
    f.dialogs.fileAnswers = {year};
    bool eventsWentOn = false;
    QTimer::singleShot(0, f.window.get(), [&] { eventsWentOn = true; });
    f.window->Command1Click(SaveYearCommand);
    QVERIFY(eventsWentOn);
    QCOMPARE(f.dialogs.messages.size(), size_t(2));
    QCOMPARE(f.dialogs.messages[1].text,
        QStringLiteral("2002年の12か月を保存しました（wall-01.png ～ wall-12.png）。\n保存先: ")
            + native(dir.filePath(QStringLiteral("year"))));
    std::vector<int> steps(24);
    std::iota(steps.begin(), steps.end(), 1);
    QCOMPARE(f.dialogs.progressSteps, steps);
    QStringList expected;
    for (int month = 1; month <= 12; ++month)
        expected << QStringLiteral("wall-%1.png").arg(month, 2, 10, QLatin1Char('0'));
    QCOMPARE(listing(dir.filePath(QStringLiteral("year"))), expected);
    for (int month : {1, 5, 12}) {
        f.combo(1)->setCurrentIndex(month - 1);
        const QString file = MonthFileName(year, month);
        QCOMPARE(QImage(file).convertToFormat(QImage::Format_RGB32), f.picture());
    }
}

void TestModernPhones::saveYear_asksOnceBeforeReplacing()
{
    QTemporaryDir dir;
    const QString year = native(dir.filePath(QStringLiteral("wall.bmp")));
    for (int month : {2, 9, 10})
        writeBytes(MonthFileName(year, month), "old");
    WindowFixture f;
    f.dialogs.fileAnswers = {year};
    f.dialogs.answerYes = false;
    f.window->Command1Click(SaveYearCommand);
    QCOMPARE(f.dialogs.questions.size(), size_t(1));
    QCOMPARE(f.dialogs.questions.front().text,
        QStringLiteral("12か月のうち3か月分のファイルが既にあります。置き換えますか？"));
    // The dialog's own question would name the wrong file.
    QVERIFY(!f.dialogs.fileRequests.front().confirmOverwrite);
    QCOMPARE(listing(dir.path()).size(), 3);
    QCOMPARE(readBytes(MonthFileName(year, 9)), QByteArray("old"));
    QVERIFY(f.dialogs.progressLabels.empty());

    f.dialogs.answerYes = true;
    f.dialogs.fileAnswers = {year};
    f.window->Command1Click(SaveYearCommand);
    QCOMPARE(listing(dir.path()).size(), 12);
    QCOMPARE(QImageReader(MonthFileName(year, 9)).format(), QByteArray("bmp"));
}

// A cancel while months are drawn, while files are written, or once all
// are written and wait to replace their targets: the old files stay as
// they were, nothing new is left, and nothing is said.
void TestModernPhones::saveYear_cancelledAtAnyStepLeavesNothing_data()
{
    QTest::addColumn<int>("step");
    QTest::newRow("first month drawn") << 1;
    QTest::newRow("last month drawn") << 12;
    QTest::newRow("first file written") << 13;
    QTest::newRow("all written, none replaced") << 24;
}

void TestModernPhones::saveYear_cancelledAtAnyStepLeavesNothing()
{
    QFETCH(int, step);
    QTemporaryDir dir;
    const QString photo = writePhoto(dir.filePath(QStringLiteral("photo.jpg")), QSize(400, 600));
    const QString year = native(dir.filePath(QStringLiteral("wall.png")));
    writeBytes(MonthFileName(year, 3), "old");
    WindowFixture f;
    f.setBox(1, QStringLiteral("600"));
    f.setBox(2, QStringLiteral("400"));
    f.window->state().BackgroundPath = photo;
    f.window->Command1Click(RedrawCommand);
    f.dialogs.answerYes = true;
    f.dialogs.cancelAt = step;
    f.dialogs.fileAnswers = {year};
    f.window->Command1Click(SaveYearCommand);

    QCOMPARE(f.dialogs.progressSteps.back(), step);
    QCOMPARE(listing(dir.path()), QStringList({QStringLiteral("photo.jpg"), QStringLiteral("wall-03.png")}));
    QCOMPARE(readBytes(MonthFileName(year, 3)), QByteArray("old"));
    QVERIFY(f.dialogs.messages.empty());
}

QTEST_MAIN(TestModernPhones)
#include "modern_phones_test.moc"
