#pragma once

// How the calendar looks, among the options of string 3 (settings_file.h):
// "colours=light", "colours=auto" or "colours=own" (today's colours when
// absent), "own=" the user's colours for weekdays, Sundays and holidays,
// Saturdays, the labels and the shadow as five colours of six hexadecimal
// digits split by ",", "backing=white" or "backing=black" for a panel in
// place of today's box, "opacity=40" (percent) and "rounded=1" for the
// panel, "monthsize=2" (the month label at 2 or 3 times the grid's scale)
// and "monday=1" (weeks from Monday). An option at its default is not
// written.

#include "canvas/layer_table.h"

#include <QStringList>
#include <QStringView>

namespace koyomira {

bool IsLookOptionKey(QStringView key);

// Takes one entry's value into the options. False, leaving them as they
// were, for a value that is missing, malformed or out of range.
bool ReadLookOption(QStringView key, QStringView value, CalendarOptions &options);

// The entries of the options that are not at their defaults.
QStringList LookOptionEntries(const CalendarOptions &options);

// A colour as six hexadecimal digits, "ff8800", and back.
std::optional<Rgb> RgbFromHex(QStringView text);
QString HexOf(Rgb colour);

} // namespace koyomira
