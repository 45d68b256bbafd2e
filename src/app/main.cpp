// Start-up: the application, the main window, the event loop. The tool ends
// when the window closes.
#include "resources/app_identity.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    std::signal(SIGXFSZ, SIG_IGN); // a file-size limit fails the save, as a full disk does
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("koyomira"));
    QGuiApplication::setDesktopFileName(koyomira::DesktopFileName());
    // One icon for the window and every dialog it opens.
    QApplication::setWindowIcon(koyomira::AppIcon());

    koyomira::QtDialogs dialogs;
    koyomira::Form1 window(dialogs);
    window.show();
    return QApplication::exec();
}
