#pragma once

#include <QString>

namespace koyomira {

// Why a background picture could not be read, in the window's own words:
// the readers and the file system say it in a few English words (the
// renderer prints those), the window in Japanese. A reason without a
// Japanese form is shown as it came.
QString BackgroundReasonText(const QString &reason);

} // namespace koyomira
