#include "canvas/painters.h"

#include "canvas/japanese_holidays.h"

#include <algorithm>
#include <array>

namespace koyomira {

namespace {

constexpr int kRowHeight = 7;

// Element positions come from settings files and can be anything a 32-bit
// field holds; keep the arithmetic on them well away from overflow. Text or
// boxes this far out are off every canvas anyway.
constexpr qint64 kCoordinateLimit = qint64(1) << 24;

int safeCoordinate(qint64 value)
{
    return static_cast<int>(std::clamp(value, -kCoordinateLimit, kCoordinateLimit));
}

void setColour(CanvasSurface &canvas, int offset, Rgb colour)
{
    canvas.setForeColor(offset == 0 ? colour : kShadowGrey);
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
    const CalendarOptions &options)
{
    static const QString sunday = QStringLiteral("日");
    static const QString weekdays = QStringLiteral(" 月 火 水 木 金 ");
    static const QString saturday = QStringLiteral("土");

    const int scale = options.scale.value();
    const std::uint32_t holidays
        = options.holidays ? JapaneseHolidaysOfMonth(date.year() / date.month()) : std::uint32_t(0);
    canvas.setFontSize(6, scale);
    canvas.moveTo(x, y);
    setColour(canvas, offset, kRed);
    canvas.print(sunday, true);
    setColour(canvas, offset, kBlack);
    canvas.print(weekdays, true);
    setColour(canvas, offset, kBlue);
    canvas.print(saturday, true);

    const int days = DaysInMonth(date);
    const int firstWeekday = FirstWeekday(date);
    int column = 1;
    int row = 1;
    const qint64 rowHeight = qint64(kRowHeight) * scale;
    canvas.moveTo(x, safeCoordinate(y + rowHeight * row));
    for (int n = 2 - firstWeekday; n <= days + 7; ++n) {
        const bool holiday = n >= 1 && n <= days && (holidays >> n & 1u) != 0;
        setColour(canvas, offset, column == 1 || holiday ? kRed : column == 7 ? kBlue : kBlack);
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
    const LayerRec &rec = state.Layers[layer];
    if (rec.Hide == 1)
        return;
    const int x = safeCoordinate(qint64(rec.X) + offset);
    const int y = safeCoordinate(rec.Y);

    const int scale = state.Options.scale.value();
    switch (layer) {
    case DatesLayer:
        drawDatesGrid(canvas, offset, x, y, state.CalendarDate, state.Options);
        break;
    case MonthLayer:
        canvas.setFontSize(8, scale);
        canvas.moveTo(x, y);
        setColour(canvas, offset, kBlack);
        canvas.print(MonthLabelText(state.CalendarDate), false);
        break;
    case YearLayer:
        canvas.setFontSize(10, scale);
        canvas.moveTo(x, y);
        setColour(canvas, offset, kBlack);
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

} // namespace koyomira
