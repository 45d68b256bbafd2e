#pragma once

// Where a phone's lock screen draws over its wallpaper, for a picture of a
// screen's size: the status bar, the camera's cut-out, the clock and date,
// the shortcuts at the foot and the gesture bar. The window shows these
// over its preview (ロック画面の目安); they never reach a saved picture.
//
// The layout is chosen by the size: the portrait sizes of iPhones give
// Apple's, any other Android's; a screen taller than 1.9 times its width
// has a cut-out and a gesture bar, a shorter one (16 : 9) neither.
//
// The figures, in the platforms' own units (points, px / 3 on iPhones of
// 1000 px and wider, px / 2 below; dp, px / (width / 411) on Android):
//
//                     iPhone, tall   iPhone, 16:9   Android, tall   Android, 16:9
//   status bar        59 / 47 pt     20 pt          24 dp           24 dp
//   cut-out           126 x 37 pt    none           24 x 24 dp      none
//                     at 11 pt (*)                  at 8 dp (e)
//   clock and date    65..235 pt (e) 40..200 pt (e) 56..240 dp (e)  48..200 dp (e)
//   shortcuts         50 pt, 46 pt   50 pt, 30 pt   56 dp, 24 dp    56 dp, 24 dp
//                     in, 58 pt up   in, 30 pt up   in, 64 dp up    in, 64 dp up (e)
//                     (e)            (e)            (e)
//   gesture bar       34 pt          none           48 dp           48 dp
//
// Sources: Android's framework resources give the status bar 24 dp
// (status_bar_height_portrait) and the navigation bar 48 dp
// (navigation_bar_height); phones with a cut-out often make the status
// bar taller. Apple's safe areas: 20 pt of status bar on the iPhone 8,
// 44 pt on the iPhone X with 34 pt for the home indicator at the foot,
// 47 pt on the iPhone 12 to 14 and 59 pt on those with the Dynamic Island
// (*: the island's 126 x 37 pt; a notch, 210 x 30 pt, on the others).
// Figures marked (e) are estimates read off the phones' lock screens: the
// platforms do not publish where the clock and the shortcuts go, and it
// varies with the system's version and the user's choice of clock.

#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

namespace koyomira {

struct LockScreenZone {
    enum Kind { StatusBar, CutOut, Clock, Shortcut, GestureBar };
    Kind kind;
    QRect area; // in picture pixels
    bool round = false; // a circle (or pill) inside the area
};

struct LockScreenGuide {
    bool iPhone = false;
    bool tall = false; // a cut-out and a gesture bar
    std::vector<LockScreenZone> zones;
};

// The guide for a picture of that size; no zones for an empty size or a
// picture wider than tall.
LockScreenGuide LockScreenGuideFor(QSize picture);

} // namespace koyomira
