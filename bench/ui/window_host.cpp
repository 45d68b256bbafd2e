// The program's window as bench/ui/window_latency drives it on a real X
// server, as a user meets it: started as the program starts it (but with
// its controls made before it shows, to set them up), the photo
// (PHOTO; when missing, made and nothing else: a 6000 x 4000 JPEG) chosen, a 1080 x 2400
// wallpaper at x4, the window at 900 x 1000, so the picture shows fitted.
// hello_widget.cpp is the hello-world window it is set against.
//
//   window_host PHOTO
//
// Once it has shown itself, it prints one line for the driver:
//   ready WINDOW-ID KEY-X KEY-Y GRIP-X GRIP-Y AREA-X AREA-Y AREA-W AREA-H
// where to click to take the keys (the width box), where to press to drag
// (the dates), both in screen coordinates, and the part of the window whose
// pixels answer (the canvas), in the window's.
#include "photo.h"
#include "resources/app_identity.h"
#include "support/fake_dialogs.h"
#include "ui/widgets/qt_japanese.h"
#include "ui/widgets/text_box.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using namespace koyomira;

namespace {

void announce(QWidget *window, QPoint key, QPoint grip, QRect area)
{
    std::printf("ready %llu %d %d %d %d %d %d %d %d\n", static_cast<unsigned long long>(window->winId()),
        key.x(), key.y(), grip.x(), grip.y(), area.x(), area.y(), area.width(), area.height());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_host PHOTO\n");
        return 2;
    }
    const QString photo = QString::fromLocal8Bit(argv[1]);
    if (!QFileInfo::exists(photo)) {
        // Made in a process of its own, so that its 96 MB are not counted in
        // the window's peak memory: this one ends here, and the driver starts
        // the window again.
        bench::writeLargeJpeg(photo);
        return 3;
    }

    // As the program starts.
    QApplication::setApplicationName(ApplicationName());
    QGuiApplication::setDesktopFileName(DesktopFileName());
    InstallQtJapanese();

    test::FakeDialogs dialogs;
    dialogs.fileAnswers = {photo};
    Form1 window(dialogs);
    window.move(0, 0);
    window.resize(900, 1000);
    window.show();
    QTimer::singleShot(0, &app, [] { QApplication::setWindowIcon(AppIcon()); });
    window.findChild<TextBox *>(QStringLiteral("Text1(1)"))->setText(QStringLiteral("2400"));
    window.findChild<TextBox *>(QStringLiteral("Text1(2)"))->setText(QStringLiteral("1080"));
    window.findChild<QComboBox *>(QStringLiteral("Combo3"))->setCurrentIndex(4 - Scale::kMin);
    window.Command1Click(ChooseBackgroundCommand);
    // The elements placed on the wallpaper's size, near each other in the
    // lower half, as a user arranges them.
    window.state().Layers[DatesLayer] = {200, 1700, 0, 1};
    window.state().Layers[MonthLayer] = {200, 1550, 0, 0};
    window.state().Layers[YearLayer] = {560, 1550, 0, 1};
    window.Command1Click(RedrawCommand);

    QTimer::singleShot(500, &window, [&window] {
        auto *width = window.findChild<QWidget *>(QStringLiteral("Text1(2)"));
        auto *view = window.findChild<QWidget *>(QStringLiteral("Waku"));
        const LayerRec &dates = window.state().Layers[DatesLayer];
        const Extent extent = LayerExtent(DatesLayer, window.state().Options.scale);
        const double scale = double(view->width()) / std::max(1, window.canvas().width());
        const QPoint grip
            = QPointF((dates.X + extent.width / 2.0) * scale, (dates.Y + extent.height / 2.0) * scale)
                  .toPoint();
        const QRect shown = view->visibleRegion().boundingRect();
        announce(&window, width->mapToGlobal(width->rect().center()), view->mapToGlobal(grip),
            QRect(view->mapTo(&window, shown.topLeft()), shown.size()));
    });
    return QApplication::exec();
}
