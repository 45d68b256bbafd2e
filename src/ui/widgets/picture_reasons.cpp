#include "ui/widgets/picture_reasons.h"

#include <QStringView>

#include <array>
#include <utility>

namespace koyomira {

QString BackgroundReasonText(const QString &reason)
{
    // By the start of what the readers and the file system say, the most
    // particular first.
    static constexpr std::array<std::pair<QStringView, QStringView>, 12> kReasons{{
        {u"no such", u"ファイルが見つかりません"},
        {u"is a folder", u"フォルダーは背景にできません"},
        {u"is not a regular file", u"普通のファイルではありません"},
        {u"Permission denied", u"ファイルを読む権限がありません"},
        {u"not a BMP", u"読める種類の画像ではありません"},
        {u"out of memory", u"メモリが足りません"},
        {u"picture needs", u"画像が大きすぎて読めません"},
        {u"picture is too large", u"画像が大きすぎて読めません"},
        {u"picture file is cut short", u"画像ファイルが途中で切れています"},
        {u"picture file is damaged", u"画像ファイルが壊れています"},
        {u"picture has no size", u"画像ファイルが壊れています"},
        {u"picture cannot be read", u"画像ファイルが壊れているか、読めない形式です"},
    }};
    for (const auto &[english, japanese] : kReasons) {
        if (reason.startsWith(english))
            return japanese.toString();
    }
    if (reason.contains(u"larger than the memory") || reason.contains(u"far more data")
        || reason.contains(u"far longer") || reason.contains(u"too much data")
        || reason.contains(u"more than"))
        return QStringLiteral("画像が大きすぎて読めません");
    return reason;
}

} // namespace koyomira
