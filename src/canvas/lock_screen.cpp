#include "canvas/lock_screen.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace koyomira {

namespace {

// The portrait sizes of iPhones since the 5, and whether each has the
// Dynamic Island.
struct IPhoneScreen {
    int width;
    int height;
    bool island;
};
constexpr std::array<IPhoneScreen, 13> kIPhoneScreens{{
    {640, 1136, false}, // 5, SE
    {750, 1334, false}, // 6 to 8, SE 2 and 3
    {1242, 2208, false}, // Plus, as rendered
    {1125, 2436, false}, // X, XS, 11 Pro
    {828, 1792, false}, // XR, 11
    {1242, 2688, false}, // XS Max, 11 Pro Max
    {1080, 2340, false}, // 12 and 13 mini
    {1170, 2532, false}, // 12 to 14
    {1284, 2778, false}, // 12 and 13 Pro Max, 14 Plus
    {1179, 2556, true}, // 14 Pro to 16
    {1290, 2796, true}, // 14 Pro Max to 16 Plus
    {1206, 2622, true}, // 16 Pro
    {1320, 2868, true}, // 16 Pro Max
}};

} // namespace

LockScreenGuide LockScreenGuideFor(QSize picture)
{
    LockScreenGuide guide;
    const int w = picture.width();
    const int h = picture.height();
    if (w <= 0 || h <= 0 || w > h)
        return guide;
    const IPhoneScreen *iPhone = nullptr;
    for (const IPhoneScreen &screen : kIPhoneScreens) {
        if (screen.width == w && screen.height == h)
            iPhone = &screen;
    }
    guide.iPhone = iPhone != nullptr;
    guide.tall = h * 10 > w * 19;
    // Pixels of the platform's unit.
    const double unit = guide.iPhone ? (w >= 1000 ? 3.0 : 2.0) : w / 411.0;
    auto px = [unit](double units) { return static_cast<int>(std::lround(units * unit)); };
    auto band = [&](LockScreenZone::Kind kind, double top, double bottom) {
        guide.zones.push_back({kind, QRect(0, px(top), w, std::max(1, px(bottom) - px(top))), false});
    };
    auto centred = [&](LockScreenZone::Kind kind, double width, double height, double top, bool round) {
        const int pw = px(width);
        guide.zones.push_back({kind, QRect((w - pw) / 2, px(top), pw, px(height)), round});
    };
    auto shortcuts = [&](double size, double side, double up) {
        const int s = px(size);
        const int y = h - px(up) - s;
        guide.zones.push_back({LockScreenZone::Shortcut, QRect(px(side), y, s, s), true});
        guide.zones.push_back({LockScreenZone::Shortcut, QRect(w - px(side) - s, y, s, s), true});
    };

    if (guide.iPhone) {
        if (guide.tall) {
            band(LockScreenZone::StatusBar, 0, iPhone->island ? 59 : 47);
            if (iPhone->island)
                centred(LockScreenZone::CutOut, 126, 37, 11, true);
            else
                centred(LockScreenZone::CutOut, 210, 30, 0, false);
            band(LockScreenZone::Clock, 65, 235);
            shortcuts(50, 46, 58);
            guide.zones.push_back({LockScreenZone::GestureBar, QRect(0, h - px(34), w, px(34)), false});
        } else {
            band(LockScreenZone::StatusBar, 0, 20);
            band(LockScreenZone::Clock, 40, 200);
            shortcuts(50, 30, 30);
        }
    } else {
        band(LockScreenZone::StatusBar, 0, 24);
        if (guide.tall) {
            centred(LockScreenZone::CutOut, 24, 24, 8, true);
            band(LockScreenZone::Clock, 56, 240);
        } else {
            band(LockScreenZone::Clock, 48, 200);
        }
        shortcuts(56, 24, 64);
        guide.zones.push_back({LockScreenZone::GestureBar, QRect(0, h - px(48), w, px(48)), false});
    }
    for (LockScreenZone &zone : guide.zones)
        zone.area = zone.area.intersected(QRect(0, 0, w, h));
    return guide;
}

} // namespace koyomira
