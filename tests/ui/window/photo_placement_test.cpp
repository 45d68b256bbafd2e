// The photo's placement in the window: the placement chosen, the photo
// dragged where no element is (and an element dragged where one is), the
// wheel's zoom about the pointer, the 0 key, the margins' colour and blur.

#include "support/fake_dialogs.h"
#include "support/window_fixture.h"
#include "ui/widgets/canvas_view.h"

#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using namespace koyomira;
using koyomira::test::sendMouse;
using koyomira::test::WindowFixture;

namespace {

// A 600 x 400 photo with detail everywhere.
QString writePhoto(const QString &path)
{
    QImage photo(600, 400, QImage::Format_RGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            photo.setPixel(x, y, qRgb((x * 3) & 255, (y * 5) & 255, (x ^ y) & 255));
    photo.save(path, "PNG");
    return path;
}

void wheel(QWidget *view, QPoint at, int notches)
{
    QWheelEvent event(QPointF(at), view->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120 * notches),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
}

} // namespace

class TestPhotoPlacement : public QObject {
    Q_OBJECT

private slots:
    void drag_movesThePhotoWhereNoElementIsAndTheElementWhereOneIs();
    void wheel_zoomsAboutThePointerAndZeroPutsItBack();
    void margins_takeTheColourChosenOrTheBlur();

private:
    QTemporaryDir dir;
    QString photo = writePhoto(dir.filePath(QStringLiteral("photo.png")));

    // A window over the photo at 120 x 160, shown at its own size, with the
    // dates grid near the top-left.
    void start(WindowFixture &f)
    {
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.dialogs.fileAnswers = {photo};
        f.window->Command1Click(ChooseBackgroundCommand);
        f.setBox(1, QStringLiteral("160"));
        f.setBox(2, QStringLiteral("120"));
        f.window->state().Layers[DatesLayer] = {5, 5, 0, 1};
        f.window->Command1Click(RedrawCommand);
    }
};

void TestPhotoPlacement::drag_movesThePhotoWhereNoElementIsAndTheElementWhereOneIs()
{
    WindowFixture f;
    start(f);
    auto *view = static_cast<CanvasView *>(f.waku());
    QCOMPARE(view->viewScale(), 1.0);
    const QPoint onDates(20, 15);
    const QPoint onPhoto(60, 120);

    // At its own size the photo does not move: nothing is picked up.
    sendMouse(view, QEvent::MouseMove, onPhoto, Qt::NoButton);
    QCOMPARE(view->cursor().shape(), Qt::ArrowCursor);
    sendMouse(view, QEvent::MouseButtonPress, onPhoto, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, onPhoto + QPoint(-20, 0), Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, onPhoto + QPoint(-20, 0), Qt::NoButton);
    QCOMPARE(f.window->state().Options.photo, PhotoPlacement());

    f.combo(4)->setCurrentIndex(1); // 画面いっぱい
    QCOMPARE(f.window->state().Options.photo.fit, PhotoFit::Fill);
    const QRect filled = PlacePhoto({600, 400}, {120, 160}, f.window->state().Options.photo);
    QCOMPARE(f.picture(), f.expectedPicture());

    // The cursor tells which will move.
    sendMouse(view, QEvent::MouseMove, onDates, Qt::NoButton);
    QCOMPARE(view->cursor().shape(), Qt::OpenHandCursor);
    sendMouse(view, QEvent::MouseMove, onPhoto, Qt::NoButton);
    QCOMPARE(view->cursor().shape(), Qt::SizeAllCursor);

    // Over the element, the element moves and the photo stays.
    sendMouse(view, QEvent::MouseButtonPress, onDates, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, onDates + QPoint(4, 3), Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, onDates + QPoint(4, 3), Qt::NoButton);
    QCOMPARE(
        QPoint(f.window->state().Layers[DatesLayer].X, f.window->state().Layers[DatesLayer].Y), QPoint(9, 8));
    QCOMPARE(PlacePhoto({600, 400}, {120, 160}, f.window->state().Options.photo), filled);

    // Elsewhere, the photo moves by as many pixels and the element stays.
    sendMouse(view, QEvent::MouseButtonPress, onPhoto, Qt::LeftButton);
    QCOMPARE(view->cursor().shape(), Qt::SizeAllCursor);
    sendMouse(view, QEvent::MouseMove, onPhoto + QPoint(-10, 0), Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, onPhoto + QPoint(-25, 7), Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, onPhoto + QPoint(-25, 7), Qt::NoButton);
    QCOMPARE(PlacePhoto({600, 400}, {120, 160}, f.window->state().Options.photo), filled.translated(-25, 0));
    QCOMPARE(
        QPoint(f.window->state().Layers[DatesLayer].X, f.window->state().Layers[DatesLayer].Y), QPoint(9, 8));
    QCOMPARE(f.picture(), f.expectedPicture());
}

void TestPhotoPlacement::wheel_zoomsAboutThePointerAndZeroPutsItBack()
{
    WindowFixture f;
    start(f);
    auto *view = static_cast<CanvasView *>(f.waku());
    f.combo(4)->setCurrentIndex(2); // 全体
    const QPoint at(30, 80);
    const QRect before = PlacePhoto({600, 400}, {120, 160}, f.window->state().Options.photo);
    wheel(view, at, 3);
    const PhotoPlacement &zoomed = f.window->state().Options.photo;
    QCOMPARE(zoomed.zoom, 133); // 100 -> 110 -> 121 -> 133
    QCOMPARE(f.control<QLabel>(QStringLiteral("Label4"))->text(), QStringLiteral("133%"));
    // The photo's point under the pointer stays under it.
    const QRect after = PlacePhoto({600, 400}, {120, 160}, zoomed);
    const double u = (at.x() + 0.5 - before.left()) / before.width();
    QVERIFY(std::abs(after.left() + u * after.width() - (at.x() + 0.5)) <= 1);
    QCOMPARE(f.picture(), f.expectedPicture());

    view->setFocus();
    QTest::keyClick(view, Qt::Key_0);
    QCOMPARE(f.window->state().Options.photo, PhotoPlacement{.fit = PhotoFit::Fit});
    QCOMPARE(f.picture(), f.expectedPicture());
}

void TestPhotoPlacement::margins_takeTheColourChosenOrTheBlur()
{
    WindowFixture f;
    start(f);
    auto *colour = f.control<QPushButton>(QStringLiteral("Command2"));
    auto *blur = f.control<QPushButton>(QStringLiteral("Check4"));
    QVERIFY(!colour->isEnabled() && !blur->isEnabled()); // only 全体 has margins
    f.combo(4)->setCurrentIndex(2);
    QVERIFY(colour->isEnabled() && blur->isEnabled());

    f.dialogs.colourAnswers = {QColor(20, 40, 60)};
    colour->click();
    QCOMPARE(f.dialogs.colourTitles, std::vector<QString>{QStringLiteral("余白の色")});
    QCOMPARE(f.window->state().Options.photo.marginColour, qRgb(20, 40, 60));
    QCOMPARE(f.picture().pixel(0, 0), qRgb(20, 40, 60));

    blur->click();
    QVERIFY(f.window->state().Options.photo.blurredMargins);
    QVERIFY(!colour->isEnabled());
    QVERIFY(f.picture().pixel(0, 0) != qRgb(20, 40, 60));
    QCOMPARE(f.picture(), f.expectedPicture());
}

QTEST_MAIN(TestPhotoPlacement)
#include "photo_placement_test.moc"
