#pragma once

#include <functional>

namespace koyomira {

// Runs work(band, top, bottom) over the rows top..bottom split into up to
// `bands` bands of rows (band 0 to bands - 1), one on the calling thread and the others on threads of
// their own, and returns once all are done. A band whose thread cannot be
// started (no memory left for one) runs on the calling thread. For work on
// a whole picture whose rows are independent: each band touches rows of its
// own. Memory a band needs is best given it by the caller: a thread that
// allocates keeps an allocator arena of its own after it ends.
void InRowBands(
    int top, int bottom, int bands, const std::function<void(int band, int top, int bottom)> &work);

// The processors this process may run on (under taskset or a container's
// CPU set, fewer than the machine has), at least 1: the most threads worth
// starting for work that some of them would otherwise do twice.
int UsableProcessors();

} // namespace koyomira
