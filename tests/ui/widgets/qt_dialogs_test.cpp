// The real dialogs as the user meets them: Qt's own texts in Japanese once
// the program has loaded Qt's Japanese catalogue, the extension a save
// dialog adds to a bare name, and where the dialogs start when the
// program's folder is closed to the user.
#include "support/test_files.h"
#include "support/unprivileged.h"
#include "support/window_fixture.h"

#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_japanese.h"
#include "ui/widgets/texts.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <optional>

using namespace koyomira;
using namespace koyomira::test;

namespace {

const QString kPictureFilterText = kPictureFilter.toString();
const QString kSettingsFilterText = kSettingsFilter.toString();

QStringList buttonTexts(const QMessageBox *box)
{
    QStringList texts;
    for (const QAbstractButton *button : box->buttons())
        texts << button->text();
    return texts;
}

// Every text a user can read in a dialog (labels, buttons, tooltips, the
// file list's column heads) that still holds an English word. The filter's
// own description and the folder's path are the program's and the user's.
QStringList englishTextsIn(const QWidget *dialog)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList texts{dialog->windowTitle()};
    for (const QWidget *widget : dialog->findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        texts << widget->toolTip();
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts << label->text();
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            texts << button->text();
        if (const auto *header = qobject_cast<const QHeaderView *>(widget)) {
            for (int section = 0; section < header->count(); ++section)
                if (!header->isSectionHidden(section))
                    texts << header->model()->headerData(section, header->orientation()).toString();
        }
    }
    QStringList english;
    for (QString text : texts) {
        text.remove(QStringLiteral("Bitmapファイル(*.BMP)")).remove(QStringLiteral("(*.SET)"));
        text.remove(QRegularExpression(QStringLiteral("\\(&?[A-Z]\\)"))); // the access key: 保存(&S)
        if (text.contains(word))
            english << text;
    }
    return english;
}

} // namespace

class TestQtDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void closingQuestion_buttonsReadHaiAndIie();
    void message_buttonReadsOk();
    void colourDialog_givesTheColourChosenOrNothing();
    void fileDialogs_speakJapanese_data();
    void fileDialogs_speakJapanese();
    void overwriteQuestion_isJapanese();

    void saveDialog_addsFilterExtensionToBareName_data();
    void saveDialog_addsFilterExtensionToBareName();
    void defaultSuffix_isFirstPatternsExtension();
    void typeChosen_givesBareNameItsExtension_data();
    void typeChosen_givesBareNameItsExtension();
    void nameMadeWithExtension_isAskedAboutBeforeReplacing_data();
    void nameMadeWithExtension_isAskedAboutBeforeReplacing();

    void startFolder_isUsersOwnWhereProgramFolderIsClosed();
};

void TestQtDialogs::initTestCase()
{
    QVERIFY2(InstallQtJapanese(), "Qt's Japanese catalogue (qt6-translations-l10n) is installed");
}

// The real window closing with the real question: its text is the
// program's, its buttons Qt's, in Japanese. No saves nothing.
void TestQtDialogs::closingQuestion_buttonsReadHaiAndIie()
{
    QtDialogs dialogs;
    Form1 window(dialogs, [] { return QDate(2002, 5, 15); });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString title, text;
    QStringList buttons, yesNo;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        buttons = buttonTexts(box);
        yesNo = {box->button(QMessageBox::Yes)->text(), box->button(QMessageBox::No)->text()};
        box->button(QMessageBox::No)->click();
    });
    QVERIFY(window.close());

    QCOMPARE(title, QStringLiteral("コヨミラ"));
    QCOMPARE(text, kClosingQuestion.toString());
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(yesNo, QStringList({QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)")}));
    QVERIFY(!window.isVisible());
}

void TestQtDialogs::message_buttonReadsOk()
{
    QStringList buttons;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        buttons = buttonTexts(box);
        box->button(QMessageBox::Ok)->click();
    });
    QtDialogs dialogs;
    dialogs.showMessage(nullptr, kAppTitle.toString(), kFileErrorMessage.toString());
    QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
}

// The colour dialog for 色…: titled with the part, starting from its colour,
// the colour chosen or nothing when cancelled; Japanese like the others.
void TestQtDialogs::colourDialog_givesTheColourChosenOrNothing()
{
    QtDialogs dialogs;
    QString title;
    QColor shownFirst;
    QStringList english;
    whenModal<QColorDialog>([&](QColorDialog *dialog) {
        title = dialog->windowTitle();
        shownFirst = dialog->currentColor();
        // "OK" as in the message box, and the format's name "HTML".
        english = englishTextsIn(dialog);
        english.removeAll(QStringLiteral("OK"));
        english.removeAll(QStringLiteral("&HTML:"));
        dialog->setCurrentColor(QColor(12, 34, 56));
        dialog->accept();
    });
    QCOMPARE(dialogs.askColour(nullptr, QStringLiteral("土曜の色"), QColor(0, 0, 255)), QColor(12, 34, 56));
    QCOMPARE(title, QStringLiteral("土曜の色"));
    QCOMPARE(shownFirst, QColor(0, 0, 255));
    QVERIFY2(english.isEmpty(), qPrintable(english.join(u", ")));

    whenModal<QColorDialog>([](QColorDialog *dialog) { dialog->reject(); });
    QCOMPARE(dialogs.askColour(nullptr, QStringLiteral("影の色"), QColor(200, 200, 200)), std::nullopt);
}

void TestQtDialogs::fileDialogs_speakJapanese_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("acceptButton");
    QTest::newRow("画像保存") << true << kPictureFilterText << QStringLiteral("名前を付けて保存")
                              << QStringLiteral("保存(&S)");
    QTest::newRow("設定呼出") << false << kSettingsFilterText << QStringLiteral("開く")
                              << QStringLiteral("開く(&O)");
}

void TestQtDialogs::fileDialogs_speakJapanese()
{
    QFETCH(bool, save);
    QFETCH(QString, filter);
    QFETCH(QString, title);
    QFETCH(QString, acceptButton);
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("前の.SET"))).open(QIODevice::WriteOnly);

    QString shownTitle, accept, cancel;
    QStringList labels, english;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        shownTitle = dialog->windowTitle();
        auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        accept = box->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Open)->text();
        cancel = box->button(QDialogButtonBox::Cancel)->text();
        for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            labels << dialog->findChild<QLabel *>(QLatin1StringView(name))->text();
        english = englishTextsIn(dialog);
        dialog->reject();
    });
    QtDialogs dialogs;
    const Dialogs::FileRequest request{save ? Dialogs::FileMode::Save : Dialogs::FileMode::Open,
        QDir::toNativeSeparators(dir.filePath(QStringLiteral("無題"))), filter, save, {}, false};
    QCOMPARE(dialogs.askFileName(nullptr, request), std::nullopt);

    QCOMPARE(shownTitle, title);
    QCOMPARE(accept, acceptButton);
    QCOMPARE(cancel, QStringLiteral("キャンセル"));
    QCOMPARE(labels,
        QStringList({QStringLiteral("アドレス:"), QStringLiteral("ファイル名(&N):"),
            QStringLiteral("ファイルの種類:")}));
    QVERIFY2(english.isEmpty(), qPrintable(english.join(u" | ")));
}

// Replacing a file: the file dialog's own question, in Japanese, and はい
// goes on with the name.
void TestQtDialogs::overwriteQuestion_isJapanese()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("壁紙.BMP"));
    QVERIFY(QFile(existing).open(QIODevice::WriteOnly));

    QString text;
    QStringList yesNo;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        whenModal<QMessageBox>([&](QMessageBox *box) {
            text = box->text();
            yesNo = {box->button(QMessageBox::Yes)->text(), box->button(QMessageBox::No)->text()};
            box->button(QMessageBox::Yes)->click();
        });
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("壁紙"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QtDialogs dialogs;
    const Dialogs::FileRequest request{Dialogs::FileMode::Save,
        QDir::toNativeSeparators(dir.filePath(QStringLiteral("無題"))), kPictureFilterText, true, {}, false};
    const std::optional<QString> answer = dialogs.askFileName(nullptr, request);

    QCOMPARE(answer, std::optional(QDir::toNativeSeparators(existing)));
    QVERIFY2(text.contains(QStringLiteral("は既に存在します。")), qPrintable(text));
    QCOMPARE(yesNo, QStringList({QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)")}));
}

void TestQtDialogs::saveDialog_addsFilterExtensionToBareName_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("typed"); // empty: Enter on the name offered
    QTest::addColumn<QString>("saved");
    QTest::newRow("picture, bare name")
        << kPictureFilterText << QStringLiteral("壁紙") << QStringLiteral("壁紙.BMP");
    QTest::newRow("picture, Enter on 無題") << kPictureFilterText << QString() << QStringLiteral("無題.BMP");
    QTest::newRow("picture, own extension kept")
        << kPictureFilterText << QStringLiteral("壁紙.bmp") << QStringLiteral("壁紙.bmp");
    QTest::newRow("settings, bare name")
        << kSettingsFilterText << QStringLiteral("冬") << QStringLiteral("冬.SET");
    QTest::newRow("settings, Enter on 無題")
        << kSettingsFilterText << QString() << QStringLiteral("無題.SET");
}

void TestQtDialogs::saveDialog_addsFilterExtensionToBareName()
{
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QTemporaryDir dir;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        if (!typed.isEmpty())
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(typed);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QtDialogs dialogs;
    const Dialogs::FileRequest request{Dialogs::FileMode::Save,
        QDir::toNativeSeparators(dir.filePath(QStringLiteral("無題"))), filter, true, {}, false};
    QCOMPARE(
        dialogs.askFileName(nullptr, request), std::optional(QDir::toNativeSeparators(dir.filePath(saved))));
}

void TestQtDialogs::defaultSuffix_isFirstPatternsExtension()
{
    QCOMPARE(DefaultSuffixOf(kPictureFilter), QStringLiteral("BMP"));
    QCOMPARE(DefaultSuffixOf(kSettingsFilter), QStringLiteral("SET"));
    QCOMPARE(DefaultSuffixOf(kBackgroundFilter), QStringLiteral("BMP"));
    QCOMPARE(DefaultSuffixOf(u"すべてのファイル(*.*)|*.*"), QString());
    QCOMPARE(DefaultSuffixOf(u"何でも|*"), QString());
    QCOMPARE(DefaultSuffixOf(u"説明だけ"), QString());
}

// The real window and Qt's dialog, as a user meets them: the type picked in
// the list (with the keyboard, as a user would) decides the extension a
// bare name gets, in lower case for pictures; an extension typed wins; one
// that names no format written here is refused with the message, and
// nothing is written.
void TestQtDialogs::typeChosen_givesBareNameItsExtension_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QList<int>>("types"); // the types picked in turn
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QByteArray>("format"); // as QImageReader names it

    const QList<int> untouched;
    QTest::newRow("画像保存, Bitmap as offered")
        << int(SavePictureCommand) << untouched << "may" << QStringList{"may.bmp"} << QByteArray("bmp");
    QTest::newRow("画像保存, PNG") << int(SavePictureCommand) << QList<int>{1} << "may"
                                   << QStringList{"may.png"} << QByteArray("png");
    QTest::newRow("画像保存, JPEG") << int(SavePictureCommand) << QList<int>{2} << "may"
                                    << QStringList{"may.jpg"} << QByteArray("jpeg");
    QTest::newRow("画像保存, PNG then Bitmap again") << int(SavePictureCommand) << QList<int>{1, 0} << "may"
                                                     << QStringList{"may.bmp"} << QByteArray("bmp");
    QTest::newRow("画像保存, typed extension wins") << int(SavePictureCommand) << QList<int>{1} << "may.JPG"
                                                    << QStringList{"may.JPG"} << QByteArray("jpeg");
    QTest::newRow("画像保存, .webp refused")
        << int(SavePictureCommand) << QList<int>{1} << "may.webp" << QStringList() << QByteArray();
    QStringList months;
    for (int month = 1; month <= 12; ++month)
        months << QStringLiteral("may-%1.png").arg(month, 2, 10, QLatin1Char('0'));
    QTest::newRow("年間保存, PNG") << int(SaveYearCommand) << QList<int>{1} << "may" << months
                                   << QByteArray("png");
    QTest::newRow("年間保存, unknown extension refused")
        << int(SaveYearCommand) << untouched << "may.txt" << QStringList() << QByteArray();
    QTest::newRow("設定保存") << int(SaveSettingsCommand) << untouched << "g1" << QStringList{"g1.SET"}
                              << QByteArray();
}

void TestQtDialogs::typeChosen_givesBareNameItsExtension()
{
    QFETCH(int, command);
    QFETCH(QList<int>, types);
    QFETCH(QString, typed);
    QFETCH(QStringList, written);
    QFETCH(QByteArray, format);
    QTemporaryDir dir;

    QtDialogs dialogs;
    Form1 window(dialogs, [] { return QDate(2002, 5, 15); });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Started in the test's folder: the name remembered from a first save.
    QString title;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        dialog->setDirectory(dir.path());
        title = dialog->windowTitle();
        auto *list = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        for (const int type : types) {
            list->setFocus();
            while (list->currentIndex() != type)
                QTest::keyClick(list, list->currentIndex() < type ? Qt::Key_Down : Qt::Key_Up);
        }
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, typed);
        QTest::keyClick(name, Qt::Key_Return);
    });
    // A refusal is said, and so is where a year went.
    QString message;
    if (written.isEmpty() || command == SaveYearCommand)
        whenModal<QMessageBox>([&](QMessageBox *box) {
            message = box->text();
            box->button(QMessageBox::Ok)->click();
        });
    window.Command1Click(command);

    QCOMPARE(title, window.findChild<QPushButton *>(u"Command1(" + QString::number(command) + u')')->text());
    QCOMPARE(listing(dir.path()), written);
    if (written.isEmpty())
        QCOMPARE(message, kFileErrorMessage.toString());
    else if (command == SaveYearCommand)
        QVERIFY2(message.endsWith(QDir::toNativeSeparators(dir.path())), qPrintable(message));
    else
        QCOMPARE(message, QString());
    for (const QString &file : written)
        QCOMPARE(QImageReader(dir.filePath(file)).format(), format);
}

// The name made with the type's extension may exist though the typed one
// does not: the question is asked about it. No goes back to the dialog
// with that name, and leaves the file as it was.
void TestQtDialogs::nameMadeWithExtension_isAskedAboutBeforeReplacing_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("Yes replaces") << true;
    QTest::newRow("No keeps the file") << false;
}

void TestQtDialogs::nameMadeWithExtension_isAskedAboutBeforeReplacing()
{
    QFETCH(bool, replace);
    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("may.png")), "old");

    QtDialogs dialogs;
    Form1 window(dialogs, [] { return QDate(2002, 5, 15); });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString question;
    QString offeredAgain;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        dialog->setDirectory(dir.path());
        dialog->selectNameFilter(dialog->nameFilters().at(1)); // PNG
        dialog->selectFile(QStringLiteral("may"));
        whenModal<QMessageBox>([&](QMessageBox *box) {
            question = box->text();
            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            if (!replace)
                whenModal<QFileDialog>([&](QFileDialog *again) {
                    offeredAgain = again->selectedFiles().value(0);
                    again->reject();
                });
        });
        QMetaObject::invokeMethod(dialog, "accept");
    });
    window.Command1Click(SavePictureCommand);

    QVERIFY2(question.startsWith(QStringLiteral("may.png は既に存在します。")), qPrintable(question));
    if (replace) {
        QCOMPARE(QImageReader(dir.filePath(QStringLiteral("may.png"))).format(), QByteArray("png"));
    } else {
        QCOMPARE(offeredAgain, dir.filePath(QStringLiteral("may.png")));
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("may.png"))), QByteArray("old"));
    }
    QCOMPARE(listing(dir.path()), QStringList{QStringLiteral("may.png")});
}

// As a user who may not write in the program's folder (an installed
// program's is a system folder), pictures start in their Pictures folder
// and settings in their Documents folder; a writable program folder is
// kept. Run as nobody when the tests run as root.
void TestQtDialogs::startFolder_isUsersOwnWhereProgramFolderIsClosed()
{
    if (!permissionsEnforced()) {
        const std::optional<UnprivilegedRun> run
            = runSelfAsNobody({QString::fromLatin1(QTest::currentTestFunction())});
        QVERIFY2(run, "no unprivileged user to run as");
        QVERIFY2(run->exitCode == 0 && run->output.contains(u"Totals: 3 passed, 0 failed"),
            ("as nobody: " + run->report()).c_str());
        return;
    }
    QTemporaryDir home;
    const QString pictures = home.filePath(QStringLiteral("Pictures"));
    const QString documents = home.filePath(QStringLiteral("Documents"));
    QVERIFY(QDir().mkpath(pictures) && QDir().mkpath(documents));
    const QString programFolder = home.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(programFolder));
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME"); // no user-dirs.dirs: the usual names

    const QString open = DialogStartFolder(programFolder, QStandardPaths::PicturesLocation);
    QFile::setPermissions(programFolder, QFile::ReadOwner | QFile::ExeOwner);
    const QString closedPictures = DialogStartFolder(programFolder, QStandardPaths::PicturesLocation);
    const QString closedDocuments = DialogStartFolder(programFolder, QStandardPaths::DocumentsLocation);
    QDir(documents).removeRecursively();
    const QString noDocuments = DialogStartFolder(programFolder, QStandardPaths::DocumentsLocation);

    // The window itself, when its own folder is closed to this user.
    std::array<QString, 3> names;
    const bool ownFolderClosed = !QFileInfo(QCoreApplication::applicationDirPath()).isWritable();
    QDir().mkpath(documents);
    if (ownFolderClosed) {
        WindowFixture f;
        names = f.window->dialogNames();
    }
    QFile::setPermissions(programFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", savedHome);
    if (!savedConfig.isEmpty())
        qputenv("XDG_CONFIG_HOME", savedConfig);

    QCOMPARE(open, programFolder);
    QCOMPARE(closedPictures, pictures);
    QCOMPARE(closedDocuments, documents);
    QCOMPARE(noDocuments, home.path());
    if (!ownFolderClosed)
        QSKIP("this user may write in the test program's folder");
    QCOMPARE(names[Form1::SettingsFiles], QDir::toNativeSeparators(documents + QStringLiteral("/無題")));
    QCOMPARE(names[Form1::BackgroundPictures], QDir::toNativeSeparators(pictures + QStringLiteral("/無題")));
    QCOMPARE(names[Form1::SavedPictures], QDir::toNativeSeparators(pictures + QStringLiteral("/無題")));
}

QTEST_MAIN(TestQtDialogs)
#include "qt_dialogs_test.moc"
