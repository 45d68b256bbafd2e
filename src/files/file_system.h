#pragma once

// Small helpers on names and folders that the files library shares within
// itself.

#include <QByteArray>
#include <QString>

namespace koyomira {

// The file a target name stands for: the end of its chain of symbolic
// links, or the name itself. A file saved there replaces that file and
// keeps the links.
QString FinalTarget(const QString &path);

// The folder a file name lies in, "." for a bare name.
QByteArray FolderOf(const QByteArray &name);

// Syncs a folder, so that the names made or changed in it stay after a
// crash; a file system that cannot is no error. False, with errno in
// *errorNumber, when it failed.
bool SyncFolder(const QByteArray &folder, int *errorNumber);

} // namespace koyomira
