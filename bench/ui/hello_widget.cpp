// A hello-world QWidget, the window bench/ui/window_latency sets the
// program's window against: the same size, painted whole in a new colour
// at every key and every move of a held pointer. Prints the same ready
// line as window_host.cpp, with the middle of the window as the place to
// click and to press, and all of it as the part that answers.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class HelloWidget final : public QWidget {
public:
    HelloWidget()
    {
        setMouseTracking(false);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromHsv(hue_, 160, 230));
    }
    void keyPressEvent(QKeyEvent *) override { next(); }
    void mouseMoveEvent(QMouseEvent *) override { next(); }

private:
    void next()
    {
        hue_ = (hue_ + 37) % 360;
        update();
    }
    int hue_ = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    HelloWidget hello;
    hello.resize(900, 1000);
    hello.move(960, 0);
    hello.show();
    QTimer::singleShot(300, &hello, [&hello] {
        const QPoint middle = hello.mapToGlobal(hello.rect().center());
        std::printf("ready %llu %d %d %d %d 0 0 %d %d\n", static_cast<unsigned long long>(hello.winId()),
            middle.x(), middle.y(), middle.x(), middle.y(), hello.width(), hello.height());
        std::fflush(stdout);
    });
    return QApplication::exec();
}
