#pragma once

// What the window and its dialogs share in building their designs: places
// given in twips, the caption face, and controls made alike.

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringView>

class QLabel;
class QPushButton;
class QWidget;

namespace koyomira {

// The designs are laid out in twips; 15 twips are one pixel at 96 dpi, and
// Qt's high-DPI scaling enlarges pixels on denser screens.
inline constexpr int kTwipsPerPixel = 15;

constexpr QRect fromTwips(int left, int top, int width, int height)
{
    return {left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel, height / kTwipsPerPixel};
}

constexpr QSize sizeFromTwips(int width, int height)
{
    return {width / kTwipsPerPixel, height / kTwipsPerPixel};
}

// Faces for the captions, Japanese first: a family list rather than one
// name, because fontconfig matches a missing face to a Latin one.
QFont captionFont(QFont font);

// A label with a transparent background, its text at the top left.
QLabel *makeLabel(QWidget *parent, const QString &objectName, QStringView caption, QRect place);

// A button that answers neither Enter nor Esc, in a dialog as anywhere.
QPushButton *makeButton(QWidget *parent, const QString &objectName, QStringView caption, QRect place);

// The name of a control array's member: "Command1(5)".
QString indexed(const char *name, int index);

} // namespace koyomira
