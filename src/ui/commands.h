#pragma once

#include <QStringView>

namespace koyomira {

// Texts of the main window's commands and questions, exactly as shown.
inline constexpr QStringView kAppTitle = u"コヨミラ";

// Shown with an OK button for any error of a settings file or of list.txt.
inline constexpr QStringView kFileErrorMessage = u"ミスってます。";

// File dialog filters: descriptions and patterns alternating, split by "|".
inline constexpr QStringView kBackgroundFilter
    = u"画像ファイル(BMP JPG GIF) |*.BMP;*.JPG;*.JPEG;*.GIF|すべてのファイル(*.*)|*.*";
inline constexpr QStringView kPictureFilter = u"Bitmapファイル(*.BMP) |*.BMP";
inline constexpr QStringView kSettingsFilter = u"設定ファイル(*.SET) |*.SET";

// Asked when the window closes; Yes saves the settings first.
inline constexpr QStringView kClosingQuestion
    = u"設定を保存して終了しますか？いいえを押すと保存せず終了します。";

// Command1 indexes: the buttons' own, and 0 for a redraw.
enum Command : int {
    RedrawCommand = 0,
    ChooseBackgroundCommand = 1,
    SavePictureCommand = 2,
    SaveSettingsCommand = 3,
    LoadSettingsCommand = 4,
    SizeListCommand = 5,
    AboutCommand = 99,
};

} // namespace koyomira
