// The settings commands: 設定保存 and 設定呼出 through their dialog, the
// settings file and the redraw that follows, and the message on a file
// error.
#include "support/window_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace koyomira;
using namespace koyomira::test;

namespace {

const QString kSettingsFilterText = QStringLiteral("設定ファイル(*.SET) |*.SET");

// Everything under a folder, hidden files included, with sizes and contents.
QStringList tree(const QString &root)
{
    QStringList entries;
    const QDir dir(root);
    for (const QFileInfo &info : dir.entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (info.isDir()) {
            entries << info.fileName() + u'/';
            for (const QString &inner : tree(info.filePath()))
                entries << info.fileName() + u'/' + inner;
        } else {
            QFile file(info.filePath());
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?");
            entries << info.fileName() + u' ' + QString::fromLatin1(bytes.toHex());
        }
    }
    return entries;
}

QString writePicture(const QString &path, const QColor &colour)
{
    QImage picture(2100, 700, QImage::Format_RGB32);
    picture.fill(colour);
    if (!picture.save(path, "BMP"))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class TestSettingsCommands : public QObject {
    Q_OBJECT

private slots:
    void saveThenLoad_restoresArrangementAndCanvasFollows();
    void emptyFile_loadsZerosAndRedrawFailsSilently();
    void unopenableName_showsMessageAndChangesNothingOnDisk_data();
    void unopenableName_showsMessageAndChangesNothingOnDisk();
};

void TestSettingsCommands::saveThenLoad_restoresArrangementAndCanvasFollows()
{
    QTemporaryDir dir;
    const QString background = writePicture(
        QDir::toNativeSeparators(dir.filePath(QStringLiteral("写真 ケータイ.bmp"))), QColor(10, 100, 250));
    const QString file = QDir::toNativeSeparators(dir.filePath(QStringLiteral("配置.SET")));

    // An arrangement for a picture larger than the window starts with: the
    // dates grid far right, the others off the canvas or at odd places.
    WindowFixture saving;
    saving.dialogs.fileAnswers = {background, file};
    saving.window->Command1Click(ChooseBackgroundCommand);
    LayerTable &layers = saving.window->state().Layers;
    layers[0] = {1500, 500, 0, 1};
    layers[1] = {-5, 7, 1, 0};
    layers[2] = {3000, -2, 0, 1};
    saving.text1(0)->setText(QStringLiteral("1999"));
    saving.text1(1)->setText(QStringLiteral("600"));
    saving.text1(2)->setText(QStringLiteral("2000"));
    saving.window->Command1Click(RedrawCommand);
    const LayerTable arranged = layers;
    QCOMPARE(layers[0].X, 1500);

    saving.window->Command1Click(SaveSettingsCommand);
    QCOMPARE(saving.dialogs.fileRequests.size(), size_t(2));
    const Dialogs::FileRequest &save = saving.dialogs.fileRequests[1];
    QCOMPARE(save.mode, Dialogs::FileMode::Save);
    QCOMPARE(save.fileName, untitled());
    QCOMPARE(save.filter, kSettingsFilterText);
    QVERIFY(save.confirmOverwrite);
    QCOMPARE(saving.window->dialogNames()[Form1::SettingsFiles], file);
    QVERIFY(QFileInfo(file).size() > 36);

    // A window fresh at 100 x 120 loads it.
    WindowFixture loading;
    loading.dialogs.fileAnswers = {file};
    loading.window->Command1Click(LoadSettingsCommand);
    QCOMPARE(loading.dialogs.fileRequests.size(), size_t(1));
    const Dialogs::FileRequest &open = loading.dialogs.fileRequests[0];
    QCOMPARE(open.mode, Dialogs::FileMode::Open);
    QCOMPARE(open.fileName, untitled());
    QCOMPARE(open.filter, kSettingsFilterText);
    QCOMPARE(loading.window->dialogNames()[Form1::SettingsFiles], file);

    QCOMPARE(loading.window->state().Layers, arranged);
    QCOMPARE(loading.text1(0)->text(), QStringLiteral("1999"));
    QCOMPARE(loading.text1(1)->text(), QStringLiteral("600"));
    QCOMPARE(loading.text1(2)->text(), QStringLiteral("2000"));
    QCOMPARE(loading.text2()->text(), background);
    QCOMPARE(loading.window->state().BackgroundPath, background);
    QVERIFY(loading.dialogs.messages.empty());

    // The canvas follows, and the dates grid keeps its place on it.
    QCOMPARE(yearShown(*loading.window), 1999);
    QCOMPARE(loading.picture().size(), QSize(2000, 600));
    QVERIFY(loading.viewShowsCanvas());
    QCOMPARE(loading.picture().pixelColor(1999, 599), QColor(10, 100, 250));
    QCOMPARE(loading.picture(), loading.expectedPicture());
    QCOMPARE(loading.picture(), saving.picture());
}

void TestSettingsCommands::emptyFile_loadsZerosAndRedrawFailsSilently()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("空.SET"));
    {
        QFile empty(file);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    WindowFixture f;
    f.window->state().Layers[2] = {4, 5, 0, 1};
    f.window->Command1Click(RedrawCommand);
    f.dialogs.fileAnswers = {file};
    f.window->Command1Click(LoadSettingsCommand);

    QCOMPARE(f.window->state().Layers, LayerTable{});
    for (int i = 0; i < 3; ++i)
        QCOMPARE(f.text1(i)->text(), QString());
    QCOMPARE(f.text2()->text(), QString());
    QCOMPARE(f.window->state().BackgroundPath, QString());
    QVERIFY(f.dialogs.messages.empty());
    // No year to draw: the redraw ends at the date, on an empty canvas.
    QCOMPARE(f.window->canvas().width(), 0);
    QCOMPARE(f.window->canvas().height(), 0);
    QCOMPARE(yearShown(*f.window), 2002);
    QCOMPARE(QFileInfo(file).size(), 0);
}

void TestSettingsCommands::unopenableName_showsMessageAndChangesNothingOnDisk_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("name");
    QTest::newRow("load a missing file") << int(LoadSettingsCommand) << "missing.SET";
    QTest::newRow("load a folder") << int(LoadSettingsCommand) << "sub";
    QTest::newRow("save into a missing folder") << int(SaveSettingsCommand) << "no/such/a.SET";
    QTest::newRow("save onto a folder") << int(SaveSettingsCommand) << "sub";
}

void TestSettingsCommands::unopenableName_showsMessageAndChangesNothingOnDisk()
{
    QFETCH(int, command);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QFile kept(dir.filePath(QStringLiteral("kept.SET")));
    QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("\x01\x02\x03") == 3);
    kept.close();
    const QStringList before = tree(dir.path());
    const QString path = QDir::toNativeSeparators(dir.filePath(name));

    WindowFixture f;
    f.window->state().Layers[0] = {3, 4, 0, 1};
    f.window->Command1Click(RedrawCommand);
    const LayerTable layers = f.window->state().Layers;
    f.text1(0)->setText(QStringLiteral("1999")); // not drawn yet
    f.dialogs.fileAnswers = {path};
    f.window->Command1Click(command);

    QCOMPARE(f.dialogs.messages.size(), size_t(1));
    QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("コヨミラ"));
    QCOMPARE(f.dialogs.messages[0].text, QStringLiteral("ミスってます。"));
    QCOMPARE(tree(dir.path()), before);
    QCOMPARE(f.window->state().Layers, layers);
    QCOMPARE(f.text1(0)->text(), QStringLiteral("1999"));
    QCOMPARE(f.text1(1)->text(), QStringLiteral("120"));
    QCOMPARE(f.text1(2)->text(), QStringLiteral("100"));
    QCOMPARE(f.window->dialogNames()[Form1::SettingsFiles], path); // the name stays remembered
    // The command goes on to its redraw.
    QCOMPARE(yearShown(*f.window), 1999);
    QCOMPARE(f.picture(), f.expectedPicture());
}

QTEST_MAIN(TestSettingsCommands)
#include "settings_commands_test.moc"
