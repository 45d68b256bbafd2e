#pragma once

#include "render/render_options.h"

#include <QString>

#include <functional>
#include <stop_token>

namespace koyomira {

// Draws the pictures that the options ask for, through the same Redraw as
// the window, and writes them. Every message is one line for stderr, sent
// to `report` without the program's name: warnings (a background picture
// that cannot be read is left out) and, for a result of 1, the error that
// stopped it. Returns 0 when every picture was written, 1 when one could
// not be made; then no picture is left half-written, and with several
// months none is written unless all could be. A stop requested through
// stop ends the run early with 1 and no message, no picture changed,
// unless the pictures were already being put in place: then 0 once all
// are. Another run saving into the same folder is waited for, with a
// warning.
int RenderPictures(const RenderOptions &options, const std::function<void(const QString &)> &report,
    std::stop_token stop = {});

} // namespace koyomira
