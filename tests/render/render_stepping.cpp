// koyomira-render as it is, but stopping itself (SIGSTOP) at the step of
// saving that KOYOMIRA_STOP_AT_STEP names (1 for the first: see
// SetSavingStepHookForTesting), so that a test can send it a signal, or
// start another run, exactly there. Without it, it never stops.
#include "files/file_saving.h"
#include "render/render_program.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (const char *at = std::getenv("KOYOMIRA_STOP_AT_STEP")) {
        static std::atomic<long> steps{0};
        static const long stopAt = std::strtol(at, nullptr, 10);
        koyomira::SetSavingStepHookForTesting([] {
            if (++steps == stopAt)
                ::kill(::getpid(), SIGSTOP);
        });
    }
    return koyomira::RunRenderProgram(argc, argv);
}
