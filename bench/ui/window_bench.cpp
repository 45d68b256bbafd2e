// The window driven in-process on the offscreen platform, timed from the
// input to the repainted canvas.
#include "photo.h"
#include "support/fake_dialogs.h"
#include "ui/main_window.h"
#include "ui/text_box.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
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

// A drag step on the canvas of a 1440 x 3200 wallpaper over the large JPEG,
// shown whole in a 900 x 1000 window: one mouse move with the button held,
// the redraw it asks for, the scaled-down view repainted.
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

    auto send = [view](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    const double scale = double(view->width()) / 1440;
    const QPoint start = QPointF((200 + 100) * scale, (2000 + 100) * scale).toPoint();
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        const int before = counter.paints;
        // Back and forth, so every move lands somewhere new.
        send(QEvent::MouseMove, start + QPoint((step % 2) ? 0 : 3, 0), Qt::LeftButton);
        if (!waitForPaint(counter, before)) {
            state.SkipWithError("the view was not repainted");
            return;
        }
        ++step;
    }
    send(QEvent::MouseButtonRelease, start, Qt::NoButton);
    state.counters["view_width"] = view->width();
}
BENCHMARK(BM_DragStep1440x3200_FittedView)->Unit(benchmark::kMillisecond)->UseRealTime();

// "年間保存": twelve 1080 x 2400 BMPs over the large JPEG, from the
// command to the last file in place.
void BM_SaveYear1080x2400_Bmp(benchmark::State &state)
{
    QTemporaryDir out;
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
    if (!dialogs.messages.empty() || !QFileInfo::exists(out.filePath(QStringLiteral("wall-12.bmp"))))
        state.SkipWithError("the year was not saved");
}
BENCHMARK(BM_SaveYear1080x2400_Bmp)->Unit(benchmark::kMillisecond)->UseRealTime();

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
