#include "render/writer_thread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace koyomira {

namespace {

extern "C" void *runBody(void *argument)
{
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()> *>(argument));
    (*body)();
    return nullptr;
}

} // namespace

WriterThread::WriterThread(std::function<void()> body, std::size_t stackBytes)
{
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_attr_init");
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
    const int error = pthread_create(&thread_, &attributes, runBody, owned.get());
    pthread_attr_destroy(&attributes);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_create");
    owned.release(); // the thread's now
    joinable_ = true;
}

WriterThread::WriterThread(WriterThread &&other) noexcept
    : thread_(other.thread_)
    , joinable_(std::exchange(other.joinable_, false))
{
}

WriterThread::~WriterThread()
{
    join();
}

void WriterThread::join()
{
    if (joinable_)
        pthread_join(thread_, nullptr);
    joinable_ = false;
}

std::optional<std::int64_t> AddressSpaceLeft()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    // The process's size in pages is the first number of statm; read
    // without allocating, as memory may be short.
    char text[128] = {};
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    const std::int64_t pages = std::strtoll(text, nullptr, 10);
    return std::int64_t(limit.rlim_cur) - pages * std::int64_t(::sysconf(_SC_PAGESIZE));
}

void KeepThreadsSmall()
{
#ifdef M_ARENA_MAX
    ::mallopt(M_ARENA_MAX, 1);
#endif
    // Every thread started without a stack size of its own (std::thread,
    // the decoders' and Qt's helpers) gets this one, not the stack limit.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0)
            pthread_setattr_default_np(&attributes);
        pthread_attr_destroy(&attributes);
    }
}

} // namespace koyomira
