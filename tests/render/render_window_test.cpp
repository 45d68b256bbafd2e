// koyomira-render against the window itself. The window loads a settings
// file with "設定呼出" and saves its picture with "画像保存"; koyomira-render
// draws the same file. Both BMP files must be the same bytes.

#include "settings/settings_file.h"
#include "support/test_files.h"
#include "support/window_fixture.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace koyomira;
using koyomira::test::readBytes;
using koyomira::test::WindowFixture;

class TestRenderMatchesWindow : public QObject {
    Q_OBJECT

private slots:
    void savedPicture_equalsRender_data();
    void savedPicture_equalsRender();
};

void TestRenderMatchesWindow::savedPicture_equalsRender_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<bool>("photo");
    QTest::addColumn<int>("datesX"); // beyond the canvas: held inside
    QTest::addColumn<int>("monthHide");

    QTest::newRow("August 2002 over a photo") << QStringLiteral("2002") << 8 << true << 900 << 0;
    QTest::newRow("December on white, month hidden") << QStringLiteral("1999") << 12 << false << 30 << 1;
    QTest::newRow("February of a leap year") << QStringLiteral("2024") << 2 << true << 0 << 0;
}

void TestRenderMatchesWindow::savedPicture_equalsRender()
{
    QFETCH(QString, year);
    QFETCH(int, month);
    QFETCH(bool, photo);
    QFETCH(int, datesX);
    QFETCH(int, monthHide);

    QTemporaryDir dir;
    SettingsRec rec;
    rec.Layers[DatesLayer] = {datesX, 150, 0, 1};
    rec.Layers[MonthLayer] = {5, 3, static_cast<std::int16_t>(monthHide), 0};
    rec.Layers[YearLayer] = {30, 100, 0, 1};
    rec.Texts[YearText] = year;
    rec.Texts[HeightText] = QStringLiteral("240");
    rec.Texts[WidthText] = QStringLiteral("160");
    if (photo) {
        QImage picture(400, 500, QImage::Format_RGB32);
        QPainter painter(&picture);
        painter.fillRect(0, 0, 200, 250, QColor(10, 100, 250));
        painter.fillRect(200, 0, 200, 250, QColor(240, 240, 40));
        painter.fillRect(0, 250, 400, 250, QColor(30, 30, 30));
        painter.end();
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(picture.save(path, "JPEG", 90));
        SetBackgroundPath(rec, path);
    }
    const QString settings = dir.filePath(QStringLiteral("wall.SET"));
    QVERIFY(SaveSettingsFile(settings, rec));

    // The window loads the file as the user's "設定呼出" does.
    WindowFixture f;
    f.dialogs.fileAnswers = {settings};
    f.window->Command1Click(LoadSettingsCommand);
    QVERIFY(f.dialogs.messages.empty());
    QCOMPARE(f.window->state().Layers[YearLayer], rec.Layers[YearLayer]);
    f.combo(1)->setCurrentIndex(month - 1);
    const QString saved = dir.filePath(QStringLiteral("window.bmp"));
    f.dialogs.fileAnswers = {saved};
    f.window->Command1Click(SavePictureCommand);
    QVERIFY(QFile::exists(saved));

    QProcess render;
    render.setWorkingDirectory(dir.path());
    render.start(QStringLiteral(KOYOMIRA_RENDER_PROGRAM),
        {QStringLiteral("--month"), QString::number(month), QStringLiteral("--output"),
            QStringLiteral("render.bmp"), settings});
    QVERIFY(render.waitForFinished(180'000));
    QCOMPARE(render.exitCode(), 0);
    QCOMPARE(render.readAllStandardError(), QByteArray());

    const QByteArray fromWindow = readBytes(saved);
    QVERIFY(fromWindow.size() > 54);
    QVERIFY2(readBytes(dir.filePath(QStringLiteral("render.bmp"))) == fromWindow,
        "the program's BMP differs from the window's");
}

QTEST_MAIN(TestRenderMatchesWindow)
#include "render_window_test.moc"
