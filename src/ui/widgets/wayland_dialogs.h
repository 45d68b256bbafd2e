#pragma once

namespace koyomira {

// On Wayland, Qt 6.4 draws the title bar itself, on every window, with
// minimise and maximise buttons even where the window asks for none, and a
// compositor may maximise any window. Two faults follow for dialogs, and
// this guard, watching every dialog of the application (the tool's own,
// the message boxes, the file dialog and the questions it asks), mends
// both:
//
// - A maximised window must take the size the compositor configures. A
//   dialog held to a fixed size (QDialog::setFixedSize, a layout that fixes
//   it, as QColorDialog's does, and QMessageBox at each layout) commits its
//   own size instead, the compositor ends the
//   connection for that protocol error, and the program exits with all
//   unsaved work. Dialogs therefore take any size from their own up, their
//   contents staying where they are, and a maximised or full-screen message
//   box is not shrunk back.
// - A minimised surface has no way back that the program could ask for, and
//   a dialog has no place in the task bar: the dialog would be gone, and
//   the window it blocks blocked for good (GNOME's mutter, which does
//   minimise a dialog, then makes that window the active one). A minimised
//   dialog is shown again at once, as a new surface, no longer minimised.
//
// Installs the guard into the application when its windows are Wayland
// surfaces, and says whether it did; nothing changes on other platforms.
// Call once, after the QApplication is made.
bool KeepDialogsSafeOnWayland();

} // namespace koyomira
