#include "settings/look_options.h"

#include "canvas/numeric_text.h"

#include <array>

namespace koyomira {

namespace {

constexpr QLatin1StringView kColoursKey("colours");
constexpr QLatin1StringView kOwnKey("own");
constexpr QLatin1StringView kBackingKey("backing");
constexpr QLatin1StringView kOpacityKey("opacity");
constexpr QLatin1StringView kRoundedKey("rounded");
constexpr QLatin1StringView kMonthSizeKey("monthsize");
constexpr QLatin1StringView kMondayKey("monday");

struct Named {
    QLatin1StringView name;
    TextColours colours;
};
constexpr std::array<Named, 4> kColourNames{{
    {QLatin1StringView("classic"), TextColours::Classic},
    {QLatin1StringView("light"), TextColours::Light},
    {QLatin1StringView("auto"), TextColours::Automatic},
    {QLatin1StringView("own"), TextColours::Own},
}};

struct NamedBacking {
    QLatin1StringView name;
    BackingStyle backing;
};
constexpr std::array<NamedBacking, 3> kBackingNames{{
    {QLatin1StringView("box"), BackingStyle::Box},
    {QLatin1StringView("white"), BackingStyle::WhitePanel},
    {QLatin1StringView("black"), BackingStyle::BlackPanel},
}};

std::array<Rgb *, 5> paletteParts(TextPalette &palette)
{
    return {&palette.weekday, &palette.sunday, &palette.saturday, &palette.labels, &palette.shadow};
}

std::optional<bool> flag(QStringView value)
{
    const std::optional<int> n = PlainDecimal(value, 0, 1);
    return n ? std::optional<bool>(*n == 1) : std::nullopt;
}

} // namespace

std::optional<Rgb> RgbFromHex(QStringView text)
{
    text = text.trimmed();
    if (text.size() != 6)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const int digit = u >= u'0' && u <= u'9' ? u - u'0'
            : u >= u'a' && u <= u'f'             ? u - u'a' + 10
            : u >= u'A' && u <= u'F'             ? u - u'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | std::uint32_t(digit);
    }
    return Rgb{std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

QString HexOf(Rgb colour)
{
    return QStringLiteral("%1").arg((colour.r << 16) | (colour.g << 8) | colour.b, 6, 16, QChar(u'0'));
}

bool IsLookOptionKey(QStringView key)
{
    return key == kColoursKey || key == kOwnKey || key == kBackingKey || key == kOpacityKey
        || key == kRoundedKey || key == kMonthSizeKey || key == kMondayKey;
}

bool ReadLookOption(QStringView key, QStringView value, CalendarOptions &options)
{
    value = value.trimmed();
    if (key == kColoursKey) {
        for (const Named &named : kColourNames) {
            if (value == named.name) {
                options.colours = named.colours;
                return true;
            }
        }
        return false;
    }
    if (key == kOwnKey) {
        const QList<QStringView> parts = value.split(u',');
        TextPalette palette;
        const std::array<Rgb *, 5> into = paletteParts(palette);
        if (parts.size() != qsizetype(into.size()))
            return false;
        for (size_t i = 0; i < into.size(); ++i) {
            const std::optional<Rgb> colour = RgbFromHex(parts[qsizetype(i)]);
            if (!colour)
                return false;
            *into[i] = *colour;
        }
        options.own = palette;
        return true;
    }
    if (key == kBackingKey) {
        for (const NamedBacking &named : kBackingNames) {
            if (value == named.name) {
                options.backing = named.backing;
                return true;
            }
        }
        return false;
    }
    if (key == kOpacityKey) {
        const std::optional<int> opacity = PlainDecimal(value, 0, 100);
        if (opacity)
            options.panelOpacity = *opacity;
        return opacity.has_value();
    }
    if (key == kMonthSizeKey) {
        const std::optional<int> size = PlainDecimal(value, 1, kMaxMonthSize);
        if (size)
            options.monthSize = *size;
        return size.has_value();
    }
    if (key == kRoundedKey || key == kMondayKey) {
        const std::optional<bool> on = flag(value);
        if (on)
            (key == kRoundedKey ? options.panelRounded : options.mondayFirst) = *on;
        return on.has_value();
    }
    return false;
}

QStringList LookOptionEntries(const CalendarOptions &options)
{
    const CalendarOptions defaults;
    QStringList entries;
    if (options.colours != defaults.colours) {
        for (const Named &named : kColourNames)
            if (named.colours == options.colours)
                entries << kColoursKey + u'=' + named.name;
    }
    if (options.own != defaults.own) {
        QStringList colours;
        TextPalette own = options.own;
        for (const Rgb *part : paletteParts(own))
            colours << HexOf(*part);
        entries << kOwnKey + u'=' + colours.join(u',');
    }
    if (options.backing != defaults.backing) {
        for (const NamedBacking &named : kBackingNames)
            if (named.backing == options.backing)
                entries << kBackingKey + u'=' + named.name;
    }
    if (options.panelOpacity != defaults.panelOpacity)
        entries << kOpacityKey + u'=' + QString::number(options.panelOpacity);
    if (options.panelRounded != defaults.panelRounded)
        entries << kRoundedKey + QStringLiteral("=1");
    if (options.monthSize != defaults.monthSize)
        entries << kMonthSizeKey + u'=' + QString::number(options.monthSize);
    if (options.mondayFirst != defaults.mondayFirst)
        entries << kMondayKey + QStringLiteral("=1");
    return entries;
}

} // namespace koyomira
