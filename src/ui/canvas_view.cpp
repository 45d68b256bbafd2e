#include "ui/canvas_view.h"

#include "canvas/image_canvas.h"

#include <QPaintEvent>
#include <QPainter>

namespace koyomira {

CanvasView::CanvasView(ImageCanvas &canvas, QWidget *parent)
    : QWidget(parent)
    , canvas_(canvas)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    canvasChanged();
}

void CanvasView::canvasChanged()
{
    const QSize size(canvas_.width(), canvas_.height());
    if (this->size() != size)
        setFixedSize(size);
    update();
}

QSize CanvasView::sizeHint() const
{
    return {canvas_.width(), canvas_.height()};
}

void CanvasView::paintEvent(QPaintEvent *event)
{
    const QImage &image = canvas_.image();
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Only the exposed part: scrolling and partial updates stay cheap even
    // for the largest canvas.
    const QRect exposed = event->rect().intersected(image.rect());
    painter.drawImage(exposed, image, exposed);
}

} // namespace koyomira
