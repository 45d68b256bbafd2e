#pragma once

#include "canvas/canvas_surface.h"
#include "canvas/photo_placement.h"
#include "canvas/scale.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace koyomira {

// One calendar element. Stored byte for byte in settings files, so the field
// order and widths are fixed: 12 bytes, no gaps.
struct LayerRec {
    std::int32_t X = 0; // left edge, canvas pixels
    std::int32_t Y = 0; // top edge, canvas pixels
    std::int16_t Hide = 0; // 1: not drawn at all
    std::int16_t Backing = 0; // non-zero: a backing box under the element
    friend constexpr bool operator==(const LayerRec &, const LayerRec &) = default;
};
static_assert(sizeof(LayerRec) == 12);
static_assert(offsetof(LayerRec, X) == 0 && offsetof(LayerRec, Y) == 4);
static_assert(offsetof(LayerRec, Hide) == 8 && offsetof(LayerRec, Backing) == 10);

enum Layer : int { DatesLayer = 0, MonthLayer = 1, YearLayer = 2 };
inline constexpr int kLayerCount = 3;

struct Extent {
    int width = 0;
    int height = 0;
};

// The fixed area of each element at a scale: the size of its backing box
// and what the position ranges leave room for. Throws std::out_of_range
// outside 0..2.
Extent LayerExtent(int layer, Scale scale = {});

// Exactly three layers, all zero at start; indexing outside 0..2 throws
// std::out_of_range.
class LayerTable {
public:
    LayerTable() = default;
    LayerTable(const LayerRec &dates, const LayerRec &month, const LayerRec &year)
        : layers_{dates, month, year}
    {
    }

    LayerRec &operator[](int layer);
    const LayerRec &operator[](int layer) const;
    static constexpr int size() { return kLayerCount; }
    auto begin() { return layers_.begin(); }
    auto end() { return layers_.end(); }
    auto begin() const { return layers_.begin(); }
    auto end() const { return layers_.end(); }
    friend bool operator==(const LayerTable &, const LayerTable &) = default;

private:
    std::array<LayerRec, kLayerCount> layers_{};
};

// The colours of the text: today's, light text over a dark shadow, either
// of those chosen for each element by the picture under it, or the user's.
enum class TextColours : std::uint8_t { Classic, Light, Automatic, Own };

// A colour for each part of the calendar's text.
struct TextPalette {
    Rgb weekday = kBlack; // the weekdays of the grid and its header
    Rgb sunday = kRed; // Sundays, and holidays with that option
    Rgb saturday = kBlue;
    Rgb labels = kBlack; // the month and year labels
    Rgb shadow = kShadowGrey;
    friend constexpr bool operator==(const TextPalette &, const TextPalette &) = default;
};

// Today's colours, and the light ones: each reads at better than 4.5 : 1
// over black, under a shadow of near black.
inline constexpr TextPalette kClassicPalette{};
inline constexpr TextPalette kLightPalette{
    {255, 255, 255}, {255, 140, 140}, {140, 170, 255}, {255, 255, 255}, {24, 24, 24}};

// What "下地" lays under an element: today's box (merge-pen-not grey over
// the element's area), or a plain panel of white or black at an opacity
// over the element's whole ink and a margin.
enum class BackingStyle : std::uint8_t { Box, WhitePanel, BlackPanel };

// Options of the whole calendar beyond the classic picture; at their
// defaults the picture is the classic one.
struct CalendarOptions {
    Scale scale{};
    bool holidays = false; // national holidays in the Sunday colour
    PhotoPlacement photo{}; // where the background photo goes
    TextColours colours = TextColours::Classic;
    TextPalette own{}; // the colours of TextColours::Own
    BackingStyle backing = BackingStyle::Box;
    int panelOpacity = 70; // percent, 0..100
    bool panelRounded = false;
    int monthSize = 1; // the month label at 1..3 times the grid's scale
    bool mondayFirst = false; // weeks from Monday to Sunday
    friend constexpr bool operator==(const CalendarOptions &, const CalendarOptions &) = default;
};
inline constexpr int kMaxMonthSize = 3;

// How many times its classic size an element is drawn: the scale, and for
// the month label its own size on top of that.
int ElementScale(int layer, const CalendarOptions &options);

// An element's area at that size, as LayerExtent's.
Extent ElementExtent(int layer, const CalendarOptions &options);

// The state a picture is drawn from, one instance for the whole run.
struct CalendarState {
    LayerTable Layers;
    QString BackgroundPath;
    CalendarOptions Options;
    std::chrono::year_month_day CalendarDate{
        std::chrono::year(2000), std::chrono::January, std::chrono::day(1)};
    // Refreshes the layer controls; the main window puts SyncLayerControls
    // here. Empty while there is no window.
    std::function<void()> RefreshLayerControls;
};

// The positions offered for a layer on a canvas, both ends included. For
// the classic area: 0 to canvas size − extent, never below 0 (a canvas
// smaller than the element offers only 0). Ranges from an element's ink
// (element_ink.h) may start below 0.
struct LayerRange {
    int minX = 0;
    int minY = 0;
    int maxX = 0;
    int maxY = 0;
    friend constexpr bool operator==(const LayerRange &, const LayerRange &) = default;
};
LayerRange RangeForLayer(int layer, int canvasWidth, int canvasHeight, Scale scale = {});

// The scroll bars reach 0..999 at least, and the whole range on larger
// canvases.
inline constexpr int kScrollCeiling = 999;

// A position as a scroll bar from `minimum` reaching `maximum` shows it:
// limited to minimum..999, or to the range where that is larger.
int ShownPosition(std::int32_t position, int maximum, int minimum = 0);

// Brings a position shown on a scroll bar back inside the range, as the
// layer controls do for the selected layer: a shown position above the
// range's maximum becomes the maximum. A position the bars cannot show
// (above 999 on a canvas whose range ends below it) is pulled in with it; one
// below the minimum is shown as the minimum and kept. Returns whether the
// layer changed.
bool ClampLayerToCanvas(LayerRec &rec, const LayerRange &range);
bool ClampLayerToCanvas(LayerRec &rec, int layer, int canvasWidth, int canvasHeight, Scale scale = {});

} // namespace koyomira
