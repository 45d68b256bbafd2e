// The window driven in-process on the offscreen platform, timed from the
// input to the repainted canvas.
#include "photo.h"
#include "support/fake_dialogs.h"
#include "support/window_fixture.h"
#include "ui/widgets/text_box.h"
#include "ui/widgets/texts.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

using namespace koyomira;
using koyomira::test::FakeDialogs;
using koyomira::test::sendMouse;

namespace {

// Counts the paints a widget receives.
class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the event loop until the widget has been painted again.
bool waitForPaint(const PaintCounter &counter, int paintsBefore)
{
    for (int i = 0; i < 10000 && counter.paints == paintsBefore; ++i)
        QCoreApplication::processEvents();
    return counter.paints != paintsBefore;
}

QDate fixedDay()
{
    return {2002, 5, 15};
}

// A 6000 x 4000 photo-like JPEG, as a phone camera takes; or the JPEG
// KOYOMIRA_BENCH_PHOTO names (bench/year-speed's, to set the window's year
// beside koyomira-render's).
const QString &largeJpeg()
{
    static QTemporaryDir dir;
    static const QString path = qEnvironmentVariableIsSet("KOYOMIRA_BENCH_PHOTO")
        ? qEnvironmentVariable("KOYOMIRA_BENCH_PHOTO")
        : bench::writeLargeJpeg(dir.filePath(QStringLiteral("photo.jpg")));
    return path;
}

// One Up-arrow step in the width box over the large JPEG background: key
// event, redraw, repainted canvas, from a canvas of the given size.
//   keepStepping false: the same step from the start again and again.
//   keepStepping true: step after step, each to a width not drawn before.
void upArrowSteps(benchmark::State &state, QSize start, bool keepStepping)
{
    FakeDialogs dialogs;
    dialogs.fileAnswers = {largeJpeg()};
    Form1 window(dialogs, fixedDay);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("window not exposed");
        return;
    }
    window.Command1Click(ChooseBackgroundCommand);
    auto *height = window.findChild<TextBox *>(QStringLiteral("Text1(1)"));
    auto *width = window.findChild<TextBox *>(QStringLiteral("Text1(2)"));
    PaintCounter counter;
    window.findChild<QWidget *>(QStringLiteral("Waku"))->installEventFilter(&counter);

    auto startOver = [&] {
        const int painted = counter.paints;
        height->setText(QString::number(start.height()));
        width->setText(QString::number(start.width()));
        window.Command1Click(RedrawCommand);
        waitForPaint(counter, painted);
    };
    startOver();

    int steps = 0;
    for (auto _ : state) {
        if (!keepStepping && steps > 0) {
            state.PauseTiming();
            startOver();
            state.ResumeTiming();
        }
        const int before = counter.paints;
        QTest::keyClick(width, Qt::Key_Up);
        if (!waitForPaint(counter, before)) {
            state.SkipWithError("the canvas was not repainted");
            return;
        }
        ++steps;
    }
    const int expectedWidth = start.width() + (keepStepping ? steps : 1);
    if (window.canvas().width() != expectedWidth || window.canvas().height() != start.height())
        state.SkipWithError("the step did not reach the canvas");
}

// At 999 x 999. Arg 0: the same step again and again; Arg 1: step after step.
void BM_UpArrowInWidthBox(benchmark::State &state)
{
    upArrowSteps(state, {999, 999}, state.range(0) != 0);
}
BENCHMARK(BM_UpArrowInWidthBox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same at a phone's 1080 x 2400, whose canvas is shown scaled down.
void BM_UpArrowInWidthBox1080x2400(benchmark::State &state)
{
    upArrowSteps(state, {1080, 2400}, state.range(0) != 0);
}
BENCHMARK(BM_UpArrowInWidthBox1080x2400)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The process's peak resident memory in MB since the mark was last reset.
double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    }
    return 0;
}

// Starts the peak over from what is resident now.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The photo's placement a case names: 0 at its own size, 1 filling the
// canvas, 2 whole on white, 3 whole over its blurred copy.
PhotoPlacement placementOf(std::int64_t mode)
{
    switch (mode) {
    case 1:
        return {.fit = PhotoFit::Fill};
    case 2:
        return {.fit = PhotoFit::Fit};
    case 3:
        return {.fit = PhotoFit::Fit, .blurredMargins = true};
    default:
        return {};
    }
}

// The window's peak memory at 1080 x 2400 over the large JPEG (made before
// the mark is reset), the photo placed as the argument says (placementOf):
// the photo chosen, the redraw, ten arrow steps up and ten down in the
// width box, a drag of the dates and, filled or fitted, a drag of the photo.
// The counter peak_MB is the process's high-water mark over all that,
// start-up included but not the benchmark's own earlier cases: run each
// alone (--benchmark_filter='WindowPeakMemory1080x2400/0/').
void BM_WindowPeakMemory1080x2400(benchmark::State &state)
{
    const QString jpeg = largeJpeg();
    QCoreApplication::processEvents();
    resetPeak();
    const double before = peakMegabytes();
    for (auto _ : state) {
        FakeDialogs dialogs;
        dialogs.fileAnswers = {jpeg};
        Form1 window(dialogs, fixedDay);
        window.show();
        window.resize(900, 1000);
        if (!QTest::qWaitForWindowExposed(&window)) {
            state.SkipWithError("window not exposed");
            return;
        }
        auto *view = window.findChild<QWidget *>(QStringLiteral("Waku"));
        PaintCounter counter;
        view->installEventFilter(&counter);
        window.Command1Click(ChooseBackgroundCommand);
        auto *width = window.findChild<TextBox *>(QStringLiteral("Text1(2)"));
        window.findChild<TextBox *>(QStringLiteral("Text1(1)"))->setText(QStringLiteral("2400"));
        width->setText(QStringLiteral("1080"));
        window.state().Layers[DatesLayer] = {500, 1800, 0, 1};
        window.state().Options.photo = placementOf(state.range(0));
        int painted = counter.paints;
        window.Command1Click(RedrawCommand);
        waitForPaint(counter, painted);
        for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
            for (int i = 0; i < 10; ++i) {
                painted = counter.paints;
                QTest::keyClick(width, key);
                waitForPaint(counter, painted);
            }
        }
        if (window.canvas().width() != 1080 || window.canvas().height() != 2400)
            state.SkipWithError("the steps did not reach the canvas");
        const double scale = double(view->width()) / 1080;
        const QPoint grip = QPointF((500 + 20) * scale, (1800 + 20) * scale).toPoint();
        sendMouse(view, QEvent::MouseButtonPress, grip, Qt::LeftButton);
        for (int i = 1; i <= 10; ++i) {
            painted = counter.paints;
            sendMouse(view, QEvent::MouseMove, grip + QPoint(i, i), Qt::LeftButton);
            waitForPaint(counter, painted);
        }
        sendMouse(view, QEvent::MouseButtonRelease, grip, Qt::NoButton);
        if (state.range(0) != 0) {
            // Where no element is: the photo moves, by 40 view pixels.
            const QPoint free = QPointF(300 * scale, 300 * scale).toPoint();
            const PhotoPlacement placed = window.state().Options.photo;
            sendMouse(view, QEvent::MouseButtonPress, free, Qt::LeftButton);
            for (int i = 1; i <= 10; ++i) {
                painted = counter.paints;
                sendMouse(view, QEvent::MouseMove, free - QPoint(4 * i, 0), Qt::LeftButton);
                waitForPaint(counter, painted);
            }
            sendMouse(view, QEvent::MouseButtonRelease, free, Qt::NoButton);
            if (state.range(0) == 1 && window.state().Options.photo == placed)
                state.SkipWithError("the photo did not move");
        }
    }
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["before_MB"] = before;
}
BENCHMARK(BM_WindowPeakMemory1080x2400)
    ->ArgName("placement")
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Drag steps from a press at start, timed from each move until the view is
// repainted: a frame apart, untimed, since a move that comes sooner is drawn
// at the next frame (the window's coalescing), which would time the frame
// instead of the step; back and forth, so every move lands somewhere new.
void timeDragSteps(benchmark::State &state, QWidget *view, const PaintCounter &counter, QPoint start)
{
    sendMouse(view, QEvent::MouseButtonPress, start, Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTest::qWait(20);
        state.ResumeTiming();
        const int before = counter.paints;
        sendMouse(view, QEvent::MouseMove, start + QPoint((step % 2) ? 0 : 3, 0), Qt::LeftButton);
        if (!waitForPaint(counter, before)) {
            state.SkipWithError("the view was not repainted");
            return;
        }
        ++step;
    }
    sendMouse(view, QEvent::MouseButtonRelease, start, Qt::NoButton);
    state.counters["view_width"] = view->width();
}

// A drag step on the canvas of a 1440 x 3200 wallpaper over the large JPEG,
// shown whole in a 900 x 1000 window: one mouse move with the button held,
// a frame after the last, the redraw it asks for, the scaled-down view
// repainted.
void BM_DragStep1440x3200_FittedView(benchmark::State &state)
{
    FakeDialogs dialogs;
    dialogs.fileAnswers = {largeJpeg()};
    Form1 window(dialogs, fixedDay);
    window.show();
    window.resize(900, 1000);
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("window not exposed");
        return;
    }
    window.Command1Click(ChooseBackgroundCommand);
    window.findChild<TextBox *>(QStringLiteral("Text1(1)"))->setText(QStringLiteral("3200"));
    window.findChild<TextBox *>(QStringLiteral("Text1(2)"))->setText(QStringLiteral("1440"));
    window.state().Options.scale = 6;
    window.state().Layers[DatesLayer] = {200, 2000, 0, 1};
    window.Command1Click(RedrawCommand);
    auto *view = window.findChild<QWidget *>(QStringLiteral("Waku"));
    PaintCounter counter;
    view->installEventFilter(&counter);
    QCoreApplication::processEvents();

    // Inside the dates, wherever the redraw has held them in the canvas.
    const double scale = double(view->width()) / 1440;
    const LayerRec &dates = window.state().Layers[DatesLayer];
    const QPoint start = QPointF((dates.X + 100) * scale, (dates.Y + 100) * scale).toPoint();
    timeDragSteps(state, view, counter, start);
}
BENCHMARK(BM_DragStep1440x3200_FittedView)->Unit(benchmark::kMillisecond)->UseRealTime();

// A step of the photo's drag on a 1440 x 3200 wallpaper over the large
// JPEG, shown whole in a 900 x 1000 window, filled (argument 1) or whole and
// zoomed to 200 % (argument 2): one mouse move with the button held where no
// element is, a frame after the last, the redraw it asks for (the photo
// moved and its new edge painted), the scaled-down view repainted.
void BM_PhotoDragStep1440x3200_FittedView(benchmark::State &state)
{
    FakeDialogs dialogs;
    dialogs.fileAnswers = {largeJpeg()};
    Form1 window(dialogs, fixedDay);
    window.show();
    window.resize(900, 1000);
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("window not exposed");
        return;
    }
    window.Command1Click(ChooseBackgroundCommand);
    window.findChild<TextBox *>(QStringLiteral("Text1(1)"))->setText(QStringLiteral("3200"));
    window.findChild<TextBox *>(QStringLiteral("Text1(2)"))->setText(QStringLiteral("1440"));
    window.state().Options.scale = 6;
    window.state().Options.photo = placementOf(state.range(0));
    window.state().Options.photo.zoom = state.range(0) == 2 ? 200 : 100;
    window.state().Layers[DatesLayer] = {200, 2000, 0, 1};
    window.Command1Click(RedrawCommand);
    auto *view = window.findChild<QWidget *>(QStringLiteral("Waku"));
    PaintCounter counter;
    view->installEventFilter(&counter);
    QCoreApplication::processEvents();

    const double scale = double(view->width()) / 1440;
    const QPoint start = QPointF(700 * scale, 800 * scale).toPoint();
    timeDragSteps(state, view, counter, start);
}
BENCHMARK(BM_PhotoDragStep1440x3200_FittedView)
    ->ArgName("placement")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// "年間保存": twelve 1080 x 2400 BMPs over the large JPEG, from the
// command to the last file in place.
void BM_SaveYear1080x2400_Bmp(benchmark::State &state)
{
    // On the disk the build is on, as koyomira-render's year in
    // bench/year-speed.
    QTemporaryDir out(QCoreApplication::applicationDirPath() + QStringLiteral("/year-XXXXXX"));
    FakeDialogs dialogs;
    dialogs.answerYes = true;
    dialogs.fileAnswers = {largeJpeg()};
    Form1 window(dialogs, fixedDay);
    window.Command1Click(ChooseBackgroundCommand);
    window.findChild<TextBox *>(QStringLiteral("Text1(1)"))->setText(QStringLiteral("2400"));
    window.findChild<TextBox *>(QStringLiteral("Text1(2)"))->setText(QStringLiteral("1080"));
    window.state().Layers[DatesLayer] = {500, 1800, 0, 1};
    window.state().Layers[YearLayer] = {518, 1760, 0, 1};
    window.Command1Click(RedrawCommand);
    const QString name = out.filePath(QStringLiteral("wall.bmp"));
    for (auto _ : state) {
        dialogs.fileAnswers = {name};
        window.Command1Click(SaveYearCommand);
    }
    const bool failed = std::any_of(dialogs.messages.begin(), dialogs.messages.end(),
        [](const FakeDialogs::Question &message) { return message.text == kFileErrorMessage; });
    if (failed || !QFileInfo::exists(out.filePath(QStringLiteral("wall-12.bmp"))))
        state.SkipWithError("the year was not saved");
}
BENCHMARK(BM_SaveYear1080x2400_Bmp)->Unit(benchmark::kMillisecond)->UseRealTime();

// File names and answers given, the real progress window: its cancel
// button is what the benchmark clicks.
class RealProgressDialogs final : public Dialogs {
public:
    QString fileAnswer;
    std::optional<QString> askFileName(QWidget *, const FileRequest &) override { return fileAnswer; }
    bool askYesNo(QWidget *, const QString &, const QString &) override { return true; }
    void showMessage(QWidget *, const QString &, const QString &text) override { messages << text; }
    void runModal(QDialog &dialog) override { dialog.exec(); }
    std::unique_ptr<Progress> showProgress(
        QWidget *parent, const QString &title, const QString &label, int maximum) override
    {
        return real_.showProgress(parent, title, label, maximum);
    }
    QStringList messages;

private:
    QtDialogs real_;
};

// "年間保存" of a 6000 x 8000 PNG year over the large photo, on the build's
// disk, with the real progress window. The event loop's longest pause
// while the year is saved (a timer asks every 10 ms), and, with Arg(1),
// キャンセル clicked once the first file is written: the time until the
// window takes input again with nothing left behind.
void BM_SaveYear6000x8000_Responsiveness(benchmark::State &state)
{
    const bool cancel = state.range(0) != 0;
    QTemporaryDir out(QCoreApplication::applicationDirPath() + QStringLiteral("/year-XXXXXX"));
    RealProgressDialogs dialogs;
    Form1 window(dialogs, fixedDay);
    window.show();
    window.findChild<TextBox *>(QStringLiteral("Text1(1)"))->setText(QStringLiteral("8000"));
    window.findChild<TextBox *>(QStringLiteral("Text1(2)"))->setText(QStringLiteral("6000"));
    window.state().BackgroundPath = largeJpeg();
    window.Command1Click(RedrawCommand);
    dialogs.fileAnswer = out.filePath(QStringLiteral("wall.png"));

    double longestPause = 0;
    double cancelAnswer = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point last = Clock::now();
        Clock::time_point clicked;
        QTimer ticks;
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, &ticks, [&] {
            const Clock::time_point now = Clock::now();
            longestPause
                = std::max(longestPause, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (cancel && progress && progress->value() > 12 && clicked == Clock::time_point()) {
                clicked = now;
                progress->findChild<QPushButton *>()->click();
            }
        });
        ticks.start();
        window.Command1Click(SaveYearCommand);
        if (cancel)
            cancelAnswer = std::max(
                cancelAnswer, std::chrono::duration<double, std::milli>(Clock::now() - clicked).count());
    }
    state.counters["longest_pause_ms"] = longestPause;
    if (cancel) {
        state.counters["cancel_to_done_ms"] = cancelAnswer;
        if (!QDir(out.path()).isEmpty())
            state.SkipWithError("a cancelled year left files behind");
    } else if (!QFileInfo::exists(out.filePath(QStringLiteral("wall-12.png")))) {
        state.SkipWithError("the year was not saved");
    }
}
BENCHMARK(BM_SaveYear6000x8000_Responsiveness)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Constructing the window (start-up, first redraw) and its first paint.
void BM_OpenWindow(benchmark::State &state)
{
    FakeDialogs dialogs;
    for (auto _ : state) {
        auto window = std::make_unique<Form1>(dialogs, fixedDay);
        PaintCounter counter;
        window->findChild<QWidget *>(QStringLiteral("Waku"))->installEventFilter(&counter);
        window->show();
        if (!waitForPaint(counter, 0)) {
            state.SkipWithError("the canvas was not painted");
            break;
        }
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// The buttons 5 and 99 up to the dialog's first paint and back: the size
// list reads the shipped list.txt, the about box has the engine draw its
// sample. Closing redraws the window.
void BM_OpenDialog(benchmark::State &state)
{
    const int command = static_cast<int>(state.range(0));
    FakeDialogs dialogs;
    Form1 window(dialogs, fixedDay);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("window not exposed");
        return;
    }
    bool painted = true;
    dialogs.onModal = [&painted](QDialog &dialog) {
        PaintCounter counter;
        dialog.installEventFilter(&counter);
        dialog.show();
        painted = painted && waitForPaint(counter, 0);
        dialog.close();
    };
    for (auto _ : state)
        window.Command1Click(command);
    if (!painted)
        state.SkipWithError("the dialog was not painted");
}
BENCHMARK(BM_OpenDialog)
    ->ArgName("command")
    ->Arg(SizeListCommand)
    ->Arg(AboutCommand)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The size list from a list.txt of that many lines (as many bytes each as
// a phone's entry), up to the dialog's first paint and back, its message
// about the lines left out answered: it reads no more than its bound, and
// sorts once.
void BM_OpenSizeListOfManyLines(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("list.txt"));
    {
        QFile file(list);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write list.txt");
            return;
        }
        QByteArray lines;
        for (qint64 i = state.range(0); i > 0; --i) {
            lines += "phone" + QByteArray::number(i) + " 1080\x81\x7e" + "2400\r\n";
            if (lines.size() > (1 << 20)) {
                file.write(lines);
                lines.clear();
            }
        }
        file.write(lines);
    }
    FakeDialogs dialogs;
    Form1 window(dialogs, fixedDay);
    window.setSizeListFile(list);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("window not exposed");
        return;
    }
    bool painted = true;
    dialogs.onModal = [&painted](QDialog &dialog) {
        PaintCounter counter;
        dialog.installEventFilter(&counter);
        dialog.show();
        painted = painted && waitForPaint(counter, 0);
        dialog.close();
    };
    for (auto _ : state)
        window.Command1Click(SizeListCommand);
    if (!painted)
        state.SkipWithError("the dialog was not painted");
}
BENCHMARK(BM_OpenSizeListOfManyLines)
    ->ArgName("lines")
    ->Arg(18)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
