// The look's controls under the classic design: the colours, the kind of
// backing, the month label's size and the week's start, kept in the
// settings file; おまかせ配置 and its one undo step; and ロック画面の目安,
// which the preview shows and no saved picture ever holds.

#include "canvas/element_ink.h"
#include "settings/settings_file.h"
#include "support/test_files.h"
#include "support/window_fixture.h"
#include "ui/widgets/canvas_view.h"

#include <QMenu>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace koyomira;
using koyomira::test::readBytes;
using koyomira::test::WindowFixture;

class TestLook : public QObject {
    Q_OBJECT

private slots:
    void lookControls_setTheOptionsAndComeBackFromTheFile();
    void ownColours_comeFromTheColourDialog();
    void arrange_placesForThePictureAndOneUndoPutsTheOldBack();
    void lockScreenGuide_isShownButNeverSaved();
    void controls_overlapNothingAtAnySize();
};

void TestLook::lookControls_setTheOptionsAndComeBackFromTheFile()
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("look.SET"));
    {
        WindowFixture f;
        const QImage classic = f.picture().copy();
        auto *opacity = f.control<QSpinBox>(QStringLiteral("PanelOpacity"));
        QVERIFY(!opacity->isEnabled()); // only for a panel
        f.control<QComboBox>(QStringLiteral("TextColours"))->setCurrentIndex(1); // 白文字
        f.control<QComboBox>(QStringLiteral("BackingStyle"))->setCurrentIndex(2); // 黒
        QVERIFY(opacity->isEnabled());
        opacity->setValue(40);
        f.control<QPushButton>(QStringLiteral("PanelRounded"))->click();
        f.control<QComboBox>(QStringLiteral("MonthSize"))->setCurrentIndex(1); // ×2
        f.control<QPushButton>(QStringLiteral("MondayFirst"))->click();
        const CalendarOptions &options = f.window->state().Options;
        QCOMPARE(options.colours, TextColours::Light);
        QCOMPARE(options.backing, BackingStyle::BlackPanel);
        QCOMPARE(options.panelOpacity, 40);
        QVERIFY(options.panelRounded);
        QCOMPARE(options.monthSize, 2);
        QVERIFY(options.mondayFirst);
        QCOMPARE(f.picture(), f.expectedPicture());
        QVERIFY(f.picture() != classic);

        f.dialogs.fileAnswers = {settings};
        f.window->Command1Click(SaveSettingsCommand);
        const std::optional<SettingsRec> rec = ReadSettingsFile(settings);
        QVERIFY(rec);
        QCOMPARE(rec->Texts[OptionsText],
            QStringLiteral("koyomira:colours=light;backing=black;opacity=40;rounded=1;monthsize=2;monday=1"));
    }
    WindowFixture g;
    g.dialogs.fileAnswers = {settings};
    g.window->Command1Click(LoadSettingsCommand);
    QCOMPARE(g.control<QComboBox>(QStringLiteral("TextColours"))->currentIndex(), 1);
    QCOMPARE(g.control<QComboBox>(QStringLiteral("BackingStyle"))->currentIndex(), 2);
    QCOMPARE(g.control<QSpinBox>(QStringLiteral("PanelOpacity"))->value(), 40);
    QVERIFY(g.control<QPushButton>(QStringLiteral("PanelRounded"))->isChecked());
    QCOMPARE(g.control<QComboBox>(QStringLiteral("MonthSize"))->currentText(), QStringLiteral("×2"));
    QVERIFY(g.control<QPushButton>(QStringLiteral("MondayFirst"))->isChecked());
}

void TestLook::ownColours_comeFromTheColourDialog()
{
    WindowFixture f;
    auto *button = f.control<QPushButton>(QStringLiteral("OwnColours"));
    QVERIFY(button->menu());
    const QList<QAction *> parts = button->menu()->actions();
    QCOMPARE(parts.size(), 5);

    f.dialogs.colourAnswers = {QColor(0, 128, 0)};
    parts[2]->trigger(); // 土曜の色…
    QCOMPARE(f.dialogs.colourTitles, std::vector<QString>{QStringLiteral("土曜の色")});
    QCOMPARE(f.window->state().Options.colours, TextColours::Own);
    QCOMPARE(f.window->state().Options.own.saturday, (Rgb{0, 128, 0}));
    QCOMPARE(f.window->state().Options.own.weekday, kBlack); // the others as they were
    QCOMPARE(f.control<QComboBox>(QStringLiteral("TextColours"))->currentIndex(), 3); // 指定色
    QCOMPARE(f.picture(), f.expectedPicture());

    // Cancelled: nothing changes.
    const CalendarOptions before = f.window->state().Options;
    parts[0]->trigger();
    QCOMPARE(f.window->state().Options, before);
}

void TestLook::arrange_placesForThePictureAndOneUndoPutsTheOldBack()
{
    WindowFixture f;
    f.setBox(1, QStringLiteral("2400"));
    f.setBox(2, QStringLiteral("1080"));
    f.window->state().Layers[YearLayer].X = 300;
    f.window->Command1Click(RedrawCommand);
    const LayerTable before = f.window->state().Layers;
    const CalendarOptions optionsBefore = f.window->state().Options;
    auto *undo = f.control<QPushButton>(QStringLiteral("UndoArrange"));
    QVERIFY(!undo->isEnabled());

    f.control<QPushButton>(QStringLiteral("ArrangeForPicture"))->click();
    ImageCanvas &canvas = f.window->canvas();
    const CalendarOptions &options = f.window->state().Options;
    const LayerTable &layers = f.window->state().Layers;
    // The grid as wide as 80 % of the picture allows, and no wider.
    const QRect grid = LayerInkReach(canvas, DatesLayer, options).translated(layers[0].X, layers[0].Y);
    QVERIFY(grid.width() * 5 <= 1080 * 4);
    CalendarOptions larger = options;
    larger.scale = Scale::of(options.scale.value() + 1).value();
    QVERIFY(LayerInkReach(canvas, DatesLayer, larger).width() * 5 > 1080 * 4);
    QVERIFY(std::abs(grid.left() - (1080 - 1 - grid.right())) <= 1); // centred
    const QRect month = LayerInkReach(canvas, MonthLayer, options).translated(layers[1].X, layers[1].Y);
    const QRect year = LayerInkReach(canvas, YearLayer, options).translated(layers[2].X, layers[2].Y);
    QVERIFY(month.top() >= 1200 && year.top() >= 1200); // the lower half
    QVERIFY(month.bottom() < grid.top() && year.bottom() < grid.top()); // above the grid
    QVERIFY(month.right() < year.left());
    QVERIFY(std::abs((month.left() + year.right()) / 2 - 540) <= 2);
    QVERIFY(grid.bottom() < 2400 - 150); // clear of the shortcuts
    QVERIFY(undo->isEnabled());
    QCOMPARE(f.picture(), f.expectedPicture());

    // One step back: the arrangement and the scale as they were.
    undo->click();
    QCOMPARE(f.window->state().Layers, before);
    QCOMPARE(f.window->state().Options, optionsBefore);
    QCOMPARE(f.scale()->currentIndex(), 0);
    QVERIFY(!undo->isEnabled());
    QCOMPARE(f.picture(), f.expectedPicture());
}

void TestLook::lockScreenGuide_isShownButNeverSaved()
{
    QTemporaryDir dir;
    WindowFixture f;
    f.window->resize(700, 900);
    f.setBox(1, QStringLiteral("2400"));
    f.setBox(2, QStringLiteral("1080"));
    auto *view = static_cast<CanvasView *>(f.waku());
    auto save = [&](const QString &name) {
        const QString path = dir.filePath(name);
        f.dialogs.fileAnswers = {path};
        f.window->Command1Click(SavePictureCommand);
        return readBytes(path);
    };
    const QByteArray bmp = save(QStringLiteral("plain.bmp"));
    const QByteArray png = save(QStringLiteral("plain.png"));
    const QImage shownPlain = view->grab().toImage();

    auto *guide = f.control<QPushButton>(QStringLiteral("LockScreenGuide"));
    guide->click();
    QVERIFY(view->showsGuide());
    QVERIFY2(view->grab().toImage() != shownPlain, "the preview shows the guide");
    QCOMPARE(save(QStringLiteral("guided.bmp")), bmp);
    QCOMPARE(save(QStringLiteral("guided.png")), png);
    QCOMPARE(f.picture(), f.expectedPicture());

    // The year's files are the canvas's pictures too.
    f.dialogs.fileAnswers = {dir.filePath(QStringLiteral("year.bmp"))};
    f.window->Command1Click(SaveYearCommand);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("year-05.bmp"))), bmp);

    guide->click();
    QVERIFY(!view->showsGuide());
    QCOMPARE(view->grab().toImage(), shownPlain);
}

// At the window's first size and larger, with a phone's picture, the
// look's controls and the canvas's area share no pixel with any control and
// none is cut off. (The classic design's own labels overlap their
// neighbours' boxes; that is kept as it is.)
void TestLook::controls_overlapNothingAtAnySize()
{
    const QStringList ours{QStringLiteral("TextColoursLabel"), QStringLiteral("TextColours"),
        QStringLiteral("OwnColours"), QStringLiteral("BackingStyleLabel"), QStringLiteral("BackingStyle"),
        QStringLiteral("PanelOpacity"), QStringLiteral("PanelRounded"), QStringLiteral("MonthSizeLabel"),
        QStringLiteral("MonthSize"), QStringLiteral("MondayFirst"), QStringLiteral("ArrangeForPicture"),
        QStringLiteral("UndoArrange"), QStringLiteral("LockScreenGuide"), QStringLiteral("WakuArea")};
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    for (const QSize size : {QSize(), QSize(1200, 1000), QSize(700, 1400)}) {
        if (size.isValid())
            f.window->resize(size);
        for (const QString &picture : {QStringLiteral("100x120"), QStringLiteral("1080x2400")}) {
            const QStringList sides = picture.split(u'x');
            f.setBox(1, sides[1]);
            f.setBox(2, sides[0]);
            QList<QWidget *> controls;
            for (QWidget *control : f.window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (control->isVisible() && !control->isWindow())
                    controls << control;
            for (const QWidget *mine : controls) {
                if (!ours.contains(mine->objectName()))
                    continue;
                QVERIFY2(f.window->rect().contains(mine->geometry()),
                    qPrintable(mine->objectName() + u" is cut off"));
                for (const QWidget *other : controls)
                    QVERIFY2(other == mine || !mine->geometry().intersects(other->geometry()),
                        qPrintable(
                            mine->objectName() + u" overlaps " + other->objectName() + u" at " + picture));
            }
        }
    }
}

QTEST_MAIN(TestLook)
#include "look_test.moc"
