// The size list dialog: its layout, the entries of list.txt in sorted order,
// picking an entry into the size boxes, and what happens without a pick.
#include "support/window_fixture.h"

#include "settings/cp932.h"
#include "ui/widgets/size_list_dialog.h"

#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace koyomira;
using namespace koyomira::test;

namespace {

// list.txt in a folder of its own; lines are written in code page 932 as
// given, endings included.
struct SizeListFile {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("list.txt"));

    explicit SizeListFile(const QString &text)
    {
        QFile file(path);
        const QByteArray bytes = EncodeCp932(text);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write list.txt");
    }
};

QListWidget *list1(QDialog &dialog)
{
    return dialog.findChild<QListWidget *>(QStringLiteral("List1"));
}

QPushButton *command1(QDialog &dialog, int i)
{
    return dialog.findChild<QPushButton *>(u"Command1(" + QString::number(i) + u')');
}

QStringList items(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Selects the entry as a click would and returns its item.
QListWidgetItem *select(QDialog &dialog, const QString &entry)
{
    QListWidget *list = list1(dialog);
    const QList<QListWidgetItem *> found = list->findItems(entry, Qt::MatchExactly);
    if (found.isEmpty())
        qFatal("no entry %s", qPrintable(entry));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
    return found[0];
}

void doubleClick(QDialog &dialog, QListWidgetItem *item)
{
    QListWidget *list = list1(dialog);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

class TestSizeListDialog : public QObject {
    Q_OBJECT

private slots:
    void layout_matchesDesign();
    void list_showsLinesSorted_data();
    void list_showsLinesSorted();
    void shippedList_isFoundBesideProgram();
    void missingList_showsMessageThenOpensEmpty();
    void millionLines_areCutWithAMessage();
    void pick_setsSizeBoxesAndCanvas_data();
    void pick_setsSizeBoxesAndCanvas();
    void noSize_isIgnoredAndDialogStays_data();
    void noSize_isIgnoredAndDialogStays();
    void cancel_keepsSizesAndStillRedraws();
};

void TestSizeListDialog::layout_matchesDesign()
{
    SizeListFile file(QStringLiteral("a 1×2\r\n"));
    FakeDialogs dialogs;
    Form2 dialog(dialogs, file.path);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("ケータイサイズリスト"));
    QCOMPARE(dialog.size(), QSize(327, 251));

    QListWidget *list = list1(dialog);
    QVERIFY(list);
    QCOMPARE(list->geometry(), QRect(0, 7, 323, 208));
    QVERIFY(list->isSortingEnabled());
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);

    const struct {
        QString caption;
        QRect place;
    } buttons[] = {
        {QStringLiteral("OK"), QRect(0, 224, 120, 22)},
        {QStringLiteral("キャンセル"), QRect(203, 224, 120, 22)},
    };
    for (int i = 0; i < 2; ++i) {
        QPushButton *button = command1(dialog, i);
        QVERIFY(button);
        QCOMPARE(button->text(), buttons[i].caption);
        QCOMPARE(button->geometry(), buttons[i].place);
    }

    // The list has the focus when the dialog opens, and nothing is picked.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.focusWidget(), list);
    QVERIFY(list->selectedItems().isEmpty());
}

void TestSizeListDialog::list_showsLinesSorted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("b before a in the file")
        << QStringLiteral("b 100×200\r\na 120×160\r\n")
        << QStringList{QStringLiteral("a 120×160"), QStringLiteral("b 100×200")};
    QTest::newRow("lone CR, lone LF, no last ending")
        << QStringLiteral("c 1×2\rb 3×4\na 5×6")
        << QStringList{QStringLiteral("a 5×6"), QStringLiteral("b 3×4"), QStringLiteral("c 1×2")};
    QTest::newRow("lines kept as they are")
        << QStringLiteral("旧ケータイ 120×160\r\n\r\n  QVGA 240×320 \r\n")
        << QStringList{QString(), QStringLiteral("  QVGA 240×320 "), QStringLiteral("旧ケータイ 120×160")};
    QTest::newRow("case does not split the order")
        << QStringLiteral("iPhone8 750×1334\r\nHD 720×1280\r\nIPS 1×2\r\nWVGA 480×800\r\n")
        << QStringList{QStringLiteral("HD 720×1280"), QStringLiteral("iPhone8 750×1334"),
               QStringLiteral("IPS 1×2"), QStringLiteral("WVGA 480×800")};
    QTest::newRow("empty file") << QString() << QStringList{};
}

void TestSizeListDialog::list_showsLinesSorted()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    SizeListFile file(text);
    WindowFixture f;
    f.window->setSizeListFile(file.path);
    QStringList shown;
    f.dialogs.onModal = [&](QDialog &dialog) { shown = items(list1(dialog)); };
    f.window->Command1Click(SizeListCommand);

    QCOMPARE(f.dialogs.modals, std::vector<QString>{QStringLiteral("Form2")});
    QCOMPARE(shown, entries);
    QVERIFY(f.dialogs.messages.empty()); // an empty file is no error
}

// Without a file of its own, the window reads the list.txt that lies next
// to the program.
void TestSizeListDialog::shippedList_isFoundBesideProgram()
{
    WindowFixture f;
    QStringList shown;
    f.dialogs.onModal = [&](QDialog &dialog) { shown = items(list1(dialog)); };
    f.window->Command1Click(SizeListCommand);
    QVERIFY(f.dialogs.messages.empty());
    QVERIFY(shown.contains(QStringLiteral("旧ケータイ 120×160")));
    QVERIFY(shown.contains(QStringLiteral("FullHD 1080×1920")));
    QStringList sorted = shown;
    sorted.sort(Qt::CaseInsensitive);
    QCOMPARE(shown, sorted);
}

void TestSizeListDialog::missingList_showsMessageThenOpensEmpty()
{
    QTemporaryDir dir;
    WindowFixture f;
    f.window->setSizeListFile(dir.filePath(QStringLiteral("list.txt")));
    size_t messagesBeforeOpen = 0;
    int entries = -1;
    f.dialogs.onModal = [&](QDialog &dialog) {
        messagesBeforeOpen = f.dialogs.messages.size();
        entries = list1(dialog)->count();
    };
    f.window->Command1Click(SizeListCommand);

    QCOMPARE(messagesBeforeOpen, size_t(1));
    QCOMPARE(f.dialogs.messages.size(), size_t(1));
    QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("コヨミラ"));
    QCOMPARE(f.dialogs.messages[0].text, QStringLiteral("ミスってます。"));
    QCOMPARE(f.dialogs.modals, std::vector<QString>{QStringLiteral("Form2")});
    QCOMPARE(entries, 0);
}

// A list.txt of a million lines opens with its first 10,000 entries, sorted
// once, after a message that says it was cut.
void TestSizeListDialog::millionLines_areCutWithAMessage()
{
    QString text;
    text.reserve(16 * 1'000'000);
    for (int i = 1'000'000; i > 0; --i)
        text += u'e' + QString::number(i) + QStringLiteral(" 1×2\r\n");
    SizeListFile file(text);
    WindowFixture f;
    f.window->setSizeListFile(file.path);
    size_t messagesBeforeOpen = 0;
    QStringList shown;
    f.dialogs.onModal = [&](QDialog &dialog) {
        messagesBeforeOpen = f.dialogs.messages.size();
        shown = items(list1(dialog));
    };
    f.window->Command1Click(SizeListCommand);

    QCOMPARE(messagesBeforeOpen, size_t(1));
    QCOMPARE(f.dialogs.messages[0].text,
        QStringLiteral("サイズリストが大きすぎるため、先頭の一部だけを表示します。"));
    QCOMPARE(shown.size(), 10'000);
    QVERIFY(shown.contains(QStringLiteral("e1000000 1×2")));
    QVERIFY(shown.contains(QStringLiteral("e990001 1×2")));
    QVERIFY(!shown.contains(QStringLiteral("e990000 1×2")));
    QStringList sorted = shown;
    sorted.sort(Qt::CaseInsensitive);
    QCOMPARE(shown, sorted);
}

void TestSizeListDialog::pick_setsSizeBoxesAndCanvas_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("byDoubleClick");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("width");

    QTest::newRow("a, with OK") << "a 120×160" << false << "160"
                                << "120";
    QTest::newRow("a, by double-click") << "a 120×160" << true << "160"
                                        << "120";
    QTest::newRow("four digits stay whole") << "FullHD 1080×1920" << false << "1920"
                                            << "1080";
    QTest::newRow("no ×: the height of the whole entry") << "c 130" << false << "0"
                                                         << "130";
    QTest::newRow("no ×, a number first") << "90 130" << false << "90"
                                          << "130";
}

void TestSizeListDialog::pick_setsSizeBoxesAndCanvas()
{
    QFETCH(QString, entry);
    QFETCH(bool, byDoubleClick);
    QFETCH(QString, height);
    QFETCH(QString, width);
    SizeListFile file(QStringLiteral("b 100×200\r\n") + entry + QStringLiteral("\r\nz 50×50\r\n"));
    WindowFixture f;
    f.window->setSizeListFile(file.path);
    bool closedByPick = false;
    f.dialogs.onModal = [&](QDialog &dialog) {
        QListWidgetItem *item = select(dialog, entry);
        if (byDoubleClick)
            doubleClick(dialog, item);
        else
            QTest::mouseClick(command1(dialog, 0), Qt::LeftButton);
        closedByPick = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
    };
    f.window->Command1Click(SizeListCommand);

    QVERIFY(closedByPick);
    QCOMPARE(f.text1(1)->text(), height);
    QCOMPARE(f.text1(2)->text(), width);
    QCOMPARE(f.window->canvas().width(), width.toInt());
    QCOMPARE(f.window->canvas().height(), height.toInt());
    QVERIFY(f.viewShowsCanvas());
}

void TestSizeListDialog::noSize_isIgnoredAndDialogStays_data()
{
    QTest::addColumn<QString>("selected"); // empty: nothing selected
    QTest::addColumn<bool>("byDoubleClick");
    QTest::newRow("nothing selected, OK") << "" << false;
    QTest::newRow("no blank, OK") << "qvga240×320" << false;
    QTest::newRow("no blank, double-click") << "qvga240×320" << true;
}

void TestSizeListDialog::noSize_isIgnoredAndDialogStays()
{
    QFETCH(QString, selected);
    QFETCH(bool, byDoubleClick);
    SizeListFile file(QStringLiteral("qvga240×320\r\nb 100×200\r\n"));
    WindowFixture f;
    f.window->setSizeListFile(file.path);
    bool stayed = false;
    bool cancelled = false;
    f.dialogs.onModal = [&](QDialog &dialog) {
        if (selected.isEmpty()) {
            // The focus frame on the first entry, as the focus puts it there.
            list1(dialog)->setCurrentRow(0, QItemSelectionModel::NoUpdate);
            QTest::mouseClick(command1(dialog, 0), Qt::LeftButton);
        } else if (byDoubleClick) {
            doubleClick(dialog, select(dialog, selected));
        } else {
            select(dialog, selected);
            QTest::mouseClick(command1(dialog, 0), Qt::LeftButton);
        }
        stayed = dialog.isVisible();
        QTest::mouseClick(command1(dialog, 1), Qt::LeftButton);
        cancelled = !dialog.isVisible();
    };
    f.window->Command1Click(SizeListCommand);

    QVERIFY(stayed);
    QVERIFY(cancelled);
    QCOMPARE(f.text1(1)->text(), QStringLiteral("120"));
    QCOMPARE(f.text1(2)->text(), QStringLiteral("100"));
    QCOMPARE(f.picture().size(), QSize(100, 120));
}

void TestSizeListDialog::cancel_keepsSizesAndStillRedraws()
{
    SizeListFile file(QStringLiteral("a 120×160\r\n"));
    WindowFixture f;
    f.window->setSizeListFile(file.path);
    f.text1(0)->setText(QStringLiteral("1999")); // not drawn yet
    bool closed = false;
    f.dialogs.onModal = [&](QDialog &dialog) {
        select(dialog, QStringLiteral("a 120×160"));
        QTest::mouseClick(command1(dialog, 1), Qt::LeftButton);
        closed = !dialog.isVisible() && dialog.result() == QDialog::Rejected;
    };
    f.window->Command1Click(SizeListCommand);

    QVERIFY(closed);
    QCOMPARE(f.text1(1)->text(), QStringLiteral("120"));
    QCOMPARE(f.text1(2)->text(), QStringLiteral("100"));
    QCOMPARE(yearShown(*f.window), 1999);
    QCOMPARE(f.picture(), f.expectedPicture());
}

QTEST_MAIN(TestSizeListDialog)
#include "size_list_dialog_test.moc"
