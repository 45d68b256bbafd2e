// Every dialog of the window, maximised, restored and minimised as the
// title bar Qt draws on Wayland does it, under real Wayland compositors
// (weston and GNOME's mutter, headless): the program must keep running, a
// maximised dialog take the size the compositor gives it, and a minimised
// one come back, shown and (where the compositor activates windows, as
// mutter does) active again, so that the window it blocks can be reached.
//
// The test starts each compositor with a socket of its own and runs each case in a
// process of its own, a native Wayland client: a protocol error ends that
// process, not the test. The cases run side by side, and each waits for
// the compositor's answers, never for the clock; a case under mutter, which
// makes each window it shows the active one, has a mutter to itself while
// it runs, so that no other case's window takes that from it. A compositor
// that is not installed has its cases skipped. `--compositor NAME` runs
// one compositor's cases only.

#include "support/window_fixture.h"

#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_japanese.h"
#include "ui/widgets/texts.h"
#include "ui/widgets/wayland_dialogs.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace koyomira;
using namespace koyomira::test;

namespace {

constexpr QLatin1StringView kChildMode("--wayland-case");
// "--compositor NAME": the cases under that compositor only (each is a
// test of its own to ctest, and they run side by side).
constexpr QLatin1StringView kCompositorOption("--compositor");
QString onlyCompositor;
constexpr QLatin1StringView kActivates("activates");
constexpr QLatin1StringView kDoesNotActivate("does-not-activate");

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Counts what a window is told to draw: an update request comes when the
// program asked for one and the compositor has shown the frame before.
class UpdateRequests final : public QObject {
public:
    explicit UpdateRequests(QWindow &window) { window.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++count;
        return false;
    }
};

constexpr int kPatience = 10'000; // milliseconds for any one answer

// Whether the compositor shows the widget's window frame after frame. A
// frame is drawn and sent; Qt passes on the update asked for next only
// when the compositor says that frame is shown, and the compositor answers
// in order, so all the program sent before was taken as well (a request it
// refuses ends the connection, and with it this process). Two frames, as
// the first may answer an earlier frame still waiting.
bool framesShown(QWidget &widget)
{
    QWindow *window = widget.windowHandle();
    if (!window)
        return false;
    UpdateRequests updates(*window);
    for (int frame = 1; frame <= 2; ++frame) {
        if (!QTest::qWaitFor([window] { return window->isExposed(); }, kPatience))
            return false;
        widget.repaint();
        window->requestUpdate();
        if (!QTest::qWaitFor([&] { return updates.count >= frame; }, kPatience))
            return false;
    }
    return window->isExposed();
}

// Plays the user on the dialog that is up: the title bar's maximise or
// minimise button (they set the window's state just so), then closes the
// dialog its own way. Returns what went wrong, empty if nothing.
// `activates`: the compositor makes a window it shows the active one.
QString playTitleBar(QDialog &dialog, const QString &action, bool activates)
{
    QWindow *window = dialog.windowHandle();
    if (!window || !framesShown(dialog))
        return QStringLiteral("the dialog never showed");
    const QSize own = dialog.size();
    const auto sizeNow
        = [&dialog] { return QStringLiteral("%1x%2").arg(dialog.width()).arg(dialog.height()); };
    if (action.startsWith(u"maximise")) {
        window->setWindowStates(window->windowStates() ^ Qt::WindowMaximized);
        const bool grew = QTest::qWaitFor(
            [&] { return dialog.width() > own.width() && dialog.height() > own.height(); }, kPatience);
        if (!grew)
            return u"maximised at " + sizeNow() + u", its own size";
        if (!(window->windowStates() & Qt::WindowMaximized))
            return QStringLiteral("not maximised");
        if (!framesShown(dialog))
            return u"not shown maximised at " + sizeNow();
        if (action == u"maximise and restore") {
            window->setWindowStates(window->windowStates() ^ Qt::WindowMaximized);
            if (!QTest::qWaitFor([&] { return dialog.size() == own; }, kPatience))
                return u"restored at " + sizeNow();
            if (!framesShown(dialog))
                return QStringLiteral("not shown restored");
        }
    } else if (action == u"minimise") {
        // The window the compositor made active (QWindow::isActive() also
        // counts a dialog active while its parent window is).
        const auto isActive = [window] { return QGuiApplication::focusWindow() == window; };
        if (activates && !QTest::qWaitFor(isActive, kPatience))
            return QStringLiteral("never active");
        // The minimised dialog stops being the active window (the
        // compositor makes another one active, or the dialog is hidden to
        // be shown again), some time after the request.
        bool leftActive = false;
        const QMetaObject::Connection watch = QObject::connect(qApp, &QGuiApplication::focusWindowChanged,
            [&](QWindow *focus) { leftActive = leftActive || focus != window; });
        window->setWindowState(Qt::WindowMinimized);
        // A minimised surface gets no frames (and Qt then counts it as not
        // exposed), or, on mutter, may still get them while another window
        // is made the active one: the dialog must be shown again, and
        // become the active window again.
        const bool shown = framesShown(dialog);
        const bool active
            = shown && (!activates || QTest::qWaitFor([&] { return leftActive && isActive(); }, kPatience));
        QObject::disconnect(watch);
        if (!shown)
            return QStringLiteral("minimised for good");
        if (!active)
            return QStringLiteral("minimised for good: not the active window again");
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
int runCase(const QString &dialogName, const QString &action, bool activates)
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
            && (wanted == u"file dialog"         ? qobject_cast<QFileDialog *>(dialog) != nullptr
                    : wanted == u"size list"     ? dialog->objectName() == u"Form2"
                    : wanted == u"about box"     ? dialog->objectName() == u"Form3"
                    : wanted == u"colour dialog" ? qobject_cast<QColorDialog *>(dialog) != nullptr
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
                fault = question ? playTitleBar(*question, action, activates)
                                 : QStringLiteral("no overwrite question");
                // Yes: No would go back to a file dialog, to be closed in turn.
                if (question)
                    question->button(QMessageBox::Yes)->click();
                if (auto *still = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                    still->reject();
            });
            QMetaObject::invokeMethod(fileDialog, "accept");
            return;
        }
        fault = playTitleBar(*dialog, action, activates);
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
                kPictureFilter.toString(), true, {}, false});
    else if (dialogName == u"closing question")
        window->close();
    else if (dialogName == u"colour dialog")
        dialogs.askColour(window.get(), QStringLiteral("土曜の色"), QColor(0, 0, 255));

    if (!fault.isEmpty()) {
        say(dialogName + u", " + action + u": " + fault);
        return 1;
    }
    if (QApplication::activeModalWidget()) {
        say(QStringLiteral("a dialog is still up"));
        return 1;
    }
    // Still connected: the window can be drawn and used again.
    if (dialogName != u"closing question" && !framesShown(*window)) {
        say(QStringLiteral("the window is no longer shown"));
        return 1;
    }
    say(QStringLiteral("ok"));
    return 0;
}

// A headless compositor the cases run under, listening on a socket of its
// own in the test's runtime folder.
struct Compositor {
    QString name;
    QString socket;
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    std::unique_ptr<QProcess> bus; // a session bus of its own, for mutter
    QString desktop; // XDG_CURRENT_DESKTOP of its clients, as on that desktop
    // Makes the window it shows the active one. A minimised dialog's case
    // waits for its dialog to be the active one again, and another case's
    // window would take that from it: such a case has a compositor to
    // itself, and two of it are started.
    bool activates = false;
    int instance = 0; // which of the same name
    int serving = 0; // cases running under it
    bool alone = false; // one of them has it to itself
    QString unavailable; // why no case can run under it; empty when it runs
};

Compositor startWeston(const QString &runtime)
{
    Compositor weston;
    weston.name = QStringLiteral("weston");
    weston.socket = QStringLiteral("weston-0");
    const QString program = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (program.isEmpty()) {
        weston.unavailable = QStringLiteral("weston is not installed");
        return weston;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    weston.process->setProcessEnvironment(environment);
    weston.process->setProcessChannelMode(QProcess::MergedChannels);
    weston.process->start(program,
        {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
            QStringLiteral("--no-config"), QStringLiteral("--idle-time=0"), u"--socket=" + weston.socket});
    return weston;
}

// GNOME's compositor, headless, on a session bus of its own (it needs
// one); its clients see the desktop named GNOME.
Compositor startMutter(const QString &runtime, int instance)
{
    Compositor mutter;
    mutter.name = QStringLiteral("mutter");
    mutter.socket = QStringLiteral("mutter-%1").arg(instance);
    mutter.instance = instance;
    mutter.desktop = QStringLiteral("GNOME");
    mutter.activates = true;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("mutter"));
    const QString busProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty() || busProgram.isEmpty()) {
        mutter.unavailable = QStringLiteral("mutter or dbus-daemon is not installed");
        return mutter;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    mutter.bus = std::make_unique<QProcess>();
    mutter.bus->setProcessEnvironment(environment);
    mutter.bus->start(busProgram,
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QByteArray address;
    (void)QTest::qWaitFor(
        [&] {
            address += mutter.bus->readAllStandardOutput();
            return address.endsWith('\n') || mutter.bus->state() == QProcess::NotRunning;
        },
        10'000);
    if (!address.endsWith('\n')) {
        mutter.unavailable = QStringLiteral("no session bus for mutter");
        return mutter;
    }
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address.trimmed()));
    mutter.process->setProcessEnvironment(environment);
    mutter.process->setProcessChannelMode(QProcess::MergedChannels);
    mutter.process->start(program,
        {QStringLiteral("--headless"), QStringLiteral("--virtual-monitor"), QStringLiteral("1280x900"),
            QStringLiteral("--wayland"), QStringLiteral("--no-x11"), u"--wayland-display=" + mutter.socket});
    return mutter;
}

// Waits until the compositor started takes clients: its socket is there.
void waitUntilListening(Compositor &compositor, const QString &runtime)
{
    if (!compositor.unavailable.isEmpty())
        return;
    const QString socketPath = runtime + u'/' + compositor.socket;
    const bool listening = QTest::qWaitFor(
        [&] { return QFile::exists(socketPath) || compositor.process->state() == QProcess::NotRunning; },
        10'000);
    if (!listening || !QFile::exists(socketPath))
        compositor.unavailable = compositor.name + u" did not start: "
            + QString::fromLocal8Bit(compositor.process->readAll()).right(400);
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

// One case: a dialog, what the user does on its title bar, and the
// compositor. Its child's outcome once it has ended.
struct CaseRun {
    QString compositor; // its name
    QString dialog;
    QString action;
    Compositor *under = nullptr; // the one it runs under, once started
    QProcess process;
    bool ended = false;
    QString outcome; // empty when the child said "ok" and exited with 0
};

const char *const kDialogs[] = {"size list", "about box", "closing question", "file error", "file dialog",
    "overwrite question", "colour dialog"};
const char *const kActions[] = {"maximise", "maximise and restore", "minimise"};

} // namespace

class TestWaylandDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void titleBarActions_keepProgramRunning_data();
    void titleBarActions_keepProgramRunning();

private:
    void startWaitingCases();

    QTemporaryDir runtime_;
    int atOnce_ = std::clamp(QThread::idealThreadCount(), 1, 4);
    std::vector<Compositor> compositors_; // the first of each name says whether it runs
    // Every case's child, started side by side, a few at once (enough to
    // overlap their waits for the compositor, which serves them all), and
    // each one looked at by its own row.
    std::vector<std::unique_ptr<CaseRun>> cases_;
    int running_ = 0;
};

void TestWaylandDialogs::initTestCase()
{
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (onlyCompositor.isEmpty() || onlyCompositor == u"weston")
        compositors_.push_back(startWeston(runtime_.path()));
    if (onlyCompositor.isEmpty() || onlyCompositor == u"mutter") {
        for (int instance = 0; instance < std::min(atOnce_, 2); ++instance)
            compositors_.push_back(startMutter(runtime_.path(), instance));
    }
    QVERIFY2(!compositors_.empty(), qPrintable(u"no compositor named " + onlyCompositor));
    // All start side by side; one of a few that does not is left out.
    for (Compositor &compositor : compositors_)
        waitUntilListening(compositor, runtime_.path());
    std::erase_if(compositors_, [](Compositor &c) {
        if (c.instance == 0 || c.unavailable.isEmpty())
            return false;
        stop(*c.process);
        if (c.bus)
            stop(*c.bus);
        return true;
    });
    for (const Compositor &compositor : compositors_) {
        if (!compositor.unavailable.isEmpty() || compositor.instance != 0)
            continue;
        for (const char *dialog : kDialogs)
            for (const char *action : kActions) {
                auto run = std::make_unique<CaseRun>();
                run->compositor = compositor.name;
                run->dialog = QString::fromUtf8(dialog);
                run->action = QString::fromUtf8(action);
                cases_.push_back(std::move(run));
            }
    }
    startWaitingCases();
}

void TestWaylandDialogs::startWaitingCases()
{
    for (auto waiting = cases_.begin(); running_ < atOnce_ && waiting != cases_.end(); ++waiting) {
        CaseRun &run = **waiting;
        if (run.under)
            continue;
        // A case that needs a compositor to itself takes one that serves
        // none; the others take one that serves cases already, if they can,
        // leaving the idle ones to such a case.
        Compositor *under = nullptr;
        for (Compositor &c : compositors_) {
            const bool alone = c.activates && run.action == u"minimise";
            if (c.name != run.compositor || !c.unavailable.isEmpty() || c.alone || (alone && c.serving > 0))
                continue;
            if (!under || c.serving > under->serving)
                under = &c;
        }
        if (!under)
            continue;
        run.under = under;
        ++under->serving;
        under->alone = under->activates && run.action == u"minimise";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), run.under->socket);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.remove(QStringLiteral("DISPLAY"));
        if (run.under->desktop.isEmpty())
            environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        else
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), run.under->desktop);
        // Qt counts a window whose last frame the compositor has not
        // answered within 100 ms as hidden, and then drops the update asked
        // for meanwhile. With the compositor busy with the other cases that
        // happens now and then; the cases wait for its answers however long
        // they take (a minimised surface still gets none).
        environment.insert(QStringLiteral("QT_WAYLAND_FRAME_CALLBACK_TIMEOUT"), QStringLiteral("0"));
        // Qt's Wayland client leaves a few of libwayland's blocks to the end
        // of the process; under LeakSanitizer that is not the fault looked
        // for here.
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        run.process.setProcessEnvironment(environment);
        run.process.setProcessChannelMode(QProcess::MergedChannels);
        const auto end = [this, &run](const QString &failure) {
            if (run.ended)
                return;
            const QString output = QString::fromLocal8Bit(run.process.readAll());
            if (!failure.isEmpty())
                run.outcome = failure + u": " + output;
            else if (!output.contains(u"ok\n"))
                run.outcome = output;
            run.ended = true;
            --run.under->serving;
            run.under->alone = false;
            --running_;
            startWaitingCases();
        };
        connect(&run.process, &QProcess::finished, this, [&run, end](int code, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit)
                end(QStringLiteral("crashed"));
            else
                end(code == 0 ? QString() : QStringLiteral("exit %1").arg(code));
        });
        connect(&run.process, &QProcess::errorOccurred, this, [&run, end](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                end(u"could not start: " + run.process.errorString());
        });
        QTimer::singleShot(60'000, &run.process, [&run, end] {
            end(QStringLiteral("did not end within a minute"));
            run.process.kill();
        });
        ++running_;
        run.process.start(QCoreApplication::applicationFilePath(),
            {kChildMode, run.dialog, run.action, run.under->activates ? kActivates : kDoesNotActivate});
    }
}

void TestWaylandDialogs::cleanupTestCase()
{
    for (auto &run : cases_)
        stop(run->process);
    for (Compositor &compositor : compositors_) {
        stop(*compositor.process);
        if (compositor.bus)
            stop(*compositor.bus);
    }
}

void TestWaylandDialogs::titleBarActions_keepProgramRunning_data()
{
    QTest::addColumn<QString>("compositor");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("action");
    for (const Compositor &compositor : compositors_) {
        if (compositor.instance != 0)
            continue;
        for (const char *dialog : kDialogs)
            for (const char *action : kActions)
                QTest::addRow("%s: %s, %s", qPrintable(compositor.name), dialog, action)
                    << compositor.name << QString::fromUtf8(dialog) << QString::fromUtf8(action);
    }
}

void TestWaylandDialogs::titleBarActions_keepProgramRunning()
{
    QFETCH(QString, compositor);
    QFETCH(QString, dialog);
    QFETCH(QString, action);
    const auto under = std::find_if(
        compositors_.begin(), compositors_.end(), [&](const Compositor &c) { return c.name == compositor; });
    if (!under->unavailable.isEmpty())
        QSKIP(qPrintable(under->unavailable));

    const auto found = std::find_if(cases_.begin(), cases_.end(), [&](const auto &run) {
        return run->compositor == compositor && run->dialog == dialog && run->action == action;
    });
    QVERIFY(found != cases_.end());
    CaseRun &run = **found;
    QVERIFY2(QTest::qWaitFor([&] { return run.ended; }, 5 * 60'000), "the case never ended");
    QVERIFY2(run.outcome.isEmpty(), qPrintable(run.outcome));
}

int main(int argc, char **argv)
{
    const bool child = argc == 5 && QLatin1StringView(argv[1]) == kChildMode;
    QApplication app(argc, argv);
    if (child) {
        // The case's outcome is said, and the process ends without the
        // application's teardown, which is not what is tested here: once a
        // case that had said ok hung after it until it was killed (ASan, a
        // dozen cases side by side on a loaded machine).
        const int status = runCase(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QLatin1StringView(argv[4]) == kActivates);
        std::fflush(stdout);
        std::_Exit(status);
    }
    QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(kCompositorOption); at > 0 && at + 1 < arguments.size()) {
        onlyCompositor = arguments.takeAt(at + 1);
        arguments.removeAt(at);
    }
    TestWaylandDialogs test;
    return QTest::qExec(&test, arguments);
}

#include "wayland_dialogs_test.moc"
