#pragma once

#include "render/render_options.h"

#include <QString>

#include <functional>

namespace koyomira {

// Draws the pictures that the options ask for, through the same Redraw as
// the window, and writes them. Every message is one line for stderr, sent
// to `report` without the program's name: warnings (a background picture
// that cannot be read is left out) and, for a result of 1, the error that
// stopped it. Returns 0 when every picture was written, 1 when one could
// not be made; then no picture is left half-written, and with several
// months none is written unless all could be.
int RenderPictures(const RenderOptions &options, const std::function<void(const QString &)> &report);

} // namespace koyomira
