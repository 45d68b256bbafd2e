// The size boxes' length limit: it holds for what the user types or
// pastes, never for text the program puts in.
#include "ui/widgets/text_box.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

using namespace koyomira;

class TestTextBox : public QObject {
    Q_OBJECT

private slots:
    void userInput_isHeldToLimit_data();
    void userInput_isHeldToLimit();
    void programText_isKeptWhole();
    void refusedKey_changesNothingAndReportsNoEdit();
};

void TestTextBox::userInput_isHeldToLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("before"); // put in by the program
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectLength");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("after");

    QTest::newRow("typing stops at three") << 3 << "" << 0 << 0 << "1234"
                                           << ""
                                           << "123";
    QTest::newRow("typing over a selection") << 3 << "120" << 0 << 3 << "150"
                                             << ""
                                             << "150";
    QTest::newRow("no typing onto a longer text") << 3 << "1000" << 4 << 0 << "5"
                                                  << ""
                                                  << "1000";
    QTest::newRow("a longer text may be shortened") << 3 << "12345" << 1 << 2 << "9"
                                                    << ""
                                                    << "1945";
    QTest::newRow("a longer text may be replaced") << 3 << "1000" << 0 << 4 << "42"
                                                   << ""
                                                   << "42";
    QTest::newRow("a paste is cut to fit") << 3 << "" << 0 << 0 << ""
                                           << "98765"
                                           << "987";
    QTest::newRow("a paste in the middle is cut") << 3 << "15" << 1 << 0 << ""
                                                  << "234"
                                                  << "125";
    QTest::newRow("a paste that fits") << 3 << "1" << 1 << 0 << ""
                                       << "20"
                                       << "120";
    QTest::newRow("no limit") << 0 << "2002" << 4 << 0 << "12"
                              << "345"
                              << "200212345";
}

void TestTextBox::userInput_isHeldToLimit()
{
    QFETCH(int, limit);
    QFETCH(QString, before);
    QFETCH(int, selectFrom);
    QFETCH(int, selectLength);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, after);

    TextBox box;
    box.setTypedLengthLimit(limit);
    box.setText(before);
    if (selectLength > 0)
        box.setSelection(selectFrom, selectLength);
    else
        box.setCursorPosition(selectFrom);
    QTest::keyClicks(&box, typed);
    if (!pasted.isEmpty()) {
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(box.text(), after);
}

void TestTextBox::programText_isKeptWhole()
{
    TextBox box;
    box.setTypedLengthLimit(3);
    for (const QString &text :
        {QStringLiteral("1000"), QStringLiteral("1334"), QStringLiteral("1"), QStringLiteral("123456789")}) {
        box.setText(text);
        QCOMPARE(box.text(), text);
    }
}

void TestTextBox::refusedKey_changesNothingAndReportsNoEdit()
{
    TextBox box;
    box.setTypedLengthLimit(3);
    box.setText(QStringLiteral("999"));
    QSignalSpy edited(&box, &QLineEdit::textEdited);
    QTest::keyClick(&box, Qt::Key_7);
    QCOMPARE(box.text(), QStringLiteral("999"));
    QCOMPARE(edited.count(), 0);
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.text(), QStringLiteral("99"));
    QCOMPARE(edited.count(), 1);
}

QTEST_MAIN(TestTextBox)
#include "text_box_test.moc"
