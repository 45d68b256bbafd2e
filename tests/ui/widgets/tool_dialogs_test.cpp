// What the size list and the about box share: a fixed frame without
// minimise and maximise buttons, a modal run centred on the main window,
// and buttons that answer neither Enter nor Esc.
#include "support/window_fixture.h"

#include "ui/widgets/about_box.h"
#include "ui/widgets/size_list_dialog.h"

#include <QListWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace koyomira;
using namespace koyomira::test;

namespace {

// A size list reads the shipped list.txt, so it has entries to select.
std::unique_ptr<QDialog> makeDialog(const QString &name, Dialogs &dialogs, QWidget *parent)
{
    if (name == u"Form2")
        return std::make_unique<Form2>(dialogs, SizeListPath(), parent);
    return std::make_unique<Form3>(parent);
}

// The button that closes the dialog when clicked.
QPushButton *closingButton(QDialog &dialog)
{
    const bool sizeList = dialog.objectName() == u"Form2";
    return dialog.findChild<QPushButton *>(
        sizeList ? QStringLiteral("Command1(1)") : QStringLiteral("Command1"));
}

} // namespace

class TestToolDialogs : public QObject {
    Q_OBJECT

private slots:
    void frame_isFixedWithoutMinimiseOrMaximise_data();
    void frame_isFixedWithoutMinimiseOrMaximise();
    void run_isModalCentredAndDeafToEnterAndEsc_data();
    void run_isModalCentredAndDeafToEnterAndEsc();
    void ownerAtScreenEdge_dialogStaysOnScreen_data();
    void ownerAtScreenEdge_dialogStaysOnScreen();
};

void TestToolDialogs::frame_isFixedWithoutMinimiseOrMaximise_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("size list") << "Form2";
    QTest::newRow("about box") << "Form3";
}

void TestToolDialogs::frame_isFixedWithoutMinimiseOrMaximise()
{
    QFETCH(QString, name);
    FakeDialogs dialogs;
    WindowFixture f;
    const std::unique_ptr<QDialog> dialog = makeDialog(name, dialogs, f.window.get());
    QCOMPARE(dialog->objectName(), name);
    QVERIFY(dialog->isWindow());
    QCOMPARE(dialog->windowType(), Qt::Dialog);
    QCOMPARE(dialog->parentWidget(), f.window.get()); // its transient window: no task bar entry
    const Qt::WindowFlags flags = dialog->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QCOMPARE(dialog->minimumSize(), dialog->size());
    QCOMPARE(dialog->maximumSize(), dialog->size());
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
}

void TestToolDialogs::run_isModalCentredAndDeafToEnterAndEsc_data()
{
    frame_isFixedWithoutMinimiseOrMaximise_data();
}

void TestToolDialogs::run_isModalCentredAndDeafToEnterAndEsc()
{
    QFETCH(QString, name);
    WindowFixture f;
    f.window->move(40, 30);
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    const std::unique_ptr<QDialog> dialog = makeDialog(name, f.dialogs, f.window.get());
    if (auto *list = dialog->findChild<QListWidget *>(QStringLiteral("List1")))
        list->item(0)->setSelected(true); // Enter on a button must not pick it either

    bool modal = false;
    QPoint centre;
    QStringList closedBy;
    bool stillUp = false;
    whenModal<QDialog>([&](QDialog *shown) {
        modal = shown == dialog.get();
        centre = shown->frameGeometry().center();
        // Every key to every control that can hold the focus, and to the
        // dialog itself.
        QList<QWidget *> targets{shown};
        for (QWidget *child : shown->findChildren<QWidget *>()) {
            if (child->focusPolicy() != Qt::NoFocus)
                targets << child;
        }
        for (QWidget *target : targets) {
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
                // Return in the list itself picks, as a double click (keys_test).
                if (qobject_cast<QListWidget *>(target) && key != Qt::Key_Escape)
                    continue;
                target->setFocus();
                QTest::keyClick(target, key);
                if (!shown->isVisible())
                    closedBy << target->objectName() + u' ' + QString::number(key, 16);
            }
        }
        stillUp = shown->isVisible() && QApplication::activeModalWidget() == shown;
        if (shown->isVisible())
            QTest::mouseClick(closingButton(*shown), Qt::LeftButton);
    });
    QtDialogs().runModal(*dialog);

    QVERIFY(modal);
    QCOMPARE(closedBy, QStringList());
    QVERIFY(stillUp);
    QVERIFY(!dialog->isVisible());
    if (auto *sizeList = qobject_cast<Form2 *>(dialog.get())) {
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(!sizeList->picked());
    }
    const QPoint offset = centre - f.window->frameGeometry().center();
    QVERIFY2(
        offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1, %2").arg(offset.x()).arg(offset.y())));
}

void TestToolDialogs::ownerAtScreenEdge_dialogStaysOnScreen_data()
{
    frame_isFixedWithoutMinimiseOrMaximise_data();
}

void TestToolDialogs::ownerAtScreenEdge_dialogStaysOnScreen()
{
    QFETCH(QString, name);
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    const QRect screen = f.window->screen()->availableGeometry();
    for (const QPoint corner : {screen.topLeft() - QPoint(150, 150), screen.bottomRight() - QPoint(60, 40)}) {
        f.window->move(corner);
        const std::unique_ptr<QDialog> dialog = makeDialog(name, f.dialogs, f.window.get());
        dialog->show();
        QVERIFY2(screen.contains(dialog->frameGeometry()),
            qPrintable(QStringLiteral("%1, %2").arg(dialog->x()).arg(dialog->y())));
    }
}

QTEST_MAIN(TestToolDialogs)
#include "tool_dialogs_test.moc"
