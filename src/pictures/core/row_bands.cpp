#include "pictures/core/row_bands.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

namespace koyomira {

void InRowBands(
    int top, int bottom, int bands, const std::function<void(int band, int top, int bottom)> &work)
{
    const int rows = bottom - top + 1;
    if (rows <= 0)
        return;
    bands = std::clamp(bands, 1, rows);
    auto first = [&](int band) { return top + int(static_cast<long long>(rows) * band / bands); };
    std::vector<std::thread> threads;
    threads.reserve(size_t(bands - 1));
    for (int band = 1; band < bands; ++band) {
        try {
            threads.emplace_back(work, band, first(band), first(band + 1) - 1);
        } catch (const std::system_error &) {
            work(band, first(band), first(band + 1) - 1);
        }
    }
    work(0, top, first(1) - 1);
    for (std::thread &thread : threads)
        thread.join();
}

int UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(CPU_COUNT(&set), 1);
    return int(std::max(std::thread::hardware_concurrency(), 1u));
}

} // namespace koyomira
