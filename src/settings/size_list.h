#pragma once

// list.txt: the phone screen sizes the size list offers. A code page 932
// text file, one entry per line; lines end at CR LF, a lone CR or a lone LF.
// An entry reads "name width×height", the name without blanks.

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace koyomira {

// The lines of list.txt's bytes, each decoded and otherwise unchanged. The
// ending of the last line may be missing; an empty file has no lines.
QStringList SplitSizeListLines(QByteArrayView bytes);

// What is read of list.txt at most: a size list holds a few dozen entries,
// and one of more than this many entries, or bytes, is no size list but a
// file that would hold the window for minutes. What lies beyond is left
// unread.
inline constexpr qsizetype kMaxSizeListEntries = 10'000;
inline constexpr qsizetype kMaxSizeListBytes = qsizetype(1) << 20;
// An entry is a phone's name and its size; a longer line keeps its first
// this many characters (a list box takes seconds to lay out a line of a
// megabyte).
inline constexpr qsizetype kMaxSizeEntryChars = 256;

struct SizeListRead {
    QStringList lines; // the lines read, all of them on success
    std::optional<QString> error; // set when the file is missing or unreadable
    bool cut = false; // the file held more than was read (see kMaxSizeListEntries)
};

// Reads list.txt. A missing or unreadable file sets error and keeps the
// whole lines read before the failure (none for a missing file); an empty
// file is no error. A file beyond the bounds is read as its first
// kMaxSizeListEntries whole lines within its first kMaxSizeListBytes, each
// cut to kMaxSizeEntryChars, and cut is set.
SizeListRead ReadSizeList(const QString &path);

// The size an entry stands for, as the size boxes show it.
struct SizePick {
    qint64 width = 0;
    qint64 height = 0;
    friend constexpr bool operator==(SizePick, SizePick) = default;
};

// Reads a picked entry: the width is the numeric value of the text after the
// first blank, the height that of the text after the first "×" at or after
// that blank, or of the whole entry when there is no "×" after it. Nullopt
// for an entry without a blank, which is not picked. (With nothing selected
// there is nothing to pick either.)
std::optional<SizePick> ParseSizeEntry(QStringView entry);

// Where list.txt is looked for: programDir/list.txt when that file exists,
// else dataDir/list.txt when that exists, else programDir/list.txt (whose
// reading then fails as missing).
QString FindSizeList(const QString &programDir, const QString &dataDir);

// The installed data folder, where list.txt is shipped.
QString InstalledDataDir();

// FindSizeList for this program: its own folder, then the installed data
// folder. Needs a QCoreApplication.
QString SizeListPath();

} // namespace koyomira
