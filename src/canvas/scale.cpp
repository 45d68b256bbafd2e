#include "canvas/scale.h"

#include "canvas/numeric_text.h"

namespace koyomira {

std::optional<Scale> Scale::fromText(QStringView text)
{
    const std::optional<int> n = PlainDecimal(text, kMin, kMax);
    return n ? of(*n) : std::nullopt;
}

} // namespace koyomira
