#pragma once

// The photo's placement among the options of string 3 (settings_file.h):
// "photo=fill" or "photo=fit", "zoom=150" (percent), "pan=-125000,40000"
// (kPanUnits of the photo's width and height) and "margin=blur" or
// "margin=ff8800" (a colour as six hexadecimal digits). An option at its
// default is not written.

#include "canvas/photo_placement.h"

#include <QStringList>
#include <QStringView>

namespace koyomira {

bool IsPhotoOptionKey(QStringView key);

// Takes one entry's value into the placement; a value that is missing,
// malformed or out of range leaves the placement as it was.
void ReadPhotoOption(QStringView key, QStringView value, PhotoPlacement &placement);

// The entries of the options that are not at their defaults.
QStringList PhotoOptionEntries(const PhotoPlacement &placement);

} // namespace koyomira
