#pragma once

#include <functional>

namespace koyomira {

// Runs work(top, bottom) over the rows top..bottom split into up to `bands`
// bands of rows, one on the calling thread and the others on threads of
// their own, and returns once all are done. A band whose thread cannot be
// started (no memory left for one) runs on the calling thread. For work on
// a whole picture whose rows are independent: each band touches rows of its
// own.
void InRowBands(int top, int bottom, int bands, const std::function<void(int top, int bottom)> &work);

} // namespace koyomira
