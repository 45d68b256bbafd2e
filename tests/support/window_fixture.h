#pragma once

// What the window tests share: a window started on a fixed day with
// dialogs that answer without showing anything, its controls by name, and
// the picture the canvas should hold.

#include "support/fake_dialogs.h"

#include "canvas/redraw.h"
#include "raster/image_canvas.h"
#include "ui/widgets/text_box.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

namespace koyomira::test {

// The name every file dialog starts with.
inline QString untitled()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/無題"));
}

// The year of the month the last redraw drew.
inline int yearShown(const Form1 &window)
{
    return static_cast<int>(window.state().CalendarDate.year());
}

// A mouse event as a user's pointer gives it, at a point of the widget: the
// left button pressed or released, or a move with `held` down.
inline void sendMouse(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Runs `act` on the modal dialog of that kind once it is up. A dialog that
// has not come up by the deadline ends the test with a clear message
// instead of leaving it waiting for ever.
template <typename Dialog>
void whenModal(std::function<void(Dialog *)> act, std::chrono::steady_clock::time_point giveUpAt)
{
    QTimer::singleShot(0, qApp, [act, giveUpAt] {
        if (auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget()))
            act(dialog);
        else if (std::chrono::steady_clock::now() > giveUpAt)
            qFatal("no modal %s came up within the deadline", Dialog::staticMetaObject.className());
        else
            whenModal<Dialog>(act, giveUpAt);
    });
}

template <typename Dialog>
void whenModal(
    std::function<void(Dialog *)> act, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    whenModal<Dialog>(std::move(act), std::chrono::steady_clock::now() + deadline);
}

// A window started on 15 May 2002, with its controls at hand.
struct WindowFixture {
    FakeDialogs dialogs;
    std::unique_ptr<Form1> window = std::make_unique<Form1>(dialogs, [] { return QDate(2002, 5, 15); });

    template <typename T> T *control(const QString &name) const
    {
        T *widget = window->findChild<T *>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
    TextBox *text1(int i) const { return control<TextBox>(u"Text1(" + QString::number(i) + u')'); }
    QPushButton *check1(int i) const { return control<QPushButton>(u"Check1(" + QString::number(i) + u')'); }
    QPushButton *command1(int i) const
    {
        return control<QPushButton>(u"Command1(" + QString::number(i) + u')');
    }
    QComboBox *combo(int i) const { return control<QComboBox>(u"Combo" + QString::number(i)); }
    QScrollBar *hScroll() const { return control<QScrollBar>(QStringLiteral("HScroll1")); }
    QScrollBar *vScroll() const { return control<QScrollBar>(QStringLiteral("VScroll1")); }
    QLineEdit *text2() const { return control<QLineEdit>(QStringLiteral("Text2")); }
    QWidget *waku() const { return control<QWidget>(QStringLiteral("Waku")); }
    QComboBox *scale() const { return control<QComboBox>(QStringLiteral("Combo3")); }
    QPushButton *holidays() const { return control<QPushButton>(QStringLiteral("Check2")); }
    QPushButton *check3() const { return control<QPushButton>(QStringLiteral("Check3")); }

    // Shows a size or year as the program would, then redraws.
    void setBox(int i, const QString &text) const
    {
        text1(i)->setText(text);
        window->Command1Click(RedrawCommand);
    }

    const QImage &picture() const { return window->canvas().image(); }

    // Whether the view shows the whole canvas: at its size, or, for a canvas
    // larger than the room, scaled down with its aspect kept.
    bool viewShowsCanvas() const
    {
        const QSize shown = waku()->size();
        const QSize canvas(window->canvas().width(), window->canvas().height());
        if (shown == canvas)
            return true;
        if (shown.isEmpty() || shown.width() > canvas.width() || shown.height() > canvas.height())
            return false;
        return aspectKept(shown, canvas);
    }

    // Whether a size is another one scaled, to the nearest pixel.
    static bool aspectKept(QSize scaled, QSize original)
    {
        const double across = double(scaled.width()) * original.height() / original.width();
        const double down = double(scaled.height()) * original.width() / original.height();
        return std::abs(across - scaled.height()) <= 1.0 || std::abs(down - scaled.width()) <= 1.0;
    }

    // The picture an independent canvas draws from the window's layers,
    // background and inputs.
    QImage expectedPicture() const
    {
        ImageCanvas canvas;
        canvas.setWindowColor(window->canvas().windowColor());
        CalendarState state;
        state.Layers = window->state().Layers;
        state.BackgroundPath = window->state().BackgroundPath;
        state.Options = window->state().Options;
        Redraw(canvas, state, window->redrawInputs());
        return canvas.image().copy();
    }
};

} // namespace koyomira::test
