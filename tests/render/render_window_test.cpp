// koyomira-render against the window itself. The window loads a settings
// file with "設定呼出" and saves its picture with "画像保存"; koyomira-render
// draws the same file. Both BMP files must be the same bytes, and the
// window's must not change with the desktop's scaling or font settings.

#include "canvas/element_ink.h"
#include "settings/settings_file.h"
#include "support/desktop_settings.h"
#include "support/test_files.h"
#include "support/window_fixture.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace koyomira;
using koyomira::test::readBytes;
using koyomira::test::WindowFixture;

namespace {

// Run as `render_window_test --export SETTINGS MONTH OUT.bmp`, the program
// is a window that loads the settings file with "設定呼出", picks the month
// and saves its picture with "画像保存", as a user would.
constexpr QLatin1StringView kExportMode("--export");

int exportAsTheUserWould(const QStringList &arguments)
{
    WindowFixture f;
    f.dialogs.fileAnswers = {arguments[0]};
    f.window->Command1Click(LoadSettingsCommand);
    f.combo(1)->setCurrentIndex(arguments[1].toInt() - 1);
    f.dialogs.fileAnswers = {arguments[2]};
    f.window->Command1Click(SavePictureCommand);
    return f.dialogs.messages.empty() && QFile::exists(arguments[2]) ? 0 : 1;
}

QString writePhoto(const QString &path)
{
    QImage picture(400, 500, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 200, 250, QColor(10, 100, 250));
    painter.fillRect(200, 0, 200, 250, QColor(240, 240, 40));
    painter.fillRect(0, 250, 400, 250, QColor(30, 30, 30));
    painter.end();
    picture.save(path, "JPEG", 90);
    return path;
}

} // namespace

class TestRenderMatchesWindow : public QObject {
    Q_OBJECT

private slots:
    void savedPicture_equalsRender_data();
    void savedPicture_equalsRender();
    void savedPicture_isTheSameBytesWhateverTheDesktopSettings();
};

void TestRenderMatchesWindow::savedPicture_equalsRender_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<bool>("photo");
    QTest::addColumn<int>("datesX"); // beyond the canvas: held inside
    QTest::addColumn<int>("monthHide");
    QTest::addColumn<QString>("options"); // string 3
    QTest::addColumn<QSize>("size"); // of the file's picture; empty for 160 x 240
    QTest::addColumn<int>("selected"); // the layer selected in the window
    QTest::addColumn<int>("scaleTo"); // picked in the window, given to the renderer; 0 for none
    QTest::addColumn<QSize>("resizeTo"); // typed in the window, its settings saved and rendered

    const QSize classic;
    const QSize large(400, 480);
    QTest::newRow("August 2002 over a photo")
        << QStringLiteral("2002") << 8 << true << 900 << 0 << QString() << classic << 0 << 0 << QSize();
    QTest::newRow("December on white, month hidden")
        << QStringLiteral("1999") << 12 << false << 30 << 1 << QString() << classic << 0 << 0 << QSize();
    QTest::newRow("February of a leap year")
        << QStringLiteral("2024") << 2 << true << 0 << 0 << QString() << classic << 0 << 0 << QSize();
    QTest::newRow("May 2026 at scale 4 over a photo, holidays")
        << QStringLiteral("2026") << 5 << true << 2 << 0 << QStringLiteral("koyomira:scale=4;holidays=1")
        << large << 0 << 0 << QSize();
    QTest::newRow("the photo filling, zoomed and moved")
        << QStringLiteral("2026") << 6 << true << 0 << 0
        << QStringLiteral("koyomira:photo=fill;zoom=170;pan=-123456,98765") << large << 0 << 0 << QSize();
    QTest::newRow("the photo whole over its blurred copy")
        << QStringLiteral("2026") << 7 << true << 0 << 0 << QStringLiteral("koyomira:photo=fit;margin=blur")
        << large << 0 << 0 << QSize();
    QTest::newRow("the photo whole, zoomed, on a colour")
        << QStringLiteral("2026") << 8 << true << 0 << 0
        << QStringLiteral("koyomira:photo=fit;zoom=130;pan=200000,0;margin=204060") << large << 0 << 0
        << QSize();
    QTest::newRow("the photo filling and moved, the canvas made smaller")
        << QStringLiteral("2027") << 3 << true << 100 << 0
        << QStringLiteral("koyomira:scale=4;photo=fill;zoom=220;pan=150000,-50000") << QSize(1440, 3200) << 0
        << 0 << QSize(1080, 2400);
    QTest::newRow("scale 2, another program's string 3")
        << QStringLiteral("2026") << 11 << true << 0 << 0 << QStringLiteral("memo") << large << 0 << 2
        << QSize();
    // An arrangement made at x4 for a 1440 x 3200 screen, drawn at x12: it
    // grows as a whole, in the window as in the renderer.
    QTest::newRow("x4 -> x12, the year label selected")
        << QStringLiteral("2027") << 10 << true << 500 << 0 << QStringLiteral("koyomira:scale=4")
        << QSize(1440, 3200) << 2 << 12 << QSize();
    // The same screen made smaller with another element selected: the grid
    // placed low right is held on the picture, and the saved settings draw
    // the same picture in the renderer.
    QTest::newRow("1440 x 3200 -> 1080 x 2400, the month label selected")
        << QStringLiteral("2027") << 5 << true << 1100 << 0 << QStringLiteral("koyomira:scale=4")
        << QSize(1440, 3200) << 1 << 0 << QSize(1080, 2400);
    QTest::newRow("the look: automatic colours on rounded black panels, a large month, from Monday")
        << QStringLiteral("2027") << 8 << true << 60 << 0
        << QStringLiteral(
               "koyomira:scale=4;colours=auto;backing=black;opacity=60;rounded=1;monthsize=2;monday=1")
        << large << 0 << 0 << QSize();
    QTest::newRow("x1 -> x16 and a smaller canvas")
        << QStringLiteral("2027") << 1 << false << 60 << 0 << QString() << QSize(1440, 3200) << 0 << 16
        << QSize(1080, 2400);
}

void TestRenderMatchesWindow::savedPicture_equalsRender()
{
    QFETCH(QString, year);
    QFETCH(int, month);
    QFETCH(bool, photo);
    QFETCH(int, datesX);
    QFETCH(int, monthHide);
    QFETCH(QString, options);
    QFETCH(QSize, size);
    QFETCH(int, selected);
    QFETCH(int, scaleTo);
    QFETCH(QSize, resizeTo);

    QTemporaryDir dir;
    SettingsRec rec;
    rec.Texts[OptionsText] = options;
    rec.Layers[DatesLayer] = {datesX, 150, 0, 1};
    rec.Layers[MonthLayer] = {5, 3, static_cast<std::int16_t>(monthHide), 0};
    rec.Layers[YearLayer] = {30, 100, 0, 1};
    rec.Texts[YearText] = year;
    rec.Texts[HeightText] = QString::number(size.isEmpty() ? 240 : size.height());
    rec.Texts[WidthText] = QString::number(size.isEmpty() ? 160 : size.width());
    if (size.height() > 1000)
        rec.Layers[DatesLayer].Y = 2900; // low on the tall screen
    if (photo)
        SetBackgroundPath(rec, writePhoto(dir.filePath(QStringLiteral("photo.jpg"))));
    const QString settings = dir.filePath(QStringLiteral("wall.SET"));
    QVERIFY(SaveSettingsFile(settings, rec));

    // The window loads the file as the user's "設定呼出" does.
    WindowFixture f;
    f.dialogs.fileAnswers = {settings};
    f.window->Command1Click(LoadSettingsCommand);
    QVERIFY(f.dialogs.messages.empty());
    QCOMPARE(f.window->state().Layers[YearLayer], rec.Layers[YearLayer]);
    QCOMPARE(f.window->state().Options, OptionsOf(rec));
    f.combo(2)->setCurrentIndex(selected);
    if (scaleTo > 0)
        f.scale()->setCurrentIndex(scaleTo - 1); // drawn so, though a file of another program cannot keep it
    if (!resizeTo.isEmpty()) {
        f.setBox(1, QString::number(resizeTo.height()));
        f.setBox(2, QString::number(resizeTo.width()));
    }
    f.combo(1)->setCurrentIndex(month - 1);
    const QString saved = dir.filePath(QStringLiteral("window.bmp"));
    f.dialogs.fileAnswers = {saved};
    f.window->Command1Click(SavePictureCommand);
    QVERIFY(QFile::exists(saved));
    // Nothing is left off the picture: every element stands where the
    // picture offers it room.
    for (int layer = 0; layer < kLayerCount; ++layer) {
        const LayerRange range = RangeForLayer(f.window->canvas(), layer, f.window->state().Options);
        const LayerRec &placed = f.window->state().Layers[layer];
        QVERIFY(placed.X >= range.minX && placed.X <= range.maxX);
        QVERIFY(placed.Y >= range.minY && placed.Y <= range.maxY);
    }

    QString rendered = settings;
    if (!resizeTo.isEmpty()) {
        rendered = dir.filePath(QStringLiteral("resized.SET"));
        f.dialogs.fileAnswers = {rendered};
        f.window->Command1Click(SaveSettingsCommand);
        QVERIFY(f.dialogs.messages.empty());
    }
    QProcess render;
    render.setWorkingDirectory(dir.path());
    QStringList arguments{QStringLiteral("--month"), QString::number(month), QStringLiteral("--output"),
        QStringLiteral("render.bmp"), rendered};
    if (scaleTo > 0 && resizeTo.isEmpty())
        arguments.prepend(QStringLiteral("--scale=%1").arg(scaleTo));
    render.start(QStringLiteral(KOYOMIRA_RENDER_PROGRAM), arguments);
    QVERIFY(render.waitForFinished(180'000));
    QCOMPARE(render.exitCode(), 0);
    QCOMPARE(render.readAllStandardError(), QByteArray());

    const QByteArray fromWindow = readBytes(saved);
    QVERIFY(fromWindow.size() > 54);
    QVERIFY2(readBytes(dir.filePath(QStringLiteral("render.bmp"))) == fromWindow,
        "the program's BMP differs from the window's");
}

// The window in a process of its own for each desktop setting, as the user
// would start it there; what it saves must be the plain desktop's bytes.
void TestRenderMatchesWindow::savedPicture_isTheSameBytesWhateverTheDesktopSettings()
{
    QTemporaryDir dir;
    SettingsRec december;
    december.Texts[YearText] = QStringLiteral("2026");
    december.Texts[HeightText] = QStringLiteral("120");
    december.Texts[WidthText] = QStringLiteral("100");
    SettingsRec photo;
    photo.Layers[DatesLayer] = {900, 150, 0, 1};
    photo.Layers[MonthLayer] = {5, 3, 0, 0};
    photo.Layers[YearLayer] = {30, 100, 0, 1};
    photo.Texts[YearText] = QStringLiteral("2002");
    photo.Texts[HeightText] = QStringLiteral("240");
    photo.Texts[WidthText] = QStringLiteral("160");
    SetBackgroundPath(photo, writePhoto(dir.filePath(QStringLiteral("photo.jpg"))));
    struct Arrangement {
        QString file;
        int month;
    };
    const std::vector<Arrangement> arrangements{
        {dir.filePath(QStringLiteral("december.SET")), 12}, {dir.filePath(QStringLiteral("photo.SET")), 8}};
    QVERIFY(SaveSettingsFile(arrangements[0].file, december));
    QVERIFY(SaveSettingsFile(arrangements[1].file, photo));

    const std::vector<test::DesktopSetting> desktops
        = test::DesktopSettings(dir.filePath(QStringLiteral("desktops")));
    // The windows all run side by side, each saving into a file of its own.
    struct Run {
        const test::DesktopSetting *desktop;
        size_t arrangement;
        QString saved;
        std::unique_ptr<QProcess> window = std::make_unique<QProcess>();
    };
    std::vector<Run> runs;
    for (const test::DesktopSetting &desktop : desktops) {
        for (size_t i = 0; i < arrangements.size(); ++i) {
            Run &run = runs.emplace_back(
                Run{&desktop, i, dir.filePath(desktop.name + u'-' + QString::number(i) + u".bmp")});
            run.window->setProcessEnvironment(desktop.environment);
            run.window->start(QCoreApplication::applicationFilePath(),
                {kExportMode, arrangements[i].file, QString::number(arrangements[i].month), run.saved});
        }
    }
    std::vector<QByteArray> plain(arrangements.size());
    for (Run &run : runs) {
        const QString &name = run.desktop->name;
        QVERIFY2(run.window->waitForFinished(60'000), qPrintable(name + u": " + run.window->errorString()));
        QVERIFY2(run.window->exitStatus() == QProcess::NormalExit && run.window->exitCode() == 0,
            qPrintable(name + u": " + QString::fromLocal8Bit(run.window->readAllStandardError())));
        const QByteArray bytes = readBytes(run.saved);
        QVERIFY(bytes.size() > 54);
        if (run.desktop == &desktops.front())
            plain[run.arrangement] = bytes;
        else
            QVERIFY2(bytes == plain[run.arrangement],
                qPrintable(name + u" changes " + arrangements[run.arrangement].file));
    }
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 5 && arguments[1] == kExportMode)
        return exportAsTheUserWould(arguments.mid(2));
    TestRenderMatchesWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "render_window_test.moc"
