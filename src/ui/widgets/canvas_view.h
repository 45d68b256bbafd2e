#pragma once

#include "canvas/lock_screen.h"
#include "pictures/resize/area_scaler.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <optional>

class QPainter;
class QAbstractScrollArea;

namespace koyomira {

class ImageCanvas;

// Shows the canvas's persistent image. A canvas that fits the room the
// window gives it is shown at its pixel size: one canvas pixel per
// device-independent pixel, widened on denser screens without smoothing,
// so the picture stays crisp at any device-pixel ratio. A larger one is
// shown whole, scaled down to fit the room with smooth filtering and its
// aspect kept, unless the view is set to actual size (1:1), when the
// window scrolls it instead.
//
// Pressing, dragging and the arrow keys are reported in canvas pixels,
// whatever the view's scale and the screen's device-pixel ratio, for the
// window to place the elements with.
class CanvasView final : public QWidget {
    Q_OBJECT

public:
    explicit CanvasView(ImageCanvas &canvas, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(CanvasView)

    // Takes the canvas's present size and picture and repaints what
    // changed of it (ImageCanvas::takeChangedArea): a drag or a step
    // rescales and repaints just the part around the elements moved.
    void canvasChanged();

    // The room the window gives the view; a canvas larger than it is
    // scaled down to fit unless the view shows actual size.
    void setRoom(QSize room);
    void setActualSize(bool on);
    bool actualSize() const { return actualSize_; }

    // Whether the wheel zooms (and is taken) or scrolls the view as usual.
    void setWheelZooms(bool on) { wheelZooms_ = on; }

    // Whether the canvas is shown scaled down, and by how much (view pixels
    // per canvas pixel; 1 at actual size).
    bool isFitted() const;
    double viewScale() const;

    // The canvas pixel under a point of the view.
    QPoint canvasPoint(QPointF viewPoint) const;

    QSize sizeHint() const override;

    // Where the phone's lock screen draws, shown over the picture (and
    // never in it); nothing for none.
    void setGuide(std::optional<LockScreenGuide> guide);
    bool showsGuide() const { return guide_.has_value(); }

signals:
    // The pointer pressed, moved with the button held, and let go, at canvas
    // pixels.
    void pressed(QPoint canvasPoint);
    void dragged(QPoint canvasPoint);
    void released();
    // The pointer moved over the view with no button held.
    void hovered(QPoint canvasPoint);
    // An arrow key with the view focused: one pixel, or ten with Shift.
    void stepped(int dx, int dy);
    // The wheel turned over a canvas pixel, in notches (up positive), while
    // the view is told it zooms; and the 0 key with the view focused.
    void wheeled(QPoint canvasPoint, int notches);
    void resetPressed();
    // Page Up (-1) or Page Down (1) with the view focused.
    void paged(int pages);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QSize shownSize() const;
    void paintGuide(QPainter &painter) const;
    QAbstractScrollArea *scrollArea() const; // the area the view scrolls in, if any
    const QImage &fittedImage();

    ImageCanvas &canvas_;
    QSize room_;
    bool actualSize_ = false;
    bool dragging_ = false;
    bool wheelZooms_ = false;
    int wheelAngle_ = 0; // eighths of a degree not yet a whole notch
    // The view dragged with the middle button: where, and how far the area
    // was scrolled then.
    struct Pan {
        QPoint pressedAt;
        QPoint scrolled;
    };
    std::optional<Pan> pan_;

    // The scaled-down picture, kept while the view keeps its size, and made
    // again only where the canvas changed (stale_, in canvas pixels).
    QImage fitted_;
    AreaScaler scaler_;
    QRect stale_;
    std::optional<LockScreenGuide> guide_;
};

} // namespace koyomira
