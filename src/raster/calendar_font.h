#pragma once

#include <QFont>
#include <QStringList>

namespace koyomira {

// The calendar grid lines up only in a face where a full-width character is
// exactly two half-width ones. CJK faces report fixedPitch() == false (they
// are dual-width), so the ratio is measured at the size that will be used.
class CalendarFont {
public:
    // Faces tried in order: the classic Windows face first, then monospaced
    // Japanese faces found on Linux, Windows and macOS.
    static QStringList candidateFamilies();

    // Text sizes are points at 96 dpi: 6 pt -> 8 px, 8 pt -> 11 px, 10 pt -> 13 px.
    static int pixelSizeForPoints(int points);

    // The size of the dates grid, the text that needs the 2:1 widths.
    static constexpr int kGridPoints = 6;

    // The first installed candidate that is dual-width at the grid's size
    // (else the first installed one, else the system's fixed font).
    static QString family();

    // That face at a size, drawn without anti-aliasing and with light
    // hinting whatever the desktop's scaling, DPI or fontconfig settings,
    // so a picture is the same bytes everywhere; cached per size. Needs a
    // QGuiApplication.
    static QFont forPoints(int points);
    // The same face at a pixel size: the larger sizes of a scaled-up
    // calendar.
    static QFont forPixels(int pixelSize);

    // True when "日" and "・" are each exactly twice as wide as "0".
    static bool isDualWidth(const QFont &font);
};

} // namespace koyomira
