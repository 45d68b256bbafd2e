#include "files/folder_lock.h"

#include "files/file_system.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koyomira {

FolderLocks::FolderLocks(const std::vector<QString> &files)
{
    struct Opened {
        dev_t device;
        ino_t inode;
        Folder folder;
    };
    std::vector<Opened> opened;
    for (const QString &file : files) {
        const QByteArray folder = FolderOf(QFile::encodeName(FinalTarget(file)));
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status { };
        if (::fstat(fd, &status) != 0
            || std::any_of(opened.begin(), opened.end(), [&status](const Opened &o) {
                   return o.device == status.st_dev && o.inode == status.st_ino;
               })) {
            ::close(fd);
            continue;
        }
        opened.push_back({status.st_dev, status.st_ino, {QFile::decodeName(folder), fd}});
    }
    // One order for every process.
    std::sort(opened.begin(), opened.end(), [](const Opened &a, const Opened &b) {
        return std::pair(a.device, a.inode) < std::pair(b.device, b.inode);
    });
    for (Opened &o : opened)
        folders_.push_back(std::move(o.folder));
}

FolderLocks::~FolderLocks()
{
    unlock();
    for (Folder &folder : folders_)
        ::close(folder.fd);
}

bool FolderLocks::tryLock()
{
    busy_.clear();
    for (Folder &folder : folders_) {
        if (folder.locked)
            continue;
        if (::flock(folder.fd, LOCK_EX | LOCK_NB) == 0) {
            folder.locked = true;
            continue;
        }
        if (errno == EWOULDBLOCK) {
            busy_ = folder.path;
            unlock();
            return false;
        }
        // A file system without locks: the folder goes unlocked.
    }
    return true;
}

std::vector<QString> FolderLocks::folders() const
{
    std::vector<QString> paths;
    for (const Folder &folder : folders_)
        paths.push_back(folder.path);
    return paths;
}

void FolderLocks::unlock()
{
    for (Folder &folder : folders_) {
        if (folder.locked)
            ::flock(folder.fd, LOCK_UN);
        folder.locked = false;
    }
}

} // namespace koyomira
