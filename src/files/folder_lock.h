#pragma once

#include <QString>

#include <vector>

namespace koyomira {

// Advisory locks on the folders a set of files is saved into, so that two
// processes (two koyomira-render runs, or one and the window's "年間保存")
// never stage and commit into one folder at the same time: each holds the
// folders' locks from before its first file is staged until its commit is
// done, and the folder always ends as one whole set.
//
// The lock is flock(2) on the folder itself, so no lock file is ever left
// behind, and a process that dies lets go of it with its last descriptor.
// The folder of a file is that of the file it stands for (the end of its
// symbolic links), where it is staged. A folder that cannot be opened
// (missing; then the save fails anyway) or whose file system takes no
// locks is left unlocked.
class FolderLocks {
public:
    // The folders of files, each once, none locked yet.
    explicit FolderLocks(const std::vector<QString> &files);
    ~FolderLocks(); // lets go
    FolderLocks(const FolderLocks &) = delete;
    FolderLocks &operator=(const FolderLocks &) = delete;

    // Takes every lock without waiting; true when all are held. When one
    // is held by another, those taken are let go again, so that two sets
    // of folders never wait on each other, and busyFolder() names it.
    bool tryLock();

    // The folder whose lock another holds, after a tryLock that failed.
    QString busyFolder() const { return busy_; }

    // Each folder once, as a path to it.
    std::vector<QString> folders() const;

    void unlock();

private:
    struct Folder {
        QString path;
        int fd = -1;
        bool locked = false;
    };
    std::vector<Folder> folders_;
    QString busy_;
};

} // namespace koyomira
