#pragma once

#include <QStringView>

namespace koyomira {

// Texts the window and its dialogs share, exactly as shown.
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

} // namespace koyomira
