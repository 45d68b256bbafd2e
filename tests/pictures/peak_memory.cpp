#include "peak_memory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KOYOMIRA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOYOMIRA_ASAN 1
#endif
#endif

#ifdef KOYOMIRA_ASAN
// From the sanitizer runtime (GCC's ships no header for it).
extern "C" void __sanitizer_purge_allocator();
#endif

namespace koyomira::test {

namespace {

// The peak resident memory of this process (VmHWM), in KiB.
long long peakKib()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1)
            break;
    }
    std::fclose(status);
    return kib;
}

// Gives memory the allocator holds free back to the system, so that the
// work's allocations show, and starts the peak again from what is resident.
void restartPeak()
{
#ifdef KOYOMIRA_ASAN
    __sanitizer_purge_allocator();
#else
    malloc_trim(0);
#endif
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, "5", 1);
        ::close(fd);
    }
}

void writeAll(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        size -= size_t(n);
    }
}

} // namespace

ChildOutcome runInChild(const std::function<std::string()> &work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        restartPeak();
        const long long before = peakKib();
        std::string said;
        try {
            said = work();
        } catch (const std::exception &error) {
            said = std::string("threw: ") + error.what();
        }
        const long long growth = peakKib() - before;
        writeAll(channel[1], &growth, sizeof growth);
        writeAll(channel[1], said.data(), said.size());
        ::close(channel[1]);
        ::_exit(0);
    }
    ::close(channel[1]);
    ChildOutcome outcome;
    std::string received;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received.append(buffer, size_t(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && received.size() >= sizeof(long long)) {
        outcome.finished = true;
        std::memcpy(&outcome.peakGrowthKib, received.data(), sizeof(long long));
        outcome.said = received.substr(sizeof(long long));
    }
    return outcome;
}

long long sanitizerAllowanceKib(long long boundKib)
{
#ifdef KOYOMIRA_ASAN
    return 256 * 1024 + boundKib / 8;
#else
    (void)boundKib;
    return 0;
#endif
}

} // namespace koyomira::test
