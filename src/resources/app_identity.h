#pragma once

#include <QIcon>
#include <QString>

namespace koyomira {

// The tool's own icon, a small calendar page, at every size that ships
// (16 to 256 pixels). The window and both dialogs show it. Needs a
// QGuiApplication.
QIcon AppIcon();

// The application's name, which is also its window class on X11: the
// desktop entry's StartupWMClass. Give it to
// QCoreApplication::setApplicationName before the first window is made.
QString ApplicationName();

// The desktop entry's id without ".desktop", which is also the icon's name
// in the icon theme and the AppStream id. Give it to
// QGuiApplication::setDesktopFileName so that the desktop ties the window
// to its menu entry.
QString DesktopFileName();

} // namespace koyomira
