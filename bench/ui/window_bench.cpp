// The window driven in-process on the offscreen platform, timed from the
// input to the repainted canvas.
#include "photo.h"
#include "support/fake_dialogs.h"
#include "ui/main_window.h"
#include "ui/text_box.h"

#include <QDate>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace koyomira;
using koyomira::test::FakeDialogs;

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

// A 6000 x 4000 photo-like JPEG, as a phone camera takes.
const QString &largeJpeg()
{
    static QTemporaryDir dir;
    static const QString path = bench::writeLargeJpeg(dir.filePath(QStringLiteral("photo.jpg")));
    return path;
}

// One Up-arrow step in the width box at 999 x 999 over the large JPEG
// background: key event, redraw, repainted canvas.
//   Arg 0: the same step from 999 again and again.
//   Arg 1: step after step from 999, each to a width not drawn before.
void BM_UpArrowInWidthBox(benchmark::State &state)
{
    const bool keepStepping = state.range(0) != 0;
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

    auto startAt999 = [&] {
        const int painted = counter.paints;
        height->setText(QStringLiteral("999"));
        width->setText(QStringLiteral("999"));
        window.Command1Click(RedrawCommand);
        waitForPaint(counter, painted);
    };
    startAt999();

    int steps = 0;
    for (auto _ : state) {
        if (!keepStepping && steps > 0) {
            state.PauseTiming();
            startAt999();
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
    const int expectedWidth = keepStepping ? 999 + steps : 1000;
    if (window.canvas().width() != expectedWidth || window.canvas().height() != 999)
        state.SkipWithError("the step did not reach the canvas");
}
BENCHMARK(BM_UpArrowInWidthBox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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

} // namespace
