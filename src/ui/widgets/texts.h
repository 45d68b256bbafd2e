#pragma once

#include "resources/app_info.h"

#include <QStringView>

namespace koyomira {

// Texts the window and its dialogs share, exactly as shown. The title
// they show, kAppTitle, is one of the tool's facts (resources/app_info.h).

// Shown with an OK button for any error of a settings file or of list.txt.
inline constexpr QStringView kFileErrorMessage = u"ミスってます。";
// A list.txt beyond what is read of it (kMaxSizeListEntries entries within
// kMaxSizeListBytes bytes, kMaxSizeEntryChars characters an entry): the
// rest is left out.
inline constexpr QStringView kSizeListCutMessage
    = u"サイズリストが大きすぎるため、先頭の一部だけを表示します。";

// File dialog filters: descriptions and patterns alternating, split by "|".
// The background's first filter is the one it always had; the second names
// every kind read now.
inline constexpr QStringView kBackgroundFilter
    = u"画像ファイル(BMP JPG GIF) |*.BMP;*.JPG;*.JPEG;*.GIF"
      u"|すべての画像(BMP JPG GIF PNG WebP HEIC AVIF) "
      u"|*.BMP;*.JPG;*.JPEG;*.GIF;*.PNG;*.WEBP;*.HEIC;*.HEIF;*.HIF;*.AVIF"
      u"|すべてのファイル(*.*)|*.*";
// Pictures are saved as a BMP unless another filter or extension is chosen.
inline constexpr QStringView kPictureFilter
    = u"Bitmapファイル(*.BMP) |*.BMP|PNGファイル(*.PNG) |*.PNG|JPEGファイル(*.JPG) |*.JPG;*.JPEG";
inline constexpr QStringView kSettingsFilter = u"設定ファイル(*.SET) |*.SET";

// Asked at start when the window remembers the arrangement it closed with.
inline constexpr QStringView kOfferLastArrangement = u"前回終了したときの配置を読み込みますか？";

// Asked when the window closes; Yes saves the settings first.
inline constexpr QStringView kClosingQuestion
    = u"設定を保存して終了しますか？いいえを押すと保存せず終了します。";

// The year command: its question when some of the twelve files exist, and
// its progress.
inline constexpr QStringView kReplaceMonthsQuestion
    = u"12か月のうち%1か月分のファイルが既にあります。置き換えますか？";
inline constexpr QStringView kSavingYearProgress = u"%1年の12か月を保存しています…";
// Where a year went: the year, the first and last file names, the folder.
inline constexpr QStringView kYearSavedMessage = u"%1年の12か月を保存しました（%2 ～ %3）。\n保存先: %4";

} // namespace koyomira
