#pragma once

// What a commit of several files (CommitTogether) names the files it makes
// beside their targets, and the finishing of what a process killed
// half-way through one left behind.
//
// Every such name is "<target>.koyomira-<kind>-<mark>", the mark one for
// the whole commit:
//
//   new    a new file, written and synced, not yet in place;
//   old    the old target kept under a second name (a hard link) until
//          the new one is in place, or renamed aside where there are none;
//   ready  the first new file of its folder, renamed so once every new
//          file had its name and those names were synced: the commit
//          point.
//
// The files written before the commit, where no unnamed files can be made,
// are "new" files too, each with a mark of its own.

#include <QByteArray>
#include <QString>

#include <optional>

namespace koyomira {

enum class LeftoverKind { New, Old, Ready };

// The name of a file the commit marked `mark` makes beside target (both in
// the file system's encoding).
QByteArray LeftoverName(const QByteArray &target, LeftoverKind kind, const QByteArray &mark);

// A fresh mark for one commit: six letters and digits.
QByteArray LeftoverBatchMark();

struct LeftoverParts {
    QByteArray target; // the target's name, in the same folder
    LeftoverKind kind;
    QByteArray mark;
};

// The parts of a file name that is such a name; nullopt for any other.
std::optional<LeftoverParts> ParseLeftoverName(const QByteArray &fileName);

// Finishes, or undoes, what commits killed half-way left in folder, mark by
// mark, so that afterwards each set of targets is whole, all old or all
// new, and no such file is left:
//
//   - with a "ready" file, the commit point was passed: every new and
//     ready file replaces its target and the old files go (roll forward);
//   - with new files but none ready, it was not: they go, and so do the
//     old files' second names, the targets never having been touched
//     (roll back);
//   - with old files alone, the new ones are all in place already: the
//     second names go (an old file whose target is missing is put back).
//
// Only to be called while no other process commits into the folder (with
// its FolderLock held). What cannot be removed or renamed stays. How many
// files were dealt with.
int FinishLeftovers(const QString &folder);

} // namespace koyomira
