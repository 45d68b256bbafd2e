#pragma once

// Memory bounds checked by running the work in a child process and reading
// how far its peak resident memory rose: the free memory the allocator
// holds is handed back and the kernel's peak (VmHWM) restarted first, so
// every page the work touches shows. Unlike an address-space limit this
// works under AddressSanitizer too, which reserves terabytes of address
// space up front.

#include <functional>
#include <string>

namespace koyomira::test {

struct ChildOutcome {
    bool finished = false; // ran to its end rather than crashing or being killed
    long long peakGrowthKib = 0; // rise of the peak resident memory
    std::string said; // what the work returned
};

// Runs work in a forked child; what it returns comes back in said.
ChildOutcome runInChild(const std::function<std::string()> &work);

// What a bound has to allow for sanitizers: AddressSanitizer keeps freed
// memory in quarantine (256 MB by default) and adds an eighth in shadow.
long long sanitizerAllowanceKib(long long boundKib);

} // namespace koyomira::test
