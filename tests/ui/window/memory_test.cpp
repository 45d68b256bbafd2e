// What the window remembers between runs, in a QSettings file of the
// test's own: its size and place, each dialog's last name, and the last
// arrangement, offered at the next start (No keeps the classic start). And
// the window's least size, below which no control is cut off.
#include "support/window_fixture.h"

#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace koyomira;
using namespace koyomira::test;

namespace {

// A window of a run that remembers into `memory`.
struct RememberingWindow : WindowFixture {
    explicit RememberingWindow(QSettings &memory)
    {
        window->remember(memory);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qFatal("window not shown");
    }
};

} // namespace

class TestMemory : public QObject {
    Q_OBJECT

private slots:
    void geometryAndDialogNames_surviveARestart();
    void lastArrangement_isOfferedAtStart_data();
    void lastArrangement_isOfferedAtStart();
    void minimumSize_cutsOffNoControl();
};

void TestMemory::geometryAndDialogNames_surviveARestart()
{
    QTemporaryDir dir;
    QSettings memory(dir.filePath(QStringLiteral("koyomira.ini")), QSettings::IniFormat);
    const QString photo = QDir::toNativeSeparators(dir.filePath(QStringLiteral("背景.bmp")));
    QImage(50, 50, QImage::Format_RGB32).save(photo, "BMP");
    const QString settings = QDir::toNativeSeparators(dir.filePath(QStringLiteral("冬.SET")));
    QRect placed;
    {
        RememberingWindow first(memory);
        first.window->setGeometry(
            QRect(first.window->geometry().topLeft() + QPoint(20, 10), QSize(700, 600)));
        placed = first.window->geometry();
        first.dialogs.fileAnswers = {photo, settings};
        first.window->Command1Click(ChooseBackgroundCommand);
        first.window->Command1Click(SaveSettingsCommand);
        QVERIFY(first.window->close());
    }
    RememberingWindow second(memory);
    QCOMPARE(second.window->geometry().size(), placed.size());
    QCOMPARE(second.window->dialogNames()[Form1::BackgroundPictures], photo);
    QCOMPARE(second.window->dialogNames()[Form1::SettingsFiles], settings);
    QCOMPARE(second.window->dialogNames()[Form1::SavedPictures], untitled());
    second.window->Command1Click(ChooseBackgroundCommand);
    QCOMPARE(second.dialogs.fileRequests.back().fileName, photo);
}

// The arrangement, the month shown and 等倍 come back on Yes; No is the
// classic start: today's month on a 100 x 120 canvas. A window whose own
// size was never kept opens with room for the phone-sized canvas.
void TestMemory::lastArrangement_isOfferedAtStart_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void TestMemory::lastArrangement_isOfferedAtStart()
{
    QFETCH(bool, yes);
    QTemporaryDir dir;
    QSettings memory(dir.filePath(QStringLiteral("koyomira.ini")), QSettings::IniFormat);
    LayerTable layers;
    {
        RememberingWindow first(memory);
        first.window->offerLastArrangement(); // nothing to offer yet
        QVERIFY(first.dialogs.questions.empty());
        first.setBox(1, QStringLiteral("2400"));
        first.setBox(2, QStringLiteral("1080"));
        first.combo(1)->setCurrentIndex(11);
        first.window->state().Layers[DatesLayer] = {300, 1500, 0, 1};
        first.window->Command1Click(RedrawCommand);
        layers = first.window->state().Layers;
        QVERIFY(first.window->close());
    }
    memory.remove(QStringLiteral("window/geometry")); // as if never sized by the user

    RememberingWindow second(memory);
    const QSize classic = second.window->size();
    second.dialogs.answerYes = yes;
    second.window->offerLastArrangement();
    QCOMPARE(second.dialogs.questions.size(), size_t(1));
    QCOMPARE(second.dialogs.questions[0].text, QStringLiteral("前回終了したときの配置を読み込みますか？"));
    if (yes) {
        QCOMPARE(second.text1(1)->text(), QStringLiteral("2400"));
        QCOMPARE(second.text1(2)->text(), QStringLiteral("1080"));
        QCOMPARE(second.combo(1)->currentIndex(), 11);
        QCOMPARE(second.window->state().Layers, layers);
        QCOMPARE(second.picture(), second.expectedPicture());
        const QRect screen = second.window->screen()->availableGeometry();
        QVERIFY(second.window->frameGeometry().height() >= screen.height() * 2 / 3 - 1);
        QVERIFY(screen.contains(second.window->frameGeometry()));
        QVERIFY(second.waku()->height() > classic.height() / 2);
        QVERIFY(second.viewShowsCanvas());
    } else {
        QCOMPARE(second.text1(1)->text(), QStringLiteral("120"));
        QCOMPARE(second.text1(2)->text(), QStringLiteral("100"));
        QCOMPARE(second.combo(1)->currentIndex(), 4);
        QCOMPARE(second.window->state().Layers, LayerTable());
        QCOMPARE(second.window->size(), classic);
    }
}

void TestMemory::minimumSize_cutsOffNoControl()
{
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.window->resize(1, 1);
    const QRect client = f.window->rect();
    QCOMPARE(client.size(), f.window->minimumSize());
    for (const QWidget *control : f.window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!control->isWindow() && control->isVisible())
            QVERIFY2(client.contains(control->geometry()), qPrintable(control->objectName()));
    }
    QVERIFY(f.viewShowsCanvas());
}

QTEST_MAIN(TestMemory)
#include "memory_test.moc"
