// The main window: its layout, the state it starts in, how the canvas is
// shown, and how the layer controls follow the selected layer and the
// canvas size.
#include "support/window_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QSet>
#include <QTest>

#include <chrono>
#include <cmath>

using namespace koyomira;
using namespace koyomira::test;
using namespace std::chrono;

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void startUp_showsTodayOnDefaultCanvas();
    void layout_placesEveryControl_data();
    void layout_placesEveryControl();
    void window_hasCaptionSizeAndNoMenu();
    void tabOrder_startsAtCanvas();
    void captions_useJapaneseFace();
    void canvas_staysCrispAtAnyPixelRatio_data();
    void canvas_staysCrispAtAnyPixelRatio();
    void largeCanvas_canBeScrolledIntoView();
    void canvasArea_staysClearOfControlsWithBarsNextToPicture_data();
    void canvasArea_staysClearOfControlsWithBarsNextToPicture();
    void scrollRanges_leaveRoomForLayer_data();
    void scrollRanges_leaveRoomForLayer();
    void selectingLayer_pullsItBackInsideCanvas();
    void narrowCanvas_keepsSelectedLayerAtZero();
    void loadedPosition_isKeptAndShownLimited_data();
    void loadedPosition_isKeptAndShownLimited();
};

void TestMainWindow::startUp_showsTodayOnDefaultCanvas()
{
    WindowFixture f;
    QCOMPARE(f.text1(0)->text(), QStringLiteral("2002"));
    QCOMPARE(f.combo(1)->count(), 12);
    QCOMPARE(f.combo(1)->itemText(0), QStringLiteral(" 1月"));
    QCOMPARE(f.combo(1)->itemText(9), QStringLiteral(" 10月"));
    QCOMPARE(f.combo(1)->itemText(11), QStringLiteral(" 12月"));
    QCOMPARE(f.combo(1)->currentText(), QStringLiteral(" 5月"));
    QCOMPARE(f.combo(2)->count(), 3);
    QCOMPARE(f.combo(2)->itemText(0), QStringLiteral("日付"));
    QCOMPARE(f.combo(2)->itemText(1), QStringLiteral("月"));
    QCOMPARE(f.combo(2)->itemText(2), QStringLiteral("年"));
    QCOMPARE(f.combo(2)->currentIndex(), 0);
    QCOMPARE(f.text1(1)->text(), QStringLiteral("120"));
    QCOMPARE(f.text1(2)->text(), QStringLiteral("100"));
    QCOMPARE(f.text2()->text(), QString());

    QCOMPARE(f.window->state().Layers, LayerTable());
    QCOMPARE(f.window->state().BackgroundPath, QString());
    QVERIFY(f.window->state().CalendarDate == year_month_day(year(2002), May, day(1)));
    QCOMPARE(f.check1(0)->isChecked(), false);
    QCOMPARE(f.check1(1)->isChecked(), false);
    QCOMPARE(f.hScroll()->value(), 0);
    QCOMPARE(f.vScroll()->value(), 0);

    // The canvas holds May 2002, drawn as an independent redraw draws it,
    // on the window's Base colour.
    QCOMPARE(f.picture().size(), QSize(100, 120));
    QCOMPARE(f.window->canvas().windowColor(), f.window->palette().color(QPalette::Base));
    QCOMPARE(f.picture(), f.expectedPicture());
    QCOMPARE(f.picture().pixelColor(99, 119), f.window->canvas().windowColor());

    const QString untitled
        = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/無題"));
    for (const QString &name : f.window->dialogNames())
        QCOMPARE(name, untitled);
}

void TestMainWindow::layout_placesEveryControl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("place"); // pixels: the design's twips / 15
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("toolTip");

    auto row = [](const char *name, const char *kind, QRect place, const QString &caption,
                   const QString &toolTip = {}) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << place << caption
                            << toolTip;
    };
    row("Label2", "QLabel", {7, 14, 246, 22}, QStringLiteral("★カレンダーを作成   　　　　　　操作→"));
    row("Check1(0)", "QPushButton", {294, 7, 50, 22}, QStringLiteral("Hide"));
    row("Check1(1)", "QPushButton", {350, 7, 50, 22}, QStringLiteral("下地"));
    row("Combo2", "QComboBox", {210, 7, 78, 20}, QStringLiteral("日付"));
    row("Label1(1)", "QLabel", {7, 35, 85, 36}, QStringLiteral("何年？（西暦） カーソルで変化"));
    row("Text1(0)", "koyomira::TextBox", {98, 35, 92, 22}, QStringLiteral("2002"));
    // Beyond the classic design, the tips that tell the bars from the view's.
    row("HScroll1", "QScrollBar", {231, 35, 113, 15}, {},
        QStringLiteral("選んだ要素の横の位置（PageUp/PageDown で 1/10 ずつ）"));
    row("VScroll1", "QScrollBar", {217, 49, 15, 162}, {},
        QStringLiteral("選んだ要素の縦の位置（PageUp/PageDown で 1/10 ずつ）"));
    row("Waku", "koyomira::CanvasView", {238, 56, 100, 120}, {});
    row("Label1(0)", "QLabel", {7, 63, 57, 22}, QStringLiteral("何月？"));
    row("Combo1", "QComboBox", {98, 63, 92, 20}, QStringLiteral(" 5月"));
    row("Label1(4)", "QLabel", {14, 91, 162, 22}, QStringLiteral("画像サイズ(カーソルで変更)"));
    row("Label1(2)", "QLabel", {21, 105, 57, 22}, QStringLiteral("縦サイズ"));
    row("Text1(1)", "koyomira::TextBox", {98, 105, 92, 19}, QStringLiteral("120"));
    row("Label1(3)", "QLabel", {21, 126, 57, 22}, QStringLiteral("横サイズ"));
    row("Text1(2)", "koyomira::TextBox", {98, 126, 92, 19}, QStringLiteral("100"));
    row("Command1(5)", "QPushButton", {7, 147, 71, 22}, QStringLiteral("ｻｲｽﾞﾘｽﾄ"));
    row("Command1(1)", "QPushButton", {7, 175, 71, 22}, QStringLiteral("背景選択"),
        QStringLiteral("これで選ばないと出ないよ…"));
    row("Command1(2)", "QPushButton", {84, 175, 71, 22}, QStringLiteral("画像保存"),
        QStringLiteral("Ctrl+S"));
    row("Text2", "QLineEdit", {7, 203, 204, 22}, {}, QStringLiteral("こっちでコピペしても無駄よ。。。"));
    row("Command1(3)", "QPushButton", {7, 231, 85, 22}, QStringLiteral("設定保存"),
        QStringLiteral("Ctrl+Shift+S"));
    row("Command1(4)", "QPushButton", {98, 231, 85, 22}, QStringLiteral("設定呼出"),
        QStringLiteral("Ctrl+O"));
    row("Command1(99)", "QPushButton", {189, 231, 92, 22}, QStringLiteral("バージョン情報"));
    // Beyond the classic design, in the room it leaves free.
    row("Label3", "QLabel", {84, 150, 28, 19}, QStringLiteral("倍率"));
    row("Combo3", "QComboBox", {112, 147, 60, 20}, QStringLiteral("×1"),
        QStringLiteral("カレンダーの大きさ（×1 がもとの大きさ）"));
    row("Check2", "QPushButton", {177, 147, 36, 22}, QStringLiteral("祝日"),
        QStringLiteral("祝日・振替休日・国民の休日を赤で表示します"));
    row("Command1(6)", "QPushButton", {159, 175, 56, 22}, QStringLiteral("年間保存"),
        QStringLiteral("表示している年の12か月を、名前に -01 ～ -12 を付けて保存します"));
    row("Check3", "QPushButton", {350, 33, 50, 20}, QStringLiteral("等倍"),
        QStringLiteral("大きな画像を縮小せず、等倍でスクロールして表示します"));
}

void TestMainWindow::layout_placesEveryControl()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(QString, toolTip);

    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    const QWidget *widget = f.control<QWidget>(name);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(QRect(widget->mapTo(f.window.get(), QPoint(0, 0)), widget->size()), place);
    QCOMPARE(widget->toolTip(), toolTip);

    QString shown;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        shown = label->text();
    else if (const auto *button = qobject_cast<const QPushButton *>(widget))
        shown = button->text();
    else if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        shown = combo->currentText();
    else if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        shown = edit->text();
    QCOMPARE(shown, caption);

    // Controls keep their places when the window grows.
    f.window->resize(900, 700);
    QCOMPARE(widget->mapTo(f.window.get(), QPoint(0, 0)), place.topLeft());
}

void TestMainWindow::window_hasCaptionSizeAndNoMenu()
{
    WindowFixture f;
    QCOMPARE(f.window->windowTitle(), QStringLiteral("コヨミラ"));
    // The classic 419 x 258, and the rows of the look's controls and of
    // the photo's placement under it.
    QCOMPARE(f.window->size(), QSize(419, 428));
    QVERIFY(f.window->findChildren<QMenuBar *>().isEmpty());
    QVERIFY(f.window->minimumSize().width() < 419 && f.window->maximumSize().width() > 419);

    const QRect screen = f.window->screen()->availableGeometry();
    QVERIFY(std::abs(f.window->geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(std::abs(f.window->geometry().center().y() - screen.center().y()) <= 1);

    QVERIFY(f.check1(0)->isCheckable());
    QVERIFY(f.check1(1)->isCheckable());
    QCOMPARE(f.text1(0)->typedLengthLimit(), 0);
    QCOMPARE(f.text1(1)->typedLengthLimit(), 4); // every side the canvas takes, up to 8192
    QCOMPARE(f.text1(2)->typedLengthLimit(), 4);
    for (const QScrollBar *bar : {f.hScroll(), f.vScroll()}) {
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->singleStep(), 1);
        QCOMPARE(bar->pageStep(), 1);
    }
    for (const QPushButton *button : f.window->findChildren<QPushButton *>()) {
        QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->objectName()));
    }
}

void TestMainWindow::tabOrder_startsAtCanvas()
{
    WindowFixture f;
    QCOMPARE(f.window->focusWidget(), f.waku());

    QStringList order;
    QWidget *widget = f.waku();
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->window() == f.window.get())
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != f.waku());
    // The classic order, and each later control beside its neighbour: the
    // photo's placement after 背景選択, 年間保存 after 画像保存, 等倍 after
    // 下地, 倍率 and 祝日 after ｻｲｽﾞﾘｽﾄ; then the look's rows under the
    // classic design.
    QCOMPARE(order,
        QStringList({"Waku", "Text1(0)", "Combo1", "VScroll1", "HScroll1", "Command1(1)", "Combo4",
            "Command2", "Check4", "Command1(2)", "Command1(6)", "Text2", "Text1(1)", "Text1(2)", "Combo2",
            "Check1(0)", "Command1(3)", "Command1(4)", "Check1(1)", "Check3", "Command1(5)", "Combo3",
            "Check2", "Command1(99)", "TextColours", "OwnColours", "BackingStyle", "PanelOpacity",
            "qt_spinbox_lineedit", "PanelRounded", "MonthSize", "MondayFirst", "ArrangeForPicture",
            "UndoArrange", "LockScreenGuide"}));
}

void TestMainWindow::captions_useJapaneseFace()
{
    WindowFixture f;
    for (const QWidget *widget : {static_cast<QWidget *>(f.control<QLabel>("Label2")),
             static_cast<QWidget *>(f.command1(AboutCommand))}) {
        const QString family = QFontInfo(widget->font()).family();
        QVERIFY2(QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese), qPrintable(family));
    }
}

void TestMainWindow::canvas_staysCrispAtAnyPixelRatio_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.25") << 1.25;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
    QTest::newRow("3") << 3.0;
}

void TestMainWindow::canvas_staysCrispAtAnyPixelRatio()
{
    QFETCH(qreal, ratio);
    WindowFixture f;
    f.window->state().Layers[0].Backing = 1; // a grey box and grid lines: edges to blur
    f.window->Command1Click(RedrawCommand);
    const QImage source = f.picture().copy();

    QImage shown(qRound(source.width() * ratio), qRound(source.height() * ratio), QImage::Format_RGB32);
    shown.setDevicePixelRatio(ratio);
    shown.fill(Qt::magenta);
    f.waku()->render(&shown);

    // Nothing blended: every pixel shown is one of the canvas's own colours,
    // and the whole image is covered.
    QSet<QRgb> colours;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            colours.insert(source.pixel(x, y));
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            QVERIFY2(
                colours.contains(shown.pixel(x, y)), qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));

    // At a whole ratio each canvas pixel is a solid square.
    if (ratio == std::floor(ratio)) {
        const int r = static_cast<int>(ratio);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                QCOMPARE(shown.pixel(x, y), source.pixel(x / r, y / r));
    }
}

// At actual size ("等倍"), a canvas larger than its room is scrolled.
void TestMainWindow::largeCanvas_canBeScrolledIntoView()
{
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.setBox(1, QStringLiteral("999"));
    f.setBox(2, QStringLiteral("999"));
    QVERIFY(f.check3()->isEnabled());
    f.check3()->click();
    QCOMPARE(f.waku()->size(), QSize(999, 999));

    auto *scrollArea = f.control<QScrollArea>(QStringLiteral("WakuArea"));
    QVERIFY(scrollArea->width() < 999);
    QCOMPARE(scrollArea->horizontalScrollBar()->maximum() + scrollArea->viewport()->width(), 999);
    QCOMPARE(scrollArea->verticalScrollBar()->maximum() + scrollArea->viewport()->height(), 999);

    // Enlarging the window widens the view.
    const int before = scrollArea->width();
    f.window->resize(900, 700);
    QVERIFY(scrollArea->width() > before + 900 - 419 - 60);
    QVERIFY(scrollArea->height() > 600);

    // Back to the whole picture, scaled down to the room.
    f.check3()->click();
    QVERIFY(f.waku()->size().width() < 999);
    QCOMPARE(f.waku()->size().width(), f.waku()->size().height());
    QVERIFY(!scrollArea->horizontalScrollBar()->isVisible());
}

// At every window size and canvas size the canvas area keeps its top at the
// design place and touches no other control, a phone's 1080 x 2400
// wallpaper included. A canvas that fits its room is shown at actual size
// without a bar; a larger one is shown whole, scaled down to the room with
// its aspect kept, or, at actual size, in an area no larger than the canvas,
// its scroll bars against the picture and every pixel within reach.
void TestMainWindow::canvasArea_staysClearOfControlsWithBarsNextToPicture_data()
{
    QTest::addColumn<QSize>("window"); // empty: maximised
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<bool>("actualSize");

    const struct {
        const char *name;
        QSize size;
    } windows[] = {
        {"default window", QSize()},
        {"maximised", QSize(-1, -1)},
        {"large window", QSize(2400, 1800)},
        {"tall window", QSize(600, 2500)},
        {"window smaller than its design", QSize(300, 200)},
    };
    const QSize canvases[]
        = {{100, 120}, {1080, 2400}, {2400, 1080}, {150, 160}, {300, 20}, {20, 300}, {0, 0}};
    for (const auto &w : windows)
        for (const QSize &c : canvases)
            for (bool actual : {false, true})
                QTest::addRow("%s, canvas %dx%d%s", w.name, c.width(), c.height(), actual ? ", 1:1" : "")
                    << w.size << c << actual;
}

void TestMainWindow::canvasArea_staysClearOfControlsWithBarsNextToPicture()
{
    QFETCH(QSize, window);
    QFETCH(QSize, canvas);
    QFETCH(bool, actualSize);
    WindowFixture f;
    if (window == QSize(-1, -1))
        f.window->showMaximized();
    else
        f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    if (window.isValid())
        f.window->resize(window);
    f.setBox(1, canvas.height() ? QString::number(canvas.height()) : QString());
    f.setBox(2, canvas.width() ? QString::number(canvas.width()) : QString());
    if (actualSize && f.check3()->isEnabled())
        f.check3()->click();
    QCoreApplication::processEvents(); // the area shows or hides its bars after a change of range

    auto *area = f.control<QScrollArea>(QStringLiteral("WakuArea"));
    const QRect place = area->geometry();
    QCOMPARE(place.top(), 56);
    QVERIFY(place.left() >= 238);
    for (const QWidget *control : f.window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (control != area)
            QVERIFY2(!control->geometry().intersects(place),
                qPrintable(control->objectName() + QStringLiteral(" overlaps the canvas area")));
    }
    if (f.window->width() >= 419)
        QVERIFY(place.right() < f.window->width());
    if (f.window->height() >= 258)
        QVERIFY(place.bottom() < f.window->height());

    const QWidget *viewport = area->viewport();
    const QScrollBar *across = area->horizontalScrollBar();
    const QScrollBar *down = area->verticalScrollBar();
    const QSize shown = f.waku()->size();
    if (shown != canvas) {
        // Scaled down to fit: the whole picture, its aspect kept, no bar.
        QVERIFY(!f.check3()->isChecked());
        QVERIFY(shown.width() < canvas.width() || shown.height() < canvas.height());
        QVERIFY(WindowFixture::aspectKept(shown, canvas));
        QVERIFY(!across->isVisible() && !down->isVisible());
        QCOMPARE(place.size(), shown);
        return;
    }
    QVERIFY(viewport->width() <= canvas.width());
    QVERIFY(viewport->height() <= canvas.height());
    QCOMPARE(across->isVisible(), viewport->width() < canvas.width());
    QCOMPARE(down->isVisible(), viewport->height() < canvas.height());
    QCOMPARE(across->maximum() + viewport->width(), canvas.width());
    QCOMPARE(down->maximum() + viewport->height(), canvas.height());
    if (across->isVisible())
        QCOMPARE(across->mapTo(area, QPoint(0, 0)).y(), viewport->geometry().bottom() + 1);
    if (down->isVisible())
        QCOMPARE(down->mapTo(area, QPoint(0, 0)).x(), viewport->geometry().right() + 1);
    if (!across->isVisible() && !down->isVisible())
        QCOMPARE(place.size(), canvas);
    // The room beside the controls at the default size or more: 174 x 168,
    // short of the window's edge and of "バージョン情報" below; a canvas
    // within it is shown whole at its design place, without a bar.
    if (f.window->width() >= 419 && f.window->height() >= 258 && canvas.width() <= 174
        && canvas.height() <= 168) {
        QCOMPARE(place.size(), canvas);
        QCOMPARE(place.topLeft(), QPoint(238, 56));
    }
}

void TestMainWindow::scrollRanges_leaveRoomForLayer_data()
{
    QTest::addColumn<int>("layer");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<int>("maxX");
    QTest::addColumn<int>("maxY");

    QTest::newRow("dates at 100 x 120") << 0 << "100"
                                        << "120" << 19 << 78;
    QTest::newRow("month at 100 x 120") << 1 << "100"
                                        << "120" << 79 << 112;
    QTest::newRow("year at 100 x 120") << 2 << "100"
                                       << "120" << 55 << 109;
    QTest::newRow("dates on a canvas too small") << 0 << "50"
                                                 << "40" << 0 << 0;
    QTest::newRow("dates on a canvas of no size") << 0 << ""
                                                  << "" << 0 << 0;
    QTest::newRow("year at 2000 x 1500") << 2 << "2000"
                                         << "1500" << 1955 << 1489;
}

void TestMainWindow::scrollRanges_leaveRoomForLayer()
{
    QFETCH(int, layer);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(int, maxX);
    QFETCH(int, maxY);

    WindowFixture f;
    f.combo(2)->setCurrentIndex(layer);
    f.setBox(1, height);
    f.setBox(2, width);
    QCOMPARE(f.hScroll()->minimum(), 0);
    QCOMPARE(f.hScroll()->maximum(), maxX);
    QCOMPARE(f.vScroll()->minimum(), 0);
    QCOMPARE(f.vScroll()->maximum(), maxY);
}

void TestMainWindow::selectingLayer_pullsItBackInsideCanvas()
{
    WindowFixture f;
    f.setBox(2, QStringLiteral("200"));
    f.hScroll()->setValue(50);
    f.vScroll()->setValue(60);
    QCOMPARE(f.window->state().Layers[0].X, 50);

    // Every element is held inside the smaller canvas, selected or not: no
    // element is left off the picture.
    f.combo(2)->setCurrentIndex(1); // the month label
    f.setBox(2, QStringLiteral("100"));
    f.setBox(1, QStringLiteral("90"));
    QCOMPARE(f.window->state().Layers[0].X, 19);
    QCOMPARE(f.window->state().Layers[0].Y, 48);
    QCOMPARE(f.picture(), f.expectedPicture()); // the canvas shows it there

    f.combo(2)->setCurrentIndex(0);
    QCOMPARE(f.window->state().Layers[0].X, 19);
    QCOMPARE(f.window->state().Layers[0].Y, 48);
    QCOMPARE(f.hScroll()->value(), 19);
    QCOMPARE(f.vScroll()->value(), 48);

    // Back at the size it was placed for, it stands where it was placed;
    // nothing was lost on the way through the smaller sizes.
    f.setBox(2, QStringLiteral("200"));
    f.setBox(1, QStringLiteral("120"));
    QCOMPARE(f.window->state().Layers[0].X, 50);
    QCOMPARE(f.window->state().Layers[0].Y, 60);
}

void TestMainWindow::narrowCanvas_keepsSelectedLayerAtZero()
{
    // A canvas narrower than the selected element keeps it at 0 and lets
    // the scroll bar offer nothing else; the others are held inside too.
    WindowFixture f;
    f.window->state().Layers[2].X = 30;
    f.hScroll()->setValue(10);
    f.setBox(2, QStringLiteral("60"));
    QCOMPARE(f.window->state().Layers[0].X, 0);
    QCOMPARE(f.hScroll()->maximum(), 0);
    QCOMPARE(f.hScroll()->value(), 0);
    QCOMPARE(f.window->state().Layers[2].X, 15); // 60 - the year label's 45
    QCOMPARE(f.picture(), f.expectedPicture());
}

void TestMainWindow::loadedPosition_isKeptAndShownLimited_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("shownX");
    QTest::addColumn<int>("shownY");

    QTest::newRow("inside the new canvas") << 300 << 200 << 300 << 200;
    QTest::newRow("beyond 999, inside the new canvas: the bars reach it") << 1500 << 1200 << 1500 << 1200;
    QTest::newRow("negative") << -5 << -7 << 0 << 0;
}

void TestMainWindow::loadedPosition_isKeptAndShownLimited()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, shownX);
    QFETCH(int, shownY);

    // As a loaded settings file leaves them, for a canvas larger than the
    // present one: layers and texts put in by the program, then a redraw.
    WindowFixture f;
    f.window->state().Layers[0].X = x;
    f.window->state().Layers[0].Y = y;
    f.text1(1)->setText(QStringLiteral("1300"));
    f.text1(2)->setText(QStringLiteral("2000"));
    f.window->Command1Click(RedrawCommand);

    QCOMPARE(f.hScroll()->maximum(), 2000 - 81);
    QCOMPARE(f.vScroll()->maximum(), 1300 - 42);
    QCOMPARE(f.hScroll()->value(), shownX);
    QCOMPARE(f.vScroll()->value(), shownY);
    QCOMPARE(f.window->state().Layers[0].X, x);
    QCOMPARE(f.window->state().Layers[0].Y, y);
    QCOMPARE(f.picture(), f.expectedPicture());

    // Tabbing past the scroll bars keeps the positions too.
    for (QScrollBar *bar : {f.hScroll(), f.vScroll()}) {
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(bar, &leave);
    }
    QCOMPARE(f.window->state().Layers[0].X, x);
    QCOMPARE(f.window->state().Layers[0].Y, y);
}

QTEST_MAIN(TestMainWindow)
#include "main_window_test.moc"
