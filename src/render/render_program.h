#pragma once

namespace koyomira {

// koyomira-render's whole program: the command line, the run, and how it
// ends. See RenderHelpText() for the command line.
//
// SIGINT, SIGTERM and SIGHUP end a run as the window's cancel does: the
// writers stop, what was staged goes, and the folder keeps the old
// pictures, or all the new ones when they were already being put in place;
// then the program ends by that signal, after one line saying so when
// nothing was changed. Memory that runs out anywhere is the one line "out
// of memory" and status 1.
int RunRenderProgram(int argc, char **argv);

} // namespace koyomira
