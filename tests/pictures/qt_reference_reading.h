#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace koyomira::test {

// How the canvas read its background before it had a reader of its own,
// with the picture turned upright as Qt turns it: Qt's reader clipped to
// the region, the clip copied out if the reader
// could not clip, transparent parts painted over the matte. A top-down BMP
// is read whole, as its reader does, whatever size it reports. Pixels that a
// run-length BMP skips are left as they were by Qt's reader, so they start
// at the first colour here, as memory fresh from the system would have them
// and as the canvas now always has them. Null if Qt cannot read the file,
// or reads it wrong (16-bit PNGs with a transparent colour; an animated
// WebP whose header lacks the alpha flag, unless its first frame is opaque
// and covers the canvas).
QImage QtReferenceReading(const QString &path, QSize region, const QColor &matte = Qt::white);

} // namespace koyomira::test
