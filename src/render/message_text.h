#pragma once

#include <QString>
#include <QStringView>

namespace koyomira {

// The longest value a message shows, in characters, before it is cut.
inline constexpr qsizetype kQuotedValueMaxChars = 80;

// A value from outside the program (a path, a year text, an argument) as a
// message shows it: between single quotes, every character that could
// change what a terminal shows or where a line ends written as an escape
// (control characters such as newline and ESC, format characters among
// them the bidirectional controls, line and paragraph separators, and
// unpaired surrogates, as \n, \t, \r, \xHH or \uHHHH; a backslash and a
// single quote as \\ and \'), and cut after kQuotedValueMaxChars characters
// of that form with "…" before the closing quote. The result is printable
// text on one line whatever the value holds.
QString Quoted(QStringView value);

// The whole message for a run that ran out of memory, wherever it did. It
// allocates nothing.
inline QString OutOfMemoryText()
{
    return QStringLiteral("out of memory");
}

} // namespace koyomira
