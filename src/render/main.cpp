// koyomira-render: draws the calendar pictures of a settings file without a
// window. See RenderHelpText() for the command line.
#include "render/render_program.h"

int main(int argc, char **argv)
{
    return koyomira::RunRenderProgram(argc, argv);
}
