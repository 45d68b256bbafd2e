#pragma once

#include <QWidget>

namespace koyomira {

class ImageCanvas;

// Shows the canvas's persistent image at its pixel size: one canvas pixel
// per device-independent pixel, widened on denser screens without
// smoothing, so the picture stays crisp at any device-pixel ratio.
class CanvasView final : public QWidget {
    Q_OBJECT

public:
    explicit CanvasView(ImageCanvas &canvas, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(CanvasView)

    // Takes the canvas's present size and repaints.
    void canvasChanged();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ImageCanvas &canvas_;
};

} // namespace koyomira
