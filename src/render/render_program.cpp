#include "render/render_program.h"

#include "render/render_options.h"
#include "render/writer_thread.h"
#include "render/year_renderer.h"
#include "resources/app_info.h"

#include <QDate>
#include <QGuiApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <stop_token>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace koyomira {

namespace {

void printLine(std::FILE *stream, const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

// The program speaks for itself, in one line per problem. Qt's own notes
// (such as the one about XDG_RUNTIME_DIR when no desktop session is
// running) would break "nothing on success", so only its serious ones pass.
void qtMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        printLine(stderr, qFormatLogMessage(type, context, message));
}

// The signals that end a run: Ctrl+C, kill's default, a closed terminal;
// those the program was started with ignored (a shell's background job
// ignores Ctrl+C, nohup a closed terminal) stay ignored.
sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now { };
        if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
            sigaddset(&set, signal);
    }
    return set;
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "SIGHUP";
    }
}

// Turns the ending signals into a stop of the run. They are blocked in
// every thread (this one, before any other is started, and so in all that
// follow) and taken by a thread of its own from a signal descriptor, so
// that what they start runs as ordinary code: the stop wakes whatever
// waits, and the run ends its own way.
class SignalWatch {
public:
    explicit SignalWatch(std::stop_source &stop)
    {
        const sigset_t set = endingSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        signals_ = ::signalfd(-1, &set, SFD_CLOEXEC);
        quit_ = ::eventfd(0, EFD_CLOEXEC);
        if (signals_ < 0 || quit_ < 0)
            return; // the signals stay blocked and pending; they end the program at the end
        watcher_.emplace(
            [this, &stop] {
                pollfd fds[2] = {{signals_, POLLIN, 0}, {quit_, POLLIN, 0}};
                while (::poll(fds, 2, -1) < 0) { }
                signalfd_siginfo info{};
                if ((fds[0].revents & POLLIN) && ::read(signals_, &info, sizeof info) == sizeof info) {
                    caught_ = int(info.ssi_signo);
                    stop.request_stop();
                }
            },
            std::size_t(64) << 10);
    }

    ~SignalWatch()
    {
        finish();
        if (signals_ >= 0)
            ::close(signals_);
        if (quit_ >= 0)
            ::close(quit_);
    }

    // Ends the watch once the run is over, taking a signal that came
    // meanwhile but was not taken yet, so that none goes unanswered.
    void finish()
    {
        if (watcher_) {
            const std::uint64_t one = 1;
            if (::write(quit_, &one, sizeof one) == sizeof one)
                watcher_->join();
            watcher_.reset();
        }
        pollfd fd{signals_, POLLIN, 0};
        signalfd_siginfo info{};
        if (caught_ == 0 && signals_ >= 0 && ::poll(&fd, 1, 0) == 1
            && ::read(signals_, &info, sizeof info) == sizeof info)
            caught_ = int(info.ssi_signo);
    }

    SignalWatch(const SignalWatch &) = delete;
    SignalWatch &operator=(const SignalWatch &) = delete;

    // The signal taken, 0 while none.
    int caught() const { return caught_.load(); }

    // Ends the program by the signal taken, as if it had not been caught
    // (so that a shell sees how it ended); the one line first when the
    // run changed nothing.
    [[noreturn]] void endBy(int signal, bool changedNothing)
    {
        if (changedNothing) {
            printLine(stderr,
                kRenderProgram
                    + QStringLiteral(": stopped by %1; no picture was changed")
                          .arg(QLatin1String(signalName(signal))));
        }
        std::fflush(stderr);
        std::signal(signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(signal);
        std::_Exit(128 + signal);
    }

private:
    int signals_ = -1;
    int quit_ = -1;
    std::atomic<int> caught_{0};
    std::optional<WriterThread> watcher_;
};

int run(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    const CommandLine line = ParseRenderCommandLine(arguments, QDate::currentDate().month());
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(RenderHelpText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        printLine(stdout, kRenderProgram + u' ' + kAppVersion);
        return 0;
    case CommandLine::Action::UsageError:
        printLine(stderr, kRenderProgram + u": " + line.error);
        return 2;
    case CommandLine::Action::Render:
        break;
    }

    // A file-size limit (ulimit -f) is a write error like a full disk, with
    // the old pictures kept, not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::stop_source stop;
    SignalWatch watch(stop);

    // Nothing is ever shown: draw off-screen whatever the desktop is, and
    // keep Qt from reading options of its own out of the arguments.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(qtMessages);
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    const int status = [&] {
        QGuiApplication app(qtArgc, qtArgv);
        return RenderPictures(
            line.options, [](const QString &message) { printLine(stderr, kRenderProgram + u": " + message); },
            stop.get_token());
    }();
    watch.finish();
    if (const int signal = watch.caught(); signal != 0)
        watch.endBy(signal, status != 0);
    return status;
}

} // namespace

int RunRenderProgram(int argc, char **argv)
{
    // The writers' threads allocate from one arena, not one each.
    KeepThreadsSmall();
    // Memory that runs out is one line and status 1, wherever it runs out;
    // what was staged went with the writers.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        // Written a character at a time: nothing is allocated for it.
        for (const QChar c : kRenderProgram)
            std::fputc(c.toLatin1(), stderr);
        std::fputs(": out of memory\n", stderr);
        return 1;
    }
}

} // namespace koyomira
