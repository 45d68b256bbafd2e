#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include <pthread.h>

namespace koyomira {

// A thread with a stack of a given size, for the picture writers. The
// system's default stack is the stack limit (ulimit -s, 8 MiB on most
// systems) for every thread, all of it address space taken: twelve writers
// at that size would take 96 MiB, more than the rest of a year's run, where
// the address space is limited (ulimit -v) and the writers need a small
// part of it.
class WriterThread {
public:
    // The stack a picture writer gets. Its deepest calls (zlib's deflate,
    // libjpeg's compressor, the file's writes) take less than 32 KiB: a
    // year in every format runs on stacks of that size. This leaves eight
    // times that, for sanitizers' larger frames too.
    static constexpr std::size_t kStackBytes = std::size_t(256) << 10;

    // Starts body on a thread of its own with a stack of stackBytes (at
    // least the system's minimum). Throws std::system_error if no thread
    // can be started (no memory for its stack, too many threads),
    // std::bad_alloc if memory ran out before.
    explicit WriterThread(std::function<void()> body, std::size_t stackBytes = kStackBytes);
    ~WriterThread(); // joins
    WriterThread(WriterThread &&other) noexcept;
    WriterThread &operator=(WriterThread &&) = delete;
    WriterThread(const WriterThread &) = delete;
    WriterThread &operator=(const WriterThread &) = delete;

    // Waits for body to return.
    void join();

private:
    pthread_t thread_{};
    bool joinable_ = false;
};

// The address space this process may still take (ulimit -v, prlimit --as)
// beyond what it holds now; nullopt when it is not limited.
std::optional<std::int64_t> AddressSpaceLeft();

// The stack of every other thread the process starts without choosing one:
// the helpers that scale a photo or reset a canvas in bands, the
// decoders' and Qt's own. Their deepest calls take a few tens of KiB.
inline constexpr std::size_t kThreadStackBytes = std::size_t(1) << 20;

// Has every thread of the process allocate from the main malloc arena, and
// start with a stack of kThreadStackBytes unless it asks for another.
// glibc gives each new thread an arena of its own (up to eight a core),
// each taking 64 MiB of address space the moment it exists, and a stack as
// large as the stack limit (8 MiB), which together are more than a year's
// run needs in all where the address space is limited; the writers
// allocate little and seldom, so one arena costs them no time. The
// programs call it once at start, before any thread is started.
void KeepThreadsSmall();

} // namespace koyomira
