#pragma once

#include <QStringView>

#include <compare>
#include <optional>

namespace koyomira {

// How large the calendar is drawn: every length of it (glyph sizes, cell
// and line pitch, the shadow's offset, each element's extent) is the scale
// times its length at 1. At 1 the calendar is the classic small one.
//
// A Scale is always one of kMin..kMax: it is checked once where it enters
// (a settings file, the command line, the window's selector) through of()
// or fromText(), and carried from there without further checks. A literal
// converts at compile time, so {.scale = 4} is checked by the compiler.
class Scale {
public:
    static constexpr int kMin = 1;
    static constexpr int kMax = 16;

    constexpr Scale() = default; // the classic size

    // A constant scale; one outside kMin..kMax does not compile.
    consteval Scale(int n) // NOLINT(google-explicit-constructor): literals only
        : n_(n)
    {
        if (n < kMin || n > kMax)
            throw "a scale is 1 to 16";
    }

    // The scale n, or nothing when n is outside kMin..kMax.
    static constexpr std::optional<Scale> of(long long n)
    {
        if (n < kMin || n > kMax)
            return std::nullopt;
        Scale scale;
        scale.n_ = static_cast<int>(n);
        return scale;
    }

    // A text that is nothing but such a number, blanks around allowed.
    static std::optional<Scale> fromText(QStringView text);

    constexpr int value() const { return n_; }

    friend constexpr auto operator<=>(Scale, Scale) = default;

private:
    int n_ = kMin;
};

} // namespace koyomira
