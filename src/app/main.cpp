// Start-up: the application, the main window, the event loop. The tool ends
// when the window closes.
#include "render/writer_thread.h"
#include "resources/app_identity.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_japanese.h"
#include "ui/widgets/wayland_dialogs.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QSettings>
#include <QTimer>

#include <csignal>

int main(int argc, char *argv[])
{
    std::signal(SIGXFSZ, SIG_IGN); // a file-size limit fails the save, as a full disk does
    koyomira::KeepThreadsSmall(); // one malloc arena, small stacks: as koyomira-render
    QApplication app(argc, argv);
    // The desktop links the window to its menu entry by these: the window
    // class on X11, the app id on Wayland.
    QApplication::setApplicationName(koyomira::ApplicationName());
    QGuiApplication::setDesktopFileName(koyomira::DesktopFileName());
    // The whole interface is Japanese, Qt's own buttons and dialogs too.
    koyomira::InstallQtJapanese();
    // No dialog's maximise or minimise button may end the program or lose it.
    koyomira::KeepDialogsSafeOnWayland();

    // The window shows its first frame before its controls and canvas are
    // made, and before the icon's pictures are read.
    koyomira::QtDialogs dialogs;
    koyomira::Form1 window(dialogs, {}, nullptr, koyomira::Form1::Start::AfterFirstFrame);
    // The user's own size and place, dialog folders and last arrangement.
    QSettings memory(
        QSettings::NativeFormat, QSettings::UserScope, koyomira::ApplicationName(), QStringLiteral("window"));
    window.remember(memory);
    window.show();
    window.offerLastArrangement();
    // One icon for the window and every dialog it opens.
    QTimer::singleShot(0, &app, [] { QApplication::setWindowIcon(koyomira::AppIcon()); });
    return QApplication::exec();
}
