#include "canvas/element_ink.h"

#include "canvas/painters.h"

#include <algorithm>

namespace koyomira {

namespace {

// Stands in for the canvas while an element is "drawn": the text goes
// nowhere, but where it would set pixels is taken from the canvas's faces.
class InkMeter final : public CanvasSurface {
public:
    explicit InkMeter(CanvasSurface &canvas)
        : canvas_(canvas)
    {
    }
    QRect ink() const { return ink_; }

    void clear() override { position_ = QPoint(0, 0); }
    void setBackground(const QString &, const PhotoPlacement &) override { }
    void setSize(int, int) override { }
    int width() const override { return canvas_.width(); }
    int height() const override { return canvas_.height(); }
    void setFontSize(int points, int scale) override { canvas_.setFontSize(points, scale); }
    void setForeColor(Rgb) override { }
    void moveTo(int x, int y) override { position_ = QPoint(x, y); }
    void print(const QString &text, bool stayOnLine) override
    {
        const TextInk measured = canvas_.measure(text);
        if (!measured.bounds.isEmpty())
            ink_ |= measured.bounds.translated(position_);
        if (stayOnLine)
            position_.rx() += measured.advance;
        else
            position_ = QPoint(0, position_.y());
    }
    void setRasterMode(RasterMode) override { }
    void fillRect(int, int, int, int, Rgb) override { }
    TextInk measure(const QString &text) override { return canvas_.measure(text); }
    void blendRect(int, int, int, int, Rgb, int, int) override { }
    std::optional<int> medianLuminance(int, int, int, int) override { return std::nullopt; }
    void exportBitmap(const QString &) override { }

private:
    CanvasSurface &canvas_;
    QRect ink_;
    QPoint position_;
};

// Both passes of an element as the state has it, shown or not.
QRect inkOf(CanvasSurface &canvas, int layer, CalendarState state)
{
    state.Layers[layer].Hide = 0;
    state.RefreshLayerControls = nullptr;
    InkMeter meter(canvas);
    for (int offset : {ShadowOffset(layer, state.Options), 0})
        DrawLayerText(meter, offset, layer, state, kClassicPalette);
    return meter.ink();
}

// The first month from 2000 on that takes six week lines.
std::chrono::year_month_day sixWeekMonth(bool mondayFirst)
{
    using namespace std::chrono;
    for (year_month ym = year(2000) / January;; ym += months(1)) {
        const year_month_day first = ym / day(1);
        if (WeekLines(first, mondayFirst) == 6)
            return first;
    }
}

} // namespace

int ShadowOffset(int layer, const CalendarOptions &options)
{
    return ElementScale(layer, options);
}

QRect ElementInk(CanvasSurface &canvas, int layer, const CalendarState &state)
{
    return inkOf(canvas, layer, state);
}

QRect LayerInkReach(CanvasSurface &canvas, int layer, const CalendarOptions &options)
{
    using namespace std::chrono;
    CalendarState state;
    state.Options = options;
    state.Options.holidays = false;
    state.Layers[layer] = {};
    QRect reach;
    switch (layer) {
    case DatesLayer:
        state.CalendarDate = sixWeekMonth(options.mondayFirst);
        reach = inkOf(canvas, layer, state);
        break;
    case MonthLayer:
        for (unsigned m = 1; m <= 12; ++m) {
            state.CalendarDate = year(2000) / month(m) / day(1);
            reach |= inkOf(canvas, layer, state);
        }
        break;
    case YearLayer:
        for (int digit = 0; digit <= 9; ++digit) {
            state.CalendarDate = year(1111 * digit) / January / day(1);
            reach |= inkOf(canvas, layer, state);
        }
        break;
    default:
        break;
    }
    return reach;
}

LayerRange RangeForLayer(CanvasSurface &canvas, int layer, const CalendarOptions &options)
{
    const int width = canvas.width();
    const int height = canvas.height();
    if (ElementScale(layer, options) == 1)
        return RangeForLayer(layer, width, height);
    const QRect reach = LayerInkReach(canvas, layer, options);
    if (reach.isEmpty())
        return RangeForLayer(layer, width, height);
    const int minX = -reach.left();
    const int minY = -reach.top();
    return {
        minX, minY, std::max(minX, width - 1 - reach.right()), std::max(minY, height - 1 - reach.bottom())};
}

} // namespace koyomira
