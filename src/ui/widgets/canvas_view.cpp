#include "ui/widgets/canvas_view.h"

#include "raster/image_canvas.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace koyomira {

CanvasView::CanvasView(ImageCanvas &canvas, QWidget *parent)
    : QWidget(parent)
    , canvas_(canvas)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    canvasChanged();
}

QSize CanvasView::shownSize() const
{
    const QSize size(canvas_.width(), canvas_.height());
    if (actualSize_ || !room_.isValid() || size.isEmpty()
        || (size.width() <= room_.width() && size.height() <= room_.height()))
        return size;
    return size.scaled(room_.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

void CanvasView::canvasChanged()
{
    const QRect changed = canvas_.takeChangedArea();
    const QSize size = shownSize();
    if (this->size() != size) {
        setFixedSize(size);
        fitted_ = QImage();
        update();
        return;
    }
    if (!isFitted()) {
        fitted_ = QImage();
        update(changed);
        return;
    }
    if (fitted_.isNull()) {
        update();
        return;
    }
    // Only the view pixels whose area reaches what changed, in the view's
    // own pixels, widened to whole ones.
    stale_ |= changed;
    const QRect target = scaler_.targetRect(changed);
    if (!target.isEmpty()) {
        const qreal ratio = fitted_.devicePixelRatio();
        update(QRectF(target.x() / ratio, target.y() / ratio, target.width() / ratio, target.height() / ratio)
                   .toAlignedRect());
    }
}

void CanvasView::setRoom(QSize room)
{
    if (room == room_)
        return;
    room_ = room;
    canvasChanged();
}

void CanvasView::setActualSize(bool on)
{
    if (on == actualSize_)
        return;
    actualSize_ = on;
    canvasChanged();
}

bool CanvasView::isFitted() const
{
    return shownSize() != QSize(canvas_.width(), canvas_.height());
}

double CanvasView::viewScale() const
{
    if (canvas_.width() <= 0)
        return 1.0;
    return double(shownSize().width()) / canvas_.width();
}

QPoint CanvasView::canvasPoint(QPointF viewPoint) const
{
    const QSize shown = shownSize();
    if (shown.isEmpty())
        return {};
    const double sx = double(canvas_.width()) / shown.width();
    const double sy = double(canvas_.height()) / shown.height();
    return {int(std::floor(viewPoint.x() * sx)), int(std::floor(viewPoint.y() * sy))};
}

QSize CanvasView::sizeHint() const
{
    return shownSize();
}

const QImage &CanvasView::fittedImage()
{
    // Scaled to the screen's own pixels, so that the preview is as sharp as
    // the screen can show it.
    const qreal ratio = devicePixelRatioF();
    const QSize target = (QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1));
    const QImage &image = canvas_.image();
    if (target.width() > image.width() || target.height() > image.height()) {
        // A dense screen can have more pixels for the view than the canvas
        // has: Qt's smooth scaling, which also scales up, made whole.
        if (fitted_.isNull() || fitted_.size() != target || !stale_.isEmpty()) {
            fitted_ = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            fitted_.setDevicePixelRatio(ratio);
            stale_ = QRect();
        }
        return fitted_;
    }
    if (fitted_.isNull() || fitted_.size() != target || scaler_.source() != image.size()) {
        scaler_ = AreaScaler(image.size(), target);
        fitted_ = QImage(target, QImage::Format_RGB32);
        fitted_.setDevicePixelRatio(ratio);
        stale_ = image.rect();
    }
    if (!stale_.isEmpty()) {
        scaler_.scale(image, fitted_, scaler_.targetRect(stale_));
        stale_ = QRect();
    }
    return fitted_;
}

void CanvasView::paintEvent(QPaintEvent *event)
{
    const QImage &image = canvas_.image();
    if (image.isNull())
        return;
    QPainter painter(this);
    if (isFitted()) {
        const QImage &fitted = fittedImage();
        const qreal ratio = fitted.devicePixelRatio();
        const QRect exposed = event->rect();
        const QRectF from(
            exposed.x() * ratio, exposed.y() * ratio, exposed.width() * ratio, exposed.height() * ratio);
        painter.drawImage(QRectF(exposed), fitted, from);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Only the exposed part: scrolling and partial updates stay cheap
        // even for the largest canvas.
        const QRect exposed = event->rect().intersected(image.rect());
        painter.drawImage(exposed, image, exposed);
    }
    if (guide_)
        paintGuide(painter);
}

void CanvasView::setGuide(std::optional<LockScreenGuide> guide)
{
    guide_ = std::move(guide);
    update();
}

// Over the picture as shown, never into it: the zones translucent, the
// clock's with its outline, the shortcuts and the cut-out as the phone
// draws them.
void CanvasView::paintGuide(QPainter &painter) const
{
    const double scale = viewScale();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const LockScreenZone &zone : guide_->zones) {
        const QRectF area(zone.area.x() * scale, zone.area.y() * scale, zone.area.width() * scale,
            zone.area.height() * scale);
        QColor fill;
        QPen pen(Qt::NoPen);
        switch (zone.kind) {
        case LockScreenZone::StatusBar:
        case LockScreenZone::GestureBar:
            fill = QColor(0, 0, 0, 90);
            break;
        case LockScreenZone::CutOut:
            fill = QColor(0, 0, 0, 230);
            break;
        case LockScreenZone::Clock:
            fill = QColor(40, 120, 255, 60);
            pen = QPen(QColor(40, 120, 255, 200), 1, Qt::DashLine);
            break;
        case LockScreenZone::Shortcut:
            fill = QColor(255, 255, 255, 110);
            pen = QPen(QColor(0, 0, 0, 160), 1);
            break;
        }
        painter.setBrush(fill);
        painter.setPen(pen);
        if (zone.round)
            painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        else
            painter.drawRect(area);
    }
    painter.restore();
}

QAbstractScrollArea *CanvasView::scrollArea() const
{
    const QWidget *viewport = parentWidget();
    return viewport ? qobject_cast<QAbstractScrollArea *>(viewport->parentWidget()) : nullptr;
}

void CanvasView::mousePressEvent(QMouseEvent *event)
{
    // The middle button drags the view itself, where it scrolls.
    if (event->button() == Qt::MiddleButton && scrollArea()) {
        const QAbstractScrollArea *area = scrollArea();
        pan_ = Pan{event->globalPosition().toPoint(),
            QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value())};
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    dragging_ = true;
    emit pressed(canvasPoint(event->position()));
}

void CanvasView::mouseMoveEvent(QMouseEvent *event)
{
    if (pan_ && (event->buttons() & Qt::MiddleButton)) {
        if (QAbstractScrollArea *area = scrollArea()) {
            const QPoint moved = event->globalPosition().toPoint() - pan_->pressedAt;
            area->horizontalScrollBar()->setValue(pan_->scrolled.x() - moved.x());
            area->verticalScrollBar()->setValue(pan_->scrolled.y() - moved.y());
        }
        return;
    }
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        emit dragged(canvasPoint(event->position()));
    else if (event->buttons() == Qt::NoButton)
        emit hovered(canvasPoint(event->position()));
}

void CanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton && pan_) {
        pan_.reset();
        unsetCursor();
        return;
    }
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        emit released();
    }
}

void CanvasView::wheelEvent(QWheelEvent *event)
{
    if (!wheelZooms_) {
        QWidget::wheelEvent(event);
        return;
    }
    // A notch is 120 eighths of a degree; fine-grained wheels add up to it.
    wheelAngle_ += event->angleDelta().y();
    const int notches = wheelAngle_ / 120;
    wheelAngle_ -= notches * 120;
    if (notches != 0)
        emit wheeled(canvasPoint(event->position()), notches);
    event->accept();
}

void CanvasView::keyPressEvent(QKeyEvent *event)
{
    const int step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Left:
        emit stepped(-step, 0);
        break;
    case Qt::Key_Right:
        emit stepped(step, 0);
        break;
    case Qt::Key_Up:
        emit stepped(0, -step);
        break;
    case Qt::Key_Down:
        emit stepped(0, step);
        break;
    case Qt::Key_0:
        emit resetPressed();
        break;
    case Qt::Key_PageUp:
        emit paged(-1);
        break;
    case Qt::Key_PageDown:
        emit paged(1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace koyomira
