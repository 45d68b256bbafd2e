// koyomira-render: draws the calendar pictures of a settings file without a
// window. See RenderHelpText() for the command line.
#include "render/message_text.h"
#include "render/render_options.h"
#include "render/writer_thread.h"
#include "render/year_renderer.h"
#include "resources/app_info.h"

#include <QDate>
#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <new>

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

} // namespace

int run(int argc, char **argv)
{
    using koyomira::CommandLine;
    using koyomira::kAppVersion;
    using koyomira::kRenderProgram;

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    const CommandLine line = koyomira::ParseRenderCommandLine(arguments, QDate::currentDate().month());
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(koyomira::RenderHelpText().toLocal8Bit().constData(), stdout);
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

    // Nothing is ever shown: draw off-screen whatever the desktop is, and
    // keep Qt from reading options of its own out of the arguments.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(qtMessages);
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    return koyomira::RenderPictures(
        line.options, [](const QString &message) { printLine(stderr, kRenderProgram + u": " + message); });
}

int main(int argc, char **argv)
{
    // The writers' threads allocate from one arena, not one each.
    koyomira::ShareOneMallocArena();
    // Memory that runs out is one line and status 1, wherever it runs out;
    // what was staged went with the writers.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("koyomira-render: out of memory\n", stderr);
        return 1;
    }
}
