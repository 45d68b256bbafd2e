// Every dialog of the window, maximised, restored and minimised as the
// title bar Qt draws on Wayland does it, under a real Wayland compositor
// (weston, headless): the program must keep running, a maximised dialog
// take the size the compositor gives it, and a minimised one come back so
// that the window it blocks can be reached again.
//
// The test starts weston with a socket of its own and runs each case in a
// process of its own, a native Wayland client: a protocol error ends that
// process, not the test. Without weston the test is skipped.

#include "support/window_fixture.h"

#include "ui/dialogs.h"
#include "ui/qt_japanese.h"
#include "ui/texts.h"
#include "ui/wayland_dialogs.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

using namespace koyomira;
using namespace koyomira::test;

namespace {

constexpr QLatin1StringView kChildMode("--wayland-case");

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Lets the compositor and the program trade a few frames.
void repaintFor(QWidget &dialog, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 50) {
        dialog.update();
        QTest::qWait(50);
    }
}

// Plays the user on the dialog that is up: the title bar's maximise or
// minimise button (they set the window's state just so), then closes the
// dialog its own way. Returns what went wrong, empty if nothing.
QString playTitleBar(QDialog &dialog, const QString &action)
{
    QWindow *window = dialog.windowHandle();
    if (!window || !QTest::qWaitForWindowExposed(window))
        return QStringLiteral("the dialog never showed");
    repaintFor(dialog, 200);
    const QSize own = dialog.size();
    if (action.startsWith(u"maximise")) {
        window->setWindowStates(window->windowStates() ^ Qt::WindowMaximized);
        repaintFor(dialog, 600);
        if (!(window->windowStates() & Qt::WindowMaximized))
            return QStringLiteral("not maximised");
        if (dialog.width() <= own.width() || dialog.height() <= own.height())
            return QStringLiteral("maximised at %1x%2, its own size")
                .arg(dialog.width())
                .arg(dialog.height());
        if (action == u"maximise and restore") {
            window->setWindowStates(window->windowStates() ^ Qt::WindowMaximized);
            repaintFor(dialog, 600);
            if (dialog.size() != own)
                return QStringLiteral("restored at %1x%2").arg(dialog.width()).arg(dialog.height());
        }
    } else if (action == u"minimise") {
        window->setWindowState(Qt::WindowMinimized);
        repaintFor(dialog, 600);
        // A surface the compositor shows gets frames; a minimised one none,
        // and Qt then counts it as not exposed.
        if (!QTest::qWaitForWindowExposed(dialog.windowHandle(), 3000))
            return QStringLiteral("minimised for good");
        if (QApplication::activeModalWidget() != &dialog)
            return QStringLiteral("no longer the modal dialog");
    }
    return {};
}

// The user's way out of each dialog.
void closeAsUser(QDialog &dialog)
{
    if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
        QAbstractButton *button = box->button(QMessageBox::No);
        if (!button)
            button = box->button(QMessageBox::Ok);
        button->click();
    } else {
        dialog.reject();
    }
}

// One case in this process: the window, the command that opens the
// dialog, the user on the title bar, the dialog closed. Exit status 0 when
// all went well.
int runCase(const QString &dialogName, const QString &action)
{
    if (!KeepDialogsSafeOnWayland()) {
        say(QStringLiteral("not a Wayland client: ") + QGuiApplication::platformName());
        return 3;
    }
    InstallQtJapanese();
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("壁紙.BMP"));
    QFile(existing).open(QIODevice::WriteOnly);

    QtDialogs dialogs;
    auto window = std::make_unique<Form1>(dialogs, [] { return QDate(2002, 5, 15); });
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 4;

    QString fault = QStringLiteral("no dialog came up");
    const QString wanted = dialogName == u"overwrite question" ? QStringLiteral("file dialog") : dialogName;
    std::function<void()> poll;
    int tries = 0;
    poll = [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        const bool isWanted = dialog
            && (wanted == u"file dialog"     ? qobject_cast<QFileDialog *>(dialog) != nullptr
                    : wanted == u"size list" ? dialog->objectName() == u"Form2"
                    : wanted == u"about box" ? dialog->objectName() == u"Form3"
                                             : qobject_cast<QMessageBox *>(dialog) != nullptr);
        if (!isWanted) {
            if (++tries < 400)
                QTimer::singleShot(25, qApp, poll);
            return;
        }
        if (dialogName == u"overwrite question") {
            // The file dialog's own question, a message box Qt makes.
            auto *fileDialog = static_cast<QFileDialog *>(dialog);
            fileDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("壁紙"));
            QTimer::singleShot(0, qApp, [&] {
                auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                fault = question ? playTitleBar(*question, action) : QStringLiteral("no overwrite question");
                if (question)
                    closeAsUser(*question);
                if (auto *still = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                    still->reject();
            });
            QMetaObject::invokeMethod(fileDialog, "accept");
            return;
        }
        fault = playTitleBar(*dialog, action);
        closeAsUser(*dialog);
    };
    QTimer::singleShot(0, qApp, poll);

    if (dialogName == u"size list")
        window->Command1Click(SizeListCommand);
    else if (dialogName == u"about box")
        window->Command1Click(AboutCommand);
    else if (dialogName == u"file error")
        dialogs.showMessage(window.get(), kAppTitle.toString(), kFileErrorMessage.toString());
    else if (dialogName == u"file dialog" || dialogName == u"overwrite question")
        dialogs.askFileName(window.get(),
            {Dialogs::FileMode::Save, QDir::toNativeSeparators(dir.filePath(QStringLiteral("無題"))),
                kPictureFilter.toString(), true});
    else if (dialogName == u"closing question")
        window->close();

    if (!fault.isEmpty()) {
        say(dialogName + u", " + action + u": " + fault);
        return 1;
    }
    if (QApplication::activeModalWidget()) {
        say(QStringLiteral("a dialog is still up"));
        return 1;
    }
    // Still connected: the window can be drawn and used again.
    if (dialogName != u"closing question") {
        window->update();
        QTest::qWait(200);
        if (!window->windowHandle()->isExposed()) {
            say(QStringLiteral("the window is no longer shown"));
            return 1;
        }
    }
    say(QStringLiteral("ok"));
    return 0;
}

} // namespace

class TestWaylandDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void titleBarActions_keepProgramRunning_data();
    void titleBarActions_keepProgramRunning();

private:
    QTemporaryDir runtime_;
    QProcess weston_;
    QString socket_;
    QString unavailable_;
};

void TestWaylandDialogs::initTestCase()
{
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (weston.isEmpty()) {
        unavailable_ = QStringLiteral("weston is not installed");
        return;
    }
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    socket_ = QStringLiteral("koyomira-test-%1").arg(QCoreApplication::applicationPid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    weston_.setProcessEnvironment(environment);
    weston_.setProcessChannelMode(QProcess::MergedChannels);
    weston_.start(weston,
        {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
            QStringLiteral("--no-config"), QStringLiteral("--idle-time=0"), u"--socket=" + socket_});
    const QString socketPath = runtime_.filePath(socket_);
    for (int waited = 0; waited < 10'000 && !QFile::exists(socketPath); waited += 50) {
        if (weston_.state() == QProcess::NotRunning)
            break;
        QTest::qWait(50);
    }
    if (!QFile::exists(socketPath))
        unavailable_ = u"weston did not start: " + QString::fromLocal8Bit(weston_.readAll()).right(400);
}

void TestWaylandDialogs::cleanupTestCase()
{
    if (weston_.state() != QProcess::NotRunning) {
        weston_.terminate();
        if (!weston_.waitForFinished(5000))
            weston_.kill();
        weston_.waitForFinished(5000);
    }
}

void TestWaylandDialogs::titleBarActions_keepProgramRunning_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("action");
    for (const char *dialog :
        {"size list", "about box", "closing question", "file error", "file dialog", "overwrite question"})
        for (const char *action : {"maximise", "maximise and restore", "minimise"})
            QTest::addRow("%s, %s", dialog, action) << QString::fromUtf8(dialog) << QString::fromUtf8(action);
}

void TestWaylandDialogs::titleBarActions_keepProgramRunning()
{
    QFETCH(QString, dialog);
    QFETCH(QString, action);
    if (!unavailable_.isEmpty())
        QSKIP(qPrintable(unavailable_));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.remove(QStringLiteral("DISPLAY"));
    // Qt's Wayland client leaves a few of libwayland's blocks to the end of
    // the process; under LeakSanitizer that is not the fault looked for here.
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {kChildMode, dialog, action});
    QVERIFY(child.waitForFinished(60'000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
        qPrintable(QStringLiteral("exit %1: %2").arg(child.exitCode()).arg(output)));
    QVERIFY2(output.contains(u"ok\n"), qPrintable(output));
}

int main(int argc, char **argv)
{
    const bool child = argc == 4 && QLatin1StringView(argv[1]) == kChildMode;
    QApplication app(argc, argv);
    if (child)
        return runCase(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestWaylandDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "wayland_dialogs_test.moc"
