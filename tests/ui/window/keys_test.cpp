// The window from the keyboard, as a desktop user drives it: the usual
// shortcuts for the file commands, Page Up and Down by a tenth of a range,
// Return in the size list, Shift with the arrows in the boxes, a visible
// mark on the focused canvas and position bars, and the view at actual
// size dragged with the middle button.
#include "support/window_fixture.h"

#include "settings/cp932.h"

#include <QFile>
#include <QListWidget>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

using namespace koyomira;
using namespace koyomira::test;

class TestKeys : public QObject {
    Q_OBJECT

private slots:
    void shortcuts_runTheFileCommands_data();
    void shortcuts_runTheFileCommands();
    void pageKeys_moveByATenthOfTheRange_data();
    void pageKeys_moveByATenthOfTheRange();
    void returnInSizeList_picksTheHighlightedSize();
    void shiftArrowInSizeBox_stepsAsAnArrowDoes();
    void focusMark_showsOnCanvasAndPositionBars();
    void focusMark_followsTheCanvasAsItGrows();
    void middleDrag_scrollsTheViewAtActualSize();
};

// Each shortcut opens its command's dialog, whichever control has the
// focus; the buttons' tips name them.
void TestKeys::shortcuts_runTheFileCommands_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("command");
    QTest::newRow("Ctrl+S 画像保存") << QKeySequence(Qt::CTRL | Qt::Key_S) << int(SavePictureCommand);
    QTest::newRow("Ctrl+Shift+S 設定保存")
        << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S) << int(SaveSettingsCommand);
    QTest::newRow("Ctrl+O 設定呼出") << QKeySequence(Qt::CTRL | Qt::Key_O) << int(LoadSettingsCommand);
}

void TestKeys::shortcuts_runTheFileCommands()
{
    QFETCH(QKeySequence, keys);
    QFETCH(int, command);
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    for (QWidget *focused : {f.waku(), static_cast<QWidget *>(f.text1(0))}) {
        focused->setFocus();
        QTest::keySequence(focused, keys);
    }
    QCOMPARE(f.dialogs.fileRequests.size(), size_t(2));
    for (const Dialogs::FileRequest &request : f.dialogs.fileRequests)
        QCOMPARE(request.title, f.command1(command)->text());
    QCOMPARE(f.command1(command)->toolTip(), keys.toString(QKeySequence::NativeText));
}

// On a 1080 x 2400 canvas: a tenth of the dates' range each way, from
// (500, 500); a click beside the thumb stays one.
void TestKeys::pageKeys_moveByATenthOfTheRange_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("key");
    QTest::addColumn<QPoint>("direction");
    QTest::newRow("Page Down on the vertical bar") << "VScroll1" << int(Qt::Key_PageDown) << QPoint(0, 1);
    QTest::newRow("Page Up on the vertical bar") << "VScroll1" << int(Qt::Key_PageUp) << QPoint(0, -1);
    QTest::newRow("Page Down on the horizontal bar") << "HScroll1" << int(Qt::Key_PageDown) << QPoint(1, 0);
    QTest::newRow("Page Up on the canvas") << "Waku" << int(Qt::Key_PageUp) << QPoint(0, -1);
    QTest::newRow("Page Down on the canvas") << "Waku" << int(Qt::Key_PageDown) << QPoint(0, 1);
}

void TestKeys::pageKeys_moveByATenthOfTheRange()
{
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(QPoint, direction);
    WindowFixture f;
    f.setBox(1, QStringLiteral("2400"));
    f.setBox(2, QStringLiteral("1080"));
    f.window->state().Layers[DatesLayer].X = 500;
    f.window->state().Layers[DatesLayer].Y = 500;
    f.window->Command1Click(RedrawCommand);
    const Extent extent = LayerExtent(DatesLayer, 1);
    const QPoint tenth((1080 - extent.width) / 10, (2400 - extent.height) / 10);
    const QPoint moved(500 + direction.x() * tenth.x(), 500 + direction.y() * tenth.y());

    QWidget *widget = f.control<QWidget>(target);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key(key));
    const LayerRec &dates = f.window->state().Layers[DatesLayer];
    QCOMPARE(QPoint(dates.X, dates.Y), moved);
    QCOMPARE(QPoint(f.hScroll()->value(), f.vScroll()->value()), moved);
    QCOMPARE(f.picture(), f.expectedPicture());
    QCOMPARE(f.vScroll()->pageStep(), 1);
}

void TestKeys::returnInSizeList_picksTheHighlightedSize()
{
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("list.txt"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(EncodeCp932(u"a 120×160\r\nb 1080×2400\r\n"));
    file.close();
    WindowFixture f;
    f.window->setSizeListFile(list);
    f.dialogs.onModal = [](QDialog &dialog) {
        auto *entries = dialog.findChild<QListWidget *>(QStringLiteral("List1"));
        entries->setFocus();
        QTest::keyClick(entries, Qt::Key_Down);
        QTest::keyClick(entries, Qt::Key_Down); // "b 1080×2400"
        QTest::keyClick(entries, Qt::Key_Return);
    };
    f.window->Command1Click(SizeListCommand);
    QCOMPARE(f.text1(1)->text(), QStringLiteral("2400"));
    QCOMPARE(f.text1(2)->text(), QStringLiteral("1080"));
    QCOMPARE(f.picture().size(), QSize(1080, 2400));
}

// The arrows step these boxes whatever the modifiers, as their labels say
// ("カーソルで変更"); Shift selects with Home and End as in any box.
void TestKeys::shiftArrowInSizeBox_stepsAsAnArrowDoes()
{
    WindowFixture f;
    TextBox *width = f.text1(2);
    width->setFocus();
    QTest::keyClick(width, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(width->text(), QStringLiteral("101"));
    QTest::keyClick(width, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(width->text(), QStringLiteral("101"));
    QCOMPARE(width->selectedText(), QStringLiteral("101"));
    QCOMPARE(f.picture().width(), 101);
}

// The canvas and the position bars draw no focus of their own: the window
// frames the focused one in the highlight colour.
void TestKeys::focusMark_showsOnCanvasAndPositionBars()
{
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    const QColor highlight = f.window->palette().color(QPalette::Highlight);
    auto markedAround = [&](const QWidget *framed) {
        const QImage shot = f.window->grab().toImage();
        const QRect around = framed->geometry().adjusted(-1, -1, 1, 1);
        return shot.pixelColor(around.topLeft()) == highlight
            && shot.pixelColor(around.bottomRight()) == highlight;
    };
    const QWidget *area = f.control<QScrollArea>(QStringLiteral("WakuArea"));
    for (QWidget *focused :
        {f.waku(), static_cast<QWidget *>(f.hScroll()), static_cast<QWidget *>(f.vScroll())}) {
        focused->setFocus();
        const QWidget *framed = focused == f.waku() ? area : focused;
        QVERIFY2(markedAround(framed), qPrintable(focused->objectName()));
        f.text1(0)->setFocus();
        QVERIFY2(!markedAround(framed), qPrintable(focused->objectName()));
    }
}

// The mark is the window's own paint: when the canvas's room grows under
// it, the window paints the mark's new edges (not only what the room
// uncovers), or the old mark's corner stays beside a bare new edge.
void TestKeys::focusMark_followsTheCanvasAsItGrows()
{
    struct PaintLog : QObject {
        QRegion painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } log;
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.waku()->setFocus();
    const QWidget *area = f.control<QScrollArea>(QStringLiteral("WakuArea"));
    const QRect before = area->geometry();
    QCoreApplication::processEvents();
    f.window->installEventFilter(&log);
    f.setBox(1, QStringLiteral("300"));
    f.setBox(2, QStringLiteral("200"));
    QTRY_VERIFY(area->geometry().width() > before.width() && area->geometry().height() > before.height());
    const QRect now = area->geometry();
    QTRY_VERIFY2(
        log.painted.contains(now.bottomRight() + QPoint(1, 1)), "the mark's new corner is not painted");
    QVERIFY(log.painted.contains(QPoint(now.right() + 1, now.center().y())));
    QVERIFY(log.painted.contains(QPoint(now.center().x(), now.bottom() + 1)));
}

void TestKeys::middleDrag_scrollsTheViewAtActualSize()
{
    WindowFixture f;
    f.setBox(1, QStringLiteral("2400"));
    f.setBox(2, QStringLiteral("1080"));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QTest::mouseClick(f.check3(), Qt::LeftButton);
    auto *area = f.control<QScrollArea>(QStringLiteral("WakuArea"));
    const QPoint start(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    const LayerRec before = f.window->state().Layers[DatesLayer];

    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), f.waku()->mapToGlobal(QPointF(at)),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::MiddleButton, held, Qt::NoModifier);
        QApplication::sendEvent(f.waku(), &event);
    };
    send(QEvent::MouseButtonPress, {60, 80}, Qt::MiddleButton);
    send(QEvent::MouseMove, {30, 20}, Qt::MiddleButton);
    send(QEvent::MouseButtonRelease, {30, 20}, Qt::NoButton);

    QCOMPARE(QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()),
        start + QPoint(30, 60));
    QCOMPARE(f.window->state().Layers[DatesLayer], before); // the view moved, not an element
}

QTEST_MAIN(TestKeys)
#include "keys_test.moc"
