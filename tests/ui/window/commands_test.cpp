// The commands and the reactions of the controls: arrow steps and typing in
// the boxes, the layer controls, the file dialogs, saving the picture and
// the closing question.
#include "support/test_files.h"
#include "support/window_fixture.h"

#include "canvas/numeric_text.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

using namespace koyomira;
using namespace koyomira::test;
using namespace std::chrono;

namespace {

// The filter of old first, then one for every kind of picture read now.
const QString kBackgroundFilterText
    = QStringLiteral("画像ファイル(BMP JPG GIF) |*.BMP;*.JPG;*.JPEG;*.GIF"
                     "|すべての画像(BMP JPG GIF PNG WebP HEIC AVIF) "
                     "|*.BMP;*.JPG;*.JPEG;*.GIF;*.PNG;*.WEBP;*.HEIC;*.HEIF;*.HIF;*.AVIF"
                     "|すべてのファイル(*.*)|*.*");
// BMP first, as ever, then PNG and JPEG.
const QString kPictureFilterText = QStringLiteral(
    "Bitmapファイル(*.BMP) |*.BMP|PNGファイル(*.PNG) |*.PNG|JPEGファイル(*.JPG) |*.JPG;*.JPEG");

} // namespace

class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void arrowKey_stepsBoxAndRedraws_data();
    void arrowKey_stepsBoxAndRedraws();
    void typing_editsBoxAndCanvasFollows_data();
    void typing_editsBoxAndCanvasFollows();
    void invalidYear_leavesClearedCanvasSilently_data();
    void invalidYear_leavesClearedCanvasSilently();
    void checkButtons_setSelectedLayerOnly();
    void scrollStep_movesElementOnePixel_data();
    void scrollStep_movesElementOnePixel();
    void monthSelector_redraws();
    void chooseBackground_showsAndRemembersPicture();
    void unreadablePicture_isRefusedAndOldPhotoKept_data();
    void unreadablePicture_isRefusedAndOldPhotoKept();
    void savePicture_writesCanvasAndAsksBeforeReplacing();
    void savePicture_failureShowsTheMessage_data();
    void savePicture_failureShowsTheMessage();
    void cancelledDialog_changesNothing_data();
    void cancelledDialog_changesNothing();
    void otherIndexes_doNothing_data();
    void otherIndexes_doNothing();
    void closing_asksWhetherToSave_data();
    void closing_asksWhetherToSave();

    void nameFilters_showDescriptionsAsWritten();
    void qtFileDialog_startsFromRememberedName_data();
    void qtFileDialog_startsFromRememberedName();
    void qtQuestion_hasYesAndNo();
    void qtMessage_hasOkOnly();
};

void TestCommands::arrowKey_stepsBoxAndRedraws_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");

    QTest::newRow("Up in width at 100") << 2 << "100" << int(Qt::Key_Up) << "101";
    QTest::newRow("Right in width at 100") << 2 << "100" << int(Qt::Key_Right) << "101";
    QTest::newRow("Left in height at 120") << 1 << "120" << int(Qt::Key_Left) << "119";
    QTest::newRow("Down in height at 50 stays") << 1 << "50" << int(Qt::Key_Down) << "50";
    QTest::newRow("Down in year at 50 stays") << 0 << "50" << int(Qt::Key_Down) << "50";
    QTest::newRow("Up in year at 2002") << 0 << "2002" << int(Qt::Key_Up) << "2003";
    QTest::newRow("Down below the floor") << 1 << "7" << int(Qt::Key_Down) << "50";
    QTest::newRow("Up with no number") << 2 << "abc" << int(Qt::Key_Up) << "50";
    QTest::newRow("Up at 999 keeps all four digits") << 2 << "999" << int(Qt::Key_Up) << "1000";
}

void TestCommands::arrowKey_stepsBoxAndRedraws()
{
    QFETCH(int, box);
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(QString, after);

    WindowFixture f;
    f.text1(box)->setText(before);
    QTest::keyClick(f.text1(box), Qt::Key(key));
    QCOMPARE(f.text1(box)->text(), after);

    const int value = static_cast<int>(NumericValue(after));
    if (box == 0)
        QCOMPARE(yearShown(*f.window), value);
    else
        QCOMPARE(box == 1 ? f.picture().height() : f.picture().width(), value);
    QVERIFY(f.viewShowsCanvas());
    QCOMPARE(f.picture(), f.expectedPicture());
}

void TestCommands::typing_editsBoxAndCanvasFollows_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("typed"); // "\b" is Backspace
    QTest::addColumn<QString>("after");

    QTest::newRow("150 over the width") << 2 << "100" << true << "150"
                                        << "150";
    QTest::newRow("77 over the height") << 1 << "120" << true << "77"
                                        << "77";
    QTest::newRow("1999 over the year") << 0 << "2002" << true << "1999"
                                        << "1999";
    QTest::newRow("a digit into an empty box") << 2 << "" << false << "4"
                                               << "4";
    QTest::newRow("a phone's 1080 across") << 2 << "100" << true << "1080"
                                           << "1080";
    QTest::newRow("a phone's 2400 down") << 1 << "120" << true << "2400"
                                         << "2400";
    QTest::newRow("a fifth digit is refused") << 2 << "100" << true << "10800"
                                              << "1080";
    QTest::newRow("no digit added to 10000") << 2 << "10000" << false << "5"
                                             << "10000";
    QTest::newRow("10000 can be shortened") << 2 << "10000" << false << "\b"
                                            << "1000";
    QTest::newRow("the year takes five digits") << 0 << "" << false << "20021"
                                                << "20021";
}

void TestCommands::typing_editsBoxAndCanvasFollows()
{
    QFETCH(int, box);
    QFETCH(QString, before);
    QFETCH(bool, selectAll);
    QFETCH(QString, typed);
    QFETCH(QString, after);

    WindowFixture f;
    f.setBox(box, before);
    TextBox *edit = f.text1(box);
    edit->setFocus();
    if (selectAll)
        edit->selectAll();
    for (QChar c : typed) {
        if (c == u'\b')
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, QString(c));
    }
    QCOMPARE(edit->text(), after);

    if (box > 0 && NumericValue(after) <= CanvasSurface::kMaxSide) {
        const int value = static_cast<int>(NumericValue(after));
        QCOMPARE(box == 1 ? f.picture().height() : f.picture().width(), value);
        QCOMPARE(f.picture(), f.expectedPicture());
    } else if (box == 0 && after.size() <= 4) {
        QCOMPARE(yearShown(*f.window), after.toInt());
        QCOMPARE(f.picture(), f.expectedPicture());
    }
}

void TestCommands::invalidYear_leavesClearedCanvasSilently_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("nothing") << "";
    QTest::newRow("letters") << "abc";
    QTest::newRow("zero") << "0";
    QTest::newRow("five digits") << "20021";
}

void TestCommands::invalidYear_leavesClearedCanvasSilently()
{
    QFETCH(QString, typed);
    WindowFixture f;
    f.window->state().Layers[0].Backing = 1;
    TextBox *year = f.text1(0);
    year->selectAll();
    QTest::keyClick(year, Qt::Key_Delete);
    QTest::keyClicks(year, typed);
    QCOMPARE(year->text(), typed);

    // Cleared to the window colour: no calendar, no backing box.
    QCOMPARE(f.picture().size(), QSize(100, 120));
    QImage cleared(100, 120, QImage::Format_RGB32);
    cleared.fill(f.window->canvas().windowColor());
    QCOMPARE(f.picture(), cleared);
    QCOMPARE(f.waku()->size(), QSize(100, 120));
    QVERIFY(f.dialogs.questions.empty());
    QVERIFY(f.dialogs.fileRequests.empty());

    // A valid year brings the calendar back.
    year->setText(QStringLiteral("2002"));
    f.window->Command1Click(RedrawCommand);
    QCOMPARE(f.picture(), f.expectedPicture());
}

void TestCommands::checkButtons_setSelectedLayerOnly()
{
    WindowFixture f;
    // The dates layer: backing on, moved to (5, 7).
    QTest::mouseClick(f.check1(1), Qt::LeftButton);
    f.hScroll()->setValue(5);
    f.vScroll()->setValue(7);

    // The month label: hidden.
    f.combo(2)->setCurrentIndex(1);
    QCOMPARE(f.check1(0)->isChecked(), false);
    QCOMPARE(f.check1(1)->isChecked(), false);
    QCOMPARE(f.hScroll()->value(), 0);
    QCOMPARE(f.vScroll()->value(), 0);
    QTest::mouseClick(f.check1(0), Qt::LeftButton);

    const LayerTable &layers = f.window->state().Layers;
    QCOMPARE(layers[1], (LayerRec{0, 0, 1, 0}));
    QCOMPARE(layers[0], (LayerRec{5, 7, 0, 1}));
    QCOMPARE(layers[2], LayerRec{});
    QCOMPARE(f.picture(), f.expectedPicture());

    // Back on the dates: all four controls show that layer's own state.
    f.combo(2)->setCurrentIndex(0);
    QCOMPARE(f.check1(0)->isChecked(), false);
    QCOMPARE(f.check1(1)->isChecked(), true);
    QCOMPARE(f.hScroll()->value(), 5);
    QCOMPARE(f.vScroll()->value(), 7);
    QCOMPARE(layers[1].Hide, 1);

    // Showing a layer changes nothing in it; clicking again clears Hide.
    f.combo(2)->setCurrentIndex(1);
    QCOMPARE(f.check1(0)->isChecked(), true);
    QTest::mouseClick(f.check1(0), Qt::LeftButton);
    QCOMPARE(layers[1].Hide, 0);
    QCOMPARE(f.picture(), f.expectedPicture());
}

void TestCommands::scrollStep_movesElementOnePixel_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("forward"); // the key that steps up
    QTest::addColumn<int>("back");
    QTest::newRow("HScroll1, Right and Left") << true << int(Qt::Key_Right) << int(Qt::Key_Left);
    QTest::newRow("HScroll1, Down and Up") << true << int(Qt::Key_Down) << int(Qt::Key_Up);
    QTest::newRow("VScroll1, Down and Up") << false << int(Qt::Key_Down) << int(Qt::Key_Up);
    QTest::newRow("VScroll1, Right and Left") << false << int(Qt::Key_Right) << int(Qt::Key_Left);
}

void TestCommands::scrollStep_movesElementOnePixel()
{
    QFETCH(bool, horizontal);
    QFETCH(int, forward);
    QFETCH(int, back);
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.combo(2)->setCurrentIndex(2); // the year label
    const QImage before = f.picture().copy();
    const LayerRec &year = f.window->state().Layers[2];
    auto moved = [&] { return horizontal ? year.X : year.Y; };

    // A click on the arrow at the far end.
    QScrollBar *bar = horizontal ? f.hScroll() : f.vScroll();
    const QPoint farArrow = horizontal ? QPoint(bar->width() - 4, bar->height() / 2)
                                       : QPoint(bar->width() / 2, bar->height() - 4);
    QTest::mouseClick(bar, Qt::LeftButton, {}, farArrow);
    QCOMPARE(moved(), 1);
    QCOMPARE(horizontal ? year.Y : year.X, 0);
    QVERIFY(f.picture() != before);
    QCOMPARE(f.picture(), f.expectedPicture());

    // A click beside the thumb also moves by one.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(moved(), 2);

    // With the focus, the arrow keys step it either way.
    QTest::keyClick(bar, Qt::Key(forward));
    QCOMPARE(moved(), 3);
    QTest::keyClick(bar, Qt::Key(back));
    QTest::keyClick(bar, Qt::Key(back));
    QCOMPARE(moved(), 1);
    QCOMPARE(f.picture(), f.expectedPicture());
}

void TestCommands::monthSelector_redraws()
{
    WindowFixture f;
    f.combo(1)->setCurrentIndex(11);
    QVERIFY(f.window->state().CalendarDate == year_month_day(year(2002), December, day(1)));
    QCOMPARE(f.picture(), f.expectedPicture());
}

void TestCommands::chooseBackground_showsAndRemembersPicture()
{
    QTemporaryDir dir;
    const QString path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("背景.bmp")));
    QImage photo(300, 300, QImage::Format_RGB32);
    photo.fill(QColor(10, 100, 250));
    QVERIFY(photo.save(path, "BMP"));

    WindowFixture f;
    f.dialogs.fileAnswers = {path};
    QTest::mouseClick(f.command1(ChooseBackgroundCommand), Qt::LeftButton);

    QCOMPARE(f.dialogs.fileRequests.size(), size_t(1));
    const Dialogs::FileRequest &request = f.dialogs.fileRequests[0];
    QCOMPARE(request.mode, Dialogs::FileMode::Open);
    QCOMPARE(request.fileName, untitled());
    QCOMPARE(request.filter, kBackgroundFilterText);

    QCOMPARE(f.window->dialogNames()[Form1::BackgroundPictures], path);
    QCOMPARE(f.window->dialogNames()[Form1::SavedPictures], untitled());
    QCOMPARE(f.window->state().BackgroundPath, path);
    QCOMPARE(f.text2()->text(), path);
    QCOMPARE(f.picture().pixelColor(99, 119), QColor(10, 100, 250));
    QCOMPARE(f.picture(), f.expectedPicture());

    // The next time the dialog starts from the picture chosen.
    QTest::mouseClick(f.command1(ChooseBackgroundCommand), Qt::LeftButton);
    QCOMPARE(f.dialogs.fileRequests.back().fileName, path);
}

// A file that is no readable picture: the message, and the path box, the
// preview and the arrangement saved keep the photo they had (or none).
void TestCommands::unreadablePicture_isRefusedAndOldPhotoKept_data()
{
    QTest::addColumn<bool>("hadPhoto");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    QTest::newRow("a JPEG cut short, over a photo")
        << true << u"壊れた.jpg"_qs << QByteArray("\xFF\xD8\xFF\xE0 not really a JPEG")
        << u"画像ファイルが途中で切れています"_qs;
    QTest::newRow("a JPEG cut short, with none")
        << false << u"壊れた.jpg"_qs << QByteArray("\xFF\xD8\xFF\xE0 not really a JPEG")
        << u"画像ファイルが途中で切れています"_qs;
    QTest::newRow("text named as a picture") << true << u"メモ.png"_qs << QByteArray("shopping: milk, eggs\n")
                                             << u"読める種類の画像ではありません"_qs;
}

void TestCommands::unreadablePicture_isRefusedAndOldPhotoKept()
{
    QFETCH(bool, hadPhoto);
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString photo = QDir::toNativeSeparators(dir.filePath(QStringLiteral("背景.bmp")));
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(QColor(10, 100, 250));
    QVERIFY(image.save(photo, "BMP"));
    const QString broken = QDir::toNativeSeparators(dir.filePath(name));
    writeBytes(broken, bytes);

    WindowFixture f;
    f.dialogs.fileAnswers = {photo};
    if (hadPhoto)
        f.window->Command1Click(ChooseBackgroundCommand);
    const QImage shown = f.picture().copy();
    const QString path = hadPhoto ? photo : QString();
    f.dialogs.fileAnswers = {broken};
    f.window->Command1Click(ChooseBackgroundCommand);

    QCOMPARE(f.dialogs.messages.size(), size_t(1));
    // The program's message, then why in the window's words, and the file.
    QCOMPARE(f.dialogs.messages[0].text, u"ミスってます。\n"_qs + why + u"：'"_qs + name + u"'"_qs);
    QCOMPARE(f.text2()->text(), path);
    QCOMPARE(f.window->state().BackgroundPath, path);
    QCOMPARE(f.picture(), shown);
    f.window->Command1Click(RedrawCommand);
    QCOMPARE(f.picture(), shown);

    const QString saved = dir.filePath(QStringLiteral("配置.SET"));
    f.dialogs.fileAnswers = {saved};
    f.window->Command1Click(SaveSettingsCommand);
    const std::optional<SettingsRec> rec = ReadSettingsFile(saved);
    QVERIFY(rec);
    QCOMPARE(BackgroundPathOf(*rec), path);
}

void TestCommands::savePicture_writesCanvasAndAsksBeforeReplacing()
{
    QTemporaryDir dir;
    const QString path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("壁紙.bmp")));
    WindowFixture f;
    const QImage drawn = f.picture().copy();
    f.text1(0)->setText(QStringLiteral("1999")); // not drawn yet
    f.dialogs.fileAnswers = {path, path};

    QTest::mouseClick(f.command1(SavePictureCommand), Qt::LeftButton);
    QCOMPARE(f.dialogs.fileRequests.size(), size_t(1));
    const Dialogs::FileRequest &request = f.dialogs.fileRequests[0];
    QCOMPARE(request.mode, Dialogs::FileMode::Save);
    QCOMPARE(request.fileName, untitled());
    QCOMPARE(request.filter, kPictureFilterText);
    QVERIFY(request.confirmOverwrite); // from the first save on

    QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), drawn);
    QCOMPARE(f.window->dialogNames()[Form1::SavedPictures], path);
    QCOMPARE(yearShown(*f.window), 2002); // saved as it stood, no redraw

    QTest::mouseClick(f.command1(SavePictureCommand), Qt::LeftButton);
    QCOMPARE(f.dialogs.fileRequests.back().fileName, path);
    QVERIFY(f.dialogs.fileRequests.back().confirmOverwrite);
}

// A picture that was not saved is said so, with the message of a settings
// file's error; what was there before stays, and nothing is redrawn.
void TestCommands::savePicture_failureShowsTheMessage_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("no such folder") << QStringLiteral("no such folder");
    QTest::newRow("disk full") << QStringLiteral("disk full");
    QTest::newRow("size box emptied") << QStringLiteral("size box emptied");
}

void TestCommands::savePicture_failureShowsTheMessage()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QByteArray old("last month's picture");
    QString path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("壁紙.bmp")));
    writeBytes(path, old);
    WindowFixture f;
    if (fault == u"no such folder")
        path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("無い/壁紙.bmp")));
    else if (fault == u"size box emptied")
        f.setBox(1, QString());
    const QImage drawn = f.picture().copy();
    f.dialogs.fileAnswers = {path};
    {
        std::optional<FileSizeLimit> full;
        if (fault == u"disk full")
            full.emplace(1000);
        f.window->Command1Click(SavePictureCommand);
    }

    QCOMPARE(f.dialogs.messages.size(), size_t(1));
    QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("コヨミラ"));
    QCOMPARE(f.dialogs.messages[0].text, QStringLiteral("ミスってます。"));
    QCOMPARE(readBytes(path), fault == u"no such folder" ? QByteArray() : old);
    QCOMPARE(listing(dir.path()), QStringList{QStringLiteral("壁紙.bmp")});
    QCOMPARE(f.window->dialogNames()[Form1::SavedPictures], path); // done stays done
    QVERIFY(f.dialogs.questions.empty());
    QCOMPARE(f.picture(), drawn);
}

void TestCommands::cancelledDialog_changesNothing_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("background") << int(ChooseBackgroundCommand);
    QTest::newRow("save picture") << int(SavePictureCommand);
    QTest::newRow("save settings") << int(SaveSettingsCommand);
    QTest::newRow("load settings") << int(LoadSettingsCommand);
}

void TestCommands::cancelledDialog_changesNothing()
{
    QFETCH(int, command);
    WindowFixture f;
    const QImage drawn = f.picture().copy();
    const auto names = f.window->dialogNames();
    f.text1(0)->setText(QStringLiteral("1999")); // a redraw would show it

    f.window->Command1Click(command);
    QCOMPARE(f.dialogs.fileRequests.size(), size_t(1));
    QCOMPARE(f.window->dialogNames(), names);
    QCOMPARE(f.window->state().BackgroundPath, QString());
    QCOMPARE(f.text2()->text(), QString());
    QCOMPARE(f.window->state().Layers, LayerTable{});
    QCOMPARE(f.text1(0)->text(), QStringLiteral("1999"));
    QVERIFY(f.dialogs.messages.empty());
    QCOMPARE(yearShown(*f.window), 2002);
    QCOMPARE(f.picture(), drawn);
}

void TestCommands::otherIndexes_doNothing_data()
{
    QTest::addColumn<int>("command");
    for (int command : {7, 98, 100, -1})
        QTest::newRow(qPrintable(QString::number(command))) << command;
}

void TestCommands::otherIndexes_doNothing()
{
    QFETCH(int, command);
    WindowFixture f;
    f.text1(0)->setText(QStringLiteral("1999"));
    f.window->Command1Click(command);
    QVERIFY(f.dialogs.fileRequests.empty());
    QVERIFY(f.dialogs.questions.empty());
    QVERIFY(f.dialogs.messages.empty());
    QVERIFY(f.dialogs.modals.empty());
    QCOMPARE(yearShown(*f.window), 2002);
}

void TestCommands::closing_asksWhetherToSave_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void TestCommands::closing_asksWhetherToSave()
{
    QFETCH(bool, yes);
    QTemporaryDir dir;
    const QString path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("終了.SET")));
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.dialogs.answerYes = yes;
    f.dialogs.fileAnswers = {path};

    QVERIFY(f.window->close());
    QVERIFY(!f.window->isVisible());
    QCOMPARE(f.dialogs.questions.size(), size_t(1));
    QCOMPARE(f.dialogs.questions[0].title, QStringLiteral("コヨミラ"));
    QCOMPARE(f.dialogs.questions[0].text,
        QStringLiteral("設定を保存して終了しますか？いいえを押すと保存せず終了します。"));

    // Yes saves the settings through their dialog; No touches no file.
    if (yes) {
        QCOMPARE(f.dialogs.fileRequests.size(), size_t(1));
        QCOMPARE(f.dialogs.fileRequests[0].mode, Dialogs::FileMode::Save);
        QCOMPARE(f.dialogs.fileRequests[0].filter, QStringLiteral("設定ファイル(*.SET) |*.SET"));
        QCOMPARE(QFileInfo(path).size(), 58); // the arrangement of a start in 2002
    } else {
        QVERIFY(f.dialogs.fileRequests.empty());
        QVERIFY(!QFile::exists(path));
    }
}

void TestCommands::nameFilters_showDescriptionsAsWritten()
{
    // Patterns match either case, as on Windows: "photo.jpg" is a "*.JPG".
    QCOMPARE(QtNameFilters(kBackgroundFilterText),
        QStringList({QStringLiteral("画像ファイル(BMP JPG GIF)  (*.[Bb][Mm][Pp] *.[Jj][Pp][Gg] "
                                    "*.[Jj][Pp][Ee][Gg] *.[Gg][Ii][Ff])"),
            QStringLiteral(
                "すべての画像(BMP JPG GIF PNG WebP HEIC AVIF)  (*.[Bb][Mm][Pp] *.[Jj][Pp][Gg] "
                "*.[Jj][Pp][Ee][Gg] *.[Gg][Ii][Ff] *.[Pp][Nn][Gg] *.[Ww][Ee][Bb][Pp] *.[Hh][Ee][Ii][Cc] "
                "*.[Hh][Ee][Ii][Ff] *.[Hh][Ii][Ff] *.[Aa][Vv][Ii][Ff])"),
            QStringLiteral("すべてのファイル(*.*) (*)")}));
    QCOMPARE(QtNameFilters(kPictureFilterText),
        QStringList({QStringLiteral("Bitmapファイル(*.BMP)  (*.[Bb][Mm][Pp])"),
            QStringLiteral("PNGファイル(*.PNG)  (*.[Pp][Nn][Gg])"),
            QStringLiteral("JPEGファイル(*.JPG)  (*.[Jj][Pp][Gg] *.[Jj][Pp][Ee][Gg])")}));

    // What the dialog shows is the description before the patterns.
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(QtNameFilters(kBackgroundFilterText));
    auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QCOMPARE(types->count(), 3);
    QCOMPARE(types->itemText(0), QStringLiteral("画像ファイル(BMP JPG GIF)"));
    QCOMPARE(types->itemText(1), QStringLiteral("すべての画像(BMP JPG GIF PNG WebP HEIC AVIF)"));
    QCOMPARE(types->itemText(2), QStringLiteral("すべてのファイル(*.*)"));
}

void TestCommands::qtFileDialog_startsFromRememberedName_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("accept");
    QTest::newRow("save, chosen") << true << true;
    QTest::newRow("save, cancelled") << true << false;
    QTest::newRow("open, chosen") << false << true;
    QTest::newRow("open, cancelled") << false << false;
}

void TestCommands::qtFileDialog_startsFromRememberedName()
{
    QFETCH(bool, save);
    QFETCH(bool, accept);

    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("壁紙.bmp"));
    if (!save) {
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const Dialogs::FileRequest request{save ? Dialogs::FileMode::Save : Dialogs::FileMode::Open,
        QDir::toNativeSeparators(dir.filePath(QStringLiteral("無題"))), kPictureFilterText, save, {}, false};

    QString directory;
    QStringList selected;
    QFileDialog::AcceptMode mode{};
    bool confirms = false;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        directory = dialog->directory().absolutePath();
        selected = dialog->selectedFiles();
        mode = dialog->acceptMode();
        confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        if (accept) {
            dialog->selectFile(chosen);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
    });
    QtDialogs dialogs;
    const std::optional<QString> answer = dialogs.askFileName(nullptr, request);

    QCOMPARE(directory, QDir(dir.path()).absolutePath());
    // The extension of the type chosen is added once the dialog returns.
    QCOMPARE(selected, QStringList({dir.filePath(QStringLiteral("無題"))}));
    QCOMPARE(mode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    QCOMPARE(confirms, save);
    if (accept)
        QCOMPARE(answer, std::optional(QDir::toNativeSeparators(chosen)));
    else
        QCOMPARE(answer, std::nullopt);
}

void TestCommands::qtQuestion_hasYesAndNo()
{
    for (bool yes : {true, false}) {
        QString title, text;
        QMessageBox::StandardButtons buttons;
        whenModal<QMessageBox>([&](QMessageBox *box) {
            title = box->windowTitle();
            text = box->text();
            buttons = box->standardButtons();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        QtDialogs dialogs;
        QCOMPARE(dialogs.askYesNo(nullptr, QStringLiteral("コヨミラ"), QStringLiteral("終了？")), yes);
        QCOMPARE(title, QStringLiteral("コヨミラ"));
        QCOMPARE(text, QStringLiteral("終了？"));
        QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
    }
}

void TestCommands::qtMessage_hasOkOnly()
{
    QString title, text;
    QMessageBox::StandardButtons buttons;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    QtDialogs dialogs;
    dialogs.showMessage(nullptr, QStringLiteral("コヨミラ"), QStringLiteral("ミスってます。"));
    QCOMPARE(title, QStringLiteral("コヨミラ"));
    QCOMPARE(text, QStringLiteral("ミスってます。"));
    QCOMPARE(buttons, QMessageBox::Ok);
}

QTEST_MAIN(TestCommands)
#include "commands_test.moc"
