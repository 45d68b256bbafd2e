#pragma once

namespace koyomira {

// Makes Qt's own texts Japanese, as the rest of the window is, whatever the
// user's locale: the buttons of the message boxes (はい, いいえ), the file
// dialog and its questions, the text boxes' context menus. Loads Qt's
// Japanese catalogue from Qt's translations folder into the application;
// call it once, after the QApplication is made. False when the catalogue
// is missing, and Qt's texts then stay English.
bool InstallQtJapanese();

} // namespace koyomira
