#include "canvas/painters.h"

#include "canvas/element_ink.h"
#include "canvas/japanese_holidays.h"
#include "canvas/luminance.h"

#include <algorithm>
#include <array>

namespace koyomira {

namespace {

constexpr int kRowHeight = 7;

// A panel reaches this far beyond the ink, and its corners are rounded to
// this radius, in pixels of the element's scale.
constexpr int kPanelMargin = 2;
constexpr int kPanelRadius = 3;

// Element positions come from settings files and can be anything a 32-bit
// field holds; keep the arithmetic on them well away from overflow. Text or
// boxes this far out are off every canvas anyway.
constexpr qint64 kCoordinateLimit = qint64(1) << 24;

int safeCoordinate(qint64 value)
{
    return static_cast<int>(std::clamp(value, -kCoordinateLimit, kCoordinateLimit));
}

void setColour(CanvasSurface &canvas, int offset, Rgb colour, const TextPalette &palette)
{
    canvas.setForeColor(offset == 0 ? colour : palette.shadow);
}

// "01 " .. "31 ", and the placeholder for cells outside the month.
const QString &cellText(int n, int days)
{
    static const std::array<QString, 32> cells = [] {
        std::array<QString, 32> texts;
        texts[0] = QStringLiteral("・ ");
        for (int day = 1; day <= 31; ++day)
            texts[static_cast<size_t>(day)] = QStringLiteral("%1 ").arg(day, 2, 10, QChar(u'0'));
        return texts;
    }();
    return cells[static_cast<size_t>(n < 1 || n > days ? 0 : n)];
}

void drawDatesGrid(CanvasSurface &canvas, int offset, int x, int y, std::chrono::year_month_day date,
    const CalendarOptions &options, const TextPalette &palette)
{
    static const QString sunday = QStringLiteral("日");
    static const QString weekdays = QStringLiteral(" 月 火 水 木 金 ");
    static const QString saturday = QStringLiteral("土");
    // Weeks from Monday: the same columns, Saturday and Sunday at the end.
    static const QString mondayToFriday = QStringLiteral("月 火 水 木 金 ");
    static const QString blank = QStringLiteral(" ");

    const int scale = options.scale.value();
    const std::uint32_t holidays
        = options.holidays ? JapaneseHolidaysOfMonth(date.year() / date.month()) : std::uint32_t(0);
    canvas.setFontSize(6, scale);
    canvas.moveTo(x, y);
    if (!options.mondayFirst) {
        setColour(canvas, offset, palette.sunday, palette);
        canvas.print(sunday, true);
        setColour(canvas, offset, palette.weekday, palette);
        canvas.print(weekdays, true);
        setColour(canvas, offset, palette.saturday, palette);
        canvas.print(saturday, true);
    } else {
        setColour(canvas, offset, palette.weekday, palette);
        canvas.print(mondayToFriday, true);
        setColour(canvas, offset, palette.saturday, palette);
        canvas.print(saturday, true);
        canvas.print(blank, true);
        setColour(canvas, offset, palette.sunday, palette);
        canvas.print(sunday, true);
    }

    const int days = DaysInMonth(date);
    const int firstColumn = FirstColumn(date, options.mondayFirst);
    const int sundayColumn = options.mondayFirst ? 7 : 1;
    const int saturdayColumn = options.mondayFirst ? 6 : 7;
    int column = 1;
    int row = 1;
    const qint64 rowHeight = qint64(kRowHeight) * scale;
    canvas.moveTo(x, safeCoordinate(y + rowHeight * row));
    for (int n = 2 - firstColumn; n <= days + 7; ++n) {
        const bool holiday = n >= 1 && n <= days && (holidays >> n & 1u) != 0;
        setColour(canvas, offset,
            column == sundayColumn || holiday ? palette.sunday
                : column == saturdayColumn    ? palette.saturday
                                              : palette.weekday,
            palette);
        canvas.print(cellText(n, days), true);
        ++column;
        if (column > 7) {
            column = 1;
            ++row;
            canvas.moveTo(x, safeCoordinate(y + rowHeight * row));
        }
        if (n >= days && column == 1)
            break;
    }
}

} // namespace

int DaysInMonth(std::chrono::year_month_day date)
{
    const std::chrono::year_month_day_last last{date.year(), std::chrono::month_day_last{date.month()}};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

int FirstWeekday(std::chrono::year_month_day date)
{
    const std::chrono::weekday weekday{std::chrono::sys_days{date}};
    return static_cast<int>(weekday.c_encoding()) + 1;
}

int FirstColumn(std::chrono::year_month_day date, bool mondayFirst)
{
    const int weekday = FirstWeekday(date);
    return mondayFirst ? (weekday + 5) % 7 + 1 : weekday;
}

int WeekLines(std::chrono::year_month_day date, bool mondayFirst)
{
    return (FirstColumn(date, mondayFirst) - 1 + DaysInMonth(date) + 6) / 7;
}

TextPalette FixedPalette(const CalendarOptions &options)
{
    switch (options.colours) {
    case TextColours::Light:
        return kLightPalette;
    case TextColours::Own:
        return options.own;
    case TextColours::Classic:
    case TextColours::Automatic:
        break;
    }
    return kClassicPalette;
}

TextPalette PaletteFor(CanvasSurface &canvas, int layer, const CalendarState &state)
{
    if (state.Options.colours != TextColours::Automatic || state.Layers[layer].Hide == 1)
        return FixedPalette(state.Options);
    // Whichever of today's and the light colours stands out more from the
    // picture under the element's ink, by the main colour of each.
    const QRect ink = ElementInk(canvas, layer, state);
    const std::optional<int> under = ink.isEmpty()
        ? std::nullopt
        : canvas.medianLuminance(ink.left(), ink.top(), ink.right(), ink.bottom());
    if (!under)
        return kClassicPalette;
    const Rgb classic = layer == DatesLayer ? kClassicPalette.weekday : kClassicPalette.labels;
    const Rgb light = layer == DatesLayer ? kLightPalette.weekday : kLightPalette.labels;
    return ContrastRatio(RelativeLuminance(light), *under) > ContrastRatio(RelativeLuminance(classic), *under)
        ? kLightPalette
        : kClassicPalette;
}

QString MonthLabelText(std::chrono::year_month_day date)
{
    return QStringLiteral(" %1 ").arg(static_cast<unsigned>(date.month()), 2, 10, QChar(u'0'));
}

QString YearLabelText(std::chrono::year_month_day date)
{
    return QStringLiteral("-%1-").arg(static_cast<int>(date.year()), 4, 10, QChar(u'0'));
}

void DrawLayerText(CanvasSurface &canvas, int offset, int layer, const CalendarState &state)
{
    if (state.Layers[layer].Hide == 1)
        return;
    DrawLayerText(canvas, offset, layer, state, PaletteFor(canvas, layer, state));
}

void DrawLayerText(
    CanvasSurface &canvas, int offset, int layer, const CalendarState &state, const TextPalette &palette)
{
    const LayerRec &rec = state.Layers[layer];
    if (rec.Hide == 1)
        return;
    const int x = safeCoordinate(qint64(rec.X) + offset);
    const int y = safeCoordinate(rec.Y);

    switch (layer) {
    case DatesLayer:
        drawDatesGrid(canvas, offset, x, y, state.CalendarDate, state.Options, palette);
        break;
    case MonthLayer:
        canvas.setFontSize(8, ElementScale(MonthLayer, state.Options));
        canvas.moveTo(x, y);
        setColour(canvas, offset, palette.labels, palette);
        canvas.print(MonthLabelText(state.CalendarDate), false);
        break;
    case YearLayer:
        canvas.setFontSize(10, ElementScale(YearLayer, state.Options));
        canvas.moveTo(x, y);
        setColour(canvas, offset, palette.labels, palette);
        canvas.print(YearLabelText(state.CalendarDate), false);
        break;
    }
}

void DrawBacking(CanvasSurface &canvas, const LayerTable &layers, int layer, Scale scale)
{
    const LayerRec &rec = layers[layer];
    if (rec.Backing == 0 || rec.Hide == 1)
        return;
    const Extent extent = LayerExtent(layer, scale);
    canvas.setRasterMode(RasterMode::MergePenNot);
    canvas.fillRect(safeCoordinate(rec.X), safeCoordinate(rec.Y),
        safeCoordinate(qint64(rec.X) + extent.width), safeCoordinate(qint64(rec.Y) + extent.height),
        kShadowGrey);
    canvas.setRasterMode(RasterMode::Copy);
}

void DrawBacking(CanvasSurface &canvas, const CalendarState &state, int layer)
{
    const LayerRec &rec = state.Layers[layer];
    if (rec.Backing == 0 || rec.Hide == 1)
        return;
    const CalendarOptions &options = state.Options;
    const int scale = ElementScale(layer, options);
    if (options.backing == BackingStyle::Box) {
        if (scale == 1) {
            DrawBacking(canvas, state.Layers, layer);
            return;
        }
        // Scaled up, the box also reaches whatever ink leaves the
        // element's area: a sixth week, a label's full glyphs.
        const Extent extent = ElementExtent(layer, options);
        QRect box(QPoint(safeCoordinate(rec.X), safeCoordinate(rec.Y)),
            QPoint(
                safeCoordinate(qint64(rec.X) + extent.width), safeCoordinate(qint64(rec.Y) + extent.height)));
        box |= ElementInk(canvas, layer, state);
        canvas.setRasterMode(RasterMode::MergePenNot);
        canvas.fillRect(box.left(), box.top(), box.right(), box.bottom(), kShadowGrey);
        canvas.setRasterMode(RasterMode::Copy);
        return;
    }
    const QRect ink = ElementInk(canvas, layer, state);
    if (ink.isEmpty())
        return;
    const int margin = kPanelMargin * scale;
    const QRect panel = ink.adjusted(-margin, -margin, margin, margin);
    const int opacity = (std::clamp(options.panelOpacity, 0, 100) * 255 + 50) / 100;
    canvas.blendRect(panel.left(), panel.top(), panel.right(), panel.bottom(),
        options.backing == BackingStyle::WhitePanel ? Rgb{255, 255, 255} : Rgb{0, 0, 0}, opacity,
        options.panelRounded ? kPanelRadius * scale : 0);
}

} // namespace koyomira
