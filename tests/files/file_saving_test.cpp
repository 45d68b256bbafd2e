// Files written beside their targets and put in place together, and files
// opened to read only when they are regular files.

#include "files/file_saving.h"
#include "files/folder_lock.h"
#include "files/leftovers.h"
#include "support/qt_printers.h"
#include "support/test_files.h"
#include "support/unprivileged_gtest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace koyomira;
using namespace koyomira::test;
namespace t = koyomira::test;

namespace {

QString monthFile(int month)
{
    return QStringLiteral("%1.bmp").arg(month, 2, 10, QLatin1Char('0'));
}

QByteArray oldBytes(int month)
{
    return QByteArray("last year's month ") + QByteArray::number(month);
}

QByteArray newBytes(int month)
{
    return QByteArray(5000 + month, char('a' + month));
}

DeviceWriter writing(const QByteArray &bytes)
{
    return [bytes](QIODevice &device) { return device.write(bytes) == bytes.size(); };
}

// Sets or clears the immutable flag of a file, which makes any rename onto
// it, any link to it and any change of it fail; false where the file
// system or the user may not.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (set) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return set;
}

class FileSavingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Last year's twelve files, and this year's written beside them.
    std::vector<std::unique_ptr<StagedFile>> stageYearOverOldOne()
    {
        std::vector<std::unique_ptr<StagedFile>> staged;
        for (int month = 1; month <= 12; ++month) {
            writeBytes(path(monthFile(month)), oldBytes(month));
            staged.push_back(std::make_unique<StagedFile>(path(monthFile(month))));
            QString error;
            EXPECT_TRUE(staged.back()->write(writing(newBytes(month)), &error)) << error.toStdString();
        }
        return staged;
    }

    static std::vector<StagedFile *> pointers(const std::vector<std::unique_ptr<StagedFile>> &files)
    {
        std::vector<StagedFile *> out;
        for (const auto &file : files)
            out.push_back(file.get());
        return out;
    }

    QStringList yearListing() const
    {
        QStringList names;
        for (int month = 1; month <= 12; ++month)
            names << monthFile(month);
        return names;
    }

    QTemporaryDir dir;
};

TEST_F(FileSavingTest, yearReplacesEveryTargetAndLeavesNothingElse)
{
    auto staged = stageYearOverOldOne();
    QFile::remove(path(monthFile(5))); // a month that had no file yet
    // Written again after its old file's permissions changed: they are the
    // new file's.
    ASSERT_EQ(::chmod(QFile::encodeName(path(monthFile(3))).constData(), 0640), 0);
    ASSERT_TRUE(staged[2]->write(writing(newBytes(3))));
    for (int month = 1; month <= 12; ++month) {
        if (month != 5) {
            EXPECT_EQ(readBytes(path(monthFile(month))), oldBytes(month)) << "written, not yet in place";
        }
    }

    QString error;
    ASSERT_TRUE(CommitTogether(pointers(staged), &error)) << error.toStdString();
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(readBytes(path(monthFile(month))), newBytes(month)) << month;
    EXPECT_EQ(listing(dir.path()), yearListing());
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(path(monthFile(3))).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "the old file's permissions";
    staged.clear();
    EXPECT_EQ(listing(dir.path()), yearListing()) << "a committed file stays when its object goes";
}

// One target cannot be replaced when its turn comes, after the months
// before it have been: they get their old files back, the rest are never
// touched, and nothing written is left behind.
TEST_F(FileSavingTest, replacementThatFailsPartWayPutsBackEveryOldFile)
{
    const struct {
        const char *name;
        int month;
        bool immutable; // else the month's file has become a folder
    } cases[] = {
        {"a folder in place of month 07", 7, false},
        {"a folder in place of month 12", 12, false},
        {"month 07 may not be replaced", 7, true},
        {"month 01 may not be replaced", 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto staged = stageYearOverOldOne();
        const QString blocked = path(monthFile(c.month));
        if (c.immutable) {
            if (!setImmutable(blocked, true)) {
                std::cout << "skipped '" << c.name << "': the file system or user has no immutable files\n";
                continue;
            }
        } else {
            ASSERT_TRUE(QFile::remove(blocked));
            ASSERT_TRUE(QDir(dir.path()).mkdir(monthFile(c.month)));
            writeBytes(blocked + QStringLiteral("/keep.txt"), "kept");
        }

        QString error;
        std::size_t failed = 99;
        EXPECT_FALSE(CommitTogether(pointers(staged), &error, &failed));
        EXPECT_EQ(failed, std::size_t(c.month - 1));
        EXPECT_EQ(error, c.immutable ? SystemErrorText(EPERM) : QStringLiteral("is a folder"));
        if (c.immutable)
            setImmutable(blocked, false);

        for (int month = 1; month <= 12; ++month) {
            if (month != c.month || c.immutable) {
                EXPECT_EQ(readBytes(path(monthFile(month))), oldBytes(month)) << "month " << month;
            }
        }
        EXPECT_EQ(listing(dir.path()), yearListing()) << "no temporary or kept file is left";
        if (!c.immutable) {
            EXPECT_EQ(listing(blocked), QStringList{QStringLiteral("keep.txt")});
            QDir(blocked).removeRecursively();
        }
        staged.clear();
        EXPECT_EQ(listing(dir.path()).size(), c.immutable ? 12 : 11);
    }
}

// A process killed at any step of a year's save (SIGKILL, a crash) leaves
// files whose names say how far it came. Finishing them, as the next save
// into the folder does, gives the whole new year once the commit point
// was passed and the whole old one before it, and nothing else. The steps
// are dealt out to three cases, every third to each.
class FileSavingAtSteps : public FileSavingTest, public ::testing::WithParamInterface<int> { };

TEST_P(FileSavingAtSteps, yearKilledAtAnyStepIsFinishedWhole)
{
    enum Child { Stopped = 0, Finished = 3, Failed = 4 };
    int steps = 0;
    int forward = 0;
    int back = 0;
    for (int stopAt = 1 + GetParam();; stopAt += 3) {
        SCOPED_TRACE("stopped at step " + std::to_string(stopAt));
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        for (int month = 1; month <= 12; ++month) {
            if (month != 5) // a month that had no file yet
                writeBytes(path(monthFile(month)), oldBytes(month));
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Ends at the step as a kill would: nothing unwinds, nothing is
            // cleaned up.
            int step = 0;
            SetSavingStepHookForTesting([&step, stopAt] {
                if (++step == stopAt)
                    ::_exit(Stopped);
            });
            std::vector<std::unique_ptr<StagedFile>> staged;
            for (int month = 1; month <= 12; ++month) {
                staged.push_back(std::make_unique<StagedFile>(path(monthFile(month))));
                if (!staged.back()->write(writing(newBytes(month))))
                    ::_exit(Failed);
            }
            ::_exit(CommitTogether(pointers(staged)) ? Finished : Failed);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), Failed);
        if (WEXITSTATUS(status) == Finished)
            break;
        ++steps;

        const QStringList left = listing(dir.path());
        const bool ready = !left.filter(QStringLiteral(".koyomira-ready-")).isEmpty();
        const bool fresh = !left.filter(QStringLiteral(".koyomira-new-")).isEmpty();
        FinishLeftovers(dir.path());
        int oldMonths = 0;
        int newMonths = 0;
        for (int month = 1; month <= 12; ++month) {
            const QByteArray bytes = readBytes(path(monthFile(month)));
            oldMonths += bytes == oldBytes(month) ? 1 : 0;
            newMonths += bytes == newBytes(month) ? 1 : 0;
        }
        if (newMonths == 12) {
            ++forward;
            EXPECT_EQ(listing(dir.path()), yearListing());
            EXPECT_FALSE(fresh && !ready) << "rolled forward before the commit point";
        } else {
            ++back;
            EXPECT_EQ(oldMonths, 11) << "a mixed year: " << newMonths << " months new";
            EXPECT_FALSE(ready) << "rolled back after the commit point";
            QStringList oldYear = yearListing();
            oldYear.removeAll(monthFile(5));
            EXPECT_EQ(listing(dir.path()), oldYear);
        }
    }
    // Twelve writes, twelve names and eleven old ones, two syncs, the
    // commit point, twelve replacements and eleven old files let go: 61
    // steps, at least 60 and more than 20 each way over the three cases.
    EXPECT_GE(steps, 20);
    EXPECT_GT(forward, 6);
    EXPECT_GT(back, 6);
}

INSTANTIATE_TEST_SUITE_P(EveryThirdStep, FileSavingAtSteps, ::testing::Range(0, 3));

// A file another user owns, in a folder with the sticky bit such as /tmp,
// may be written by this user but neither removed nor replaced: the save
// is refused before a second name is made for it that this user could not
// remove either, and nothing is left.
TEST(SaveFileAtomically, anothersFileInAStickyFolderIsRefusedLeavingNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make another user's file";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString sticky = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkdir(sticky));
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    const QString file = sticky + QStringLiteral("/shared.png");
    t::writeBytes(file, "root's");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(t::kCouldNotChangeUser);
        QString error;
        const bool saved = SaveFileAtomically(file, writing("nobody's"), &error);
        StagedFile year(file);
        const bool staged = year.write(writing("nobody's"));
        ::_exit(!saved && error == SystemErrorText(EPERM) && !staged ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == t::kCouldNotChangeUser)
        GTEST_SKIP() << "cannot become nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "saved, or refused for another reason";
    EXPECT_EQ(t::readBytes(file), QByteArray("root's"));
    EXPECT_EQ(t::listing(sticky), QStringList{QStringLiteral("shared.png")});
}

// Two sets of folders with one in common: one holder at a time, whichever
// descriptor (or process) asks; letting go lets the other in.
TEST(FolderLocks, oneHolderOfAFolderAtATime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("a")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("b")));
    const QString a = dir.filePath(QStringLiteral("a/01.png"));
    const QString b = dir.filePath(QStringLiteral("b/01.png"));
    FolderLocks first({a, dir.filePath(QStringLiteral("a/02.png"))});
    EXPECT_EQ(first.folders().size(), 1u);
    ASSERT_TRUE(first.tryLock());
    FolderLocks second({b, a});
    EXPECT_EQ(second.folders().size(), 2u);
    EXPECT_FALSE(second.tryLock());
    EXPECT_EQ(second.busyFolder(), dir.filePath(QStringLiteral("a")));
    FolderLocks onlyB({b});
    EXPECT_TRUE(onlyB.tryLock()) << "the second let go of b when a was busy";
    onlyB.unlock();
    first.unlock();
    EXPECT_TRUE(second.tryLock());
}

// A full disk part-way, in small writes through the buffer or in one large
// write: the system's reason, not "Unknown error", and the old file stays.
TEST_F(FileSavingTest, writeThatRunsOutOfRoomKeepsTheSystemsReason)
{
    const QString file = path(QStringLiteral("a.bin"));
    const QByteArray old(300, '\x55');
    const QByteArray large(300 * 1024, 'x');
    const struct {
        const char *name;
        DeviceWriter writer;
    } cases[] = {
        {"small writes",
            [&large](QIODevice &device) {
                for (qsizetype at = 0; at < large.size(); at += 100) {
                    if (device.write(large.constData() + at, 100) != 100)
                        return false;
                }
                return true;
            }},
        {"one large write", writing(large)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file, old);
        QString error;
        bool saved = true;
        {
            const FileSizeLimit full(100 * 1024 + 7);
            saved = SaveFileAtomically(file, c.writer, &error);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
        EXPECT_EQ(readBytes(file), old);
        EXPECT_EQ(listing(dir.path()), QStringList{QStringLiteral("a.bin")});
    }
}

TEST_F(FileSavingTest, writerThatGivesUpLeavesTheOldFileAndNoReasonOfItsOwn)
{
    const QString file = path(QStringLiteral("a.bin"));
    writeBytes(file, "old");
    QString error = QStringLiteral("unset");
    EXPECT_FALSE(SaveFileAtomically(
        file, [](QIODevice &device) { return device.write("ab", 2) < 0; }, &error));
    EXPECT_EQ(error, QString());
    EXPECT_EQ(readBytes(file), QByteArray("old"));
    EXPECT_EQ(listing(dir.path()), QStringList{QStringLiteral("a.bin")});
}

// A link is followed, as the old saves did: the file it points to gets the
// new contents and the link stays a link.
TEST_F(FileSavingTest, symbolicLinkTargetIsReplacedAndTheLinkKept)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    writeBytes(path(QStringLiteral("real/a.bin")), "old");
    ASSERT_TRUE(QFile::link(QStringLiteral("real/a.bin"), path(QStringLiteral("link.bin"))));
    QString error;
    ASSERT_TRUE(SaveFileAtomically(path(QStringLiteral("link.bin")), writing("new"), &error))
        << error.toStdString();
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("link.bin"))).isSymLink());
    EXPECT_EQ(readBytes(path(QStringLiteral("real/a.bin"))), QByteArray("new"));
    EXPECT_EQ(listing(path(QStringLiteral("real"))), QStringList{QStringLiteral("a.bin")});
}

// A FIFO, a device or a folder is neither written into nor waited on.
TEST_F(FileSavingTest, targetThatIsNoRegularFileIsRefused)
{
    makeFifo(path(QStringLiteral("fifo.bmp")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.bmp")));
    const struct {
        QString target;
        const char *reason;
    } cases[] = {
        {path(QStringLiteral("fifo.bmp")), "is not a regular file"},
        {QStringLiteral("/dev/null"), "is not a regular file"},
        {path(QStringLiteral("folder.bmp")), "is a folder"},
    };
    const QStringList before = listing(dir.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        QString error;
        EXPECT_FALSE(SaveFileAtomically(c.target, writing("new"), &error));
        EXPECT_EQ(error, QString::fromLatin1(c.reason));
    }
    EXPECT_EQ(listing(dir.path()), before);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("fifo.bmp"))).exists());
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("fifo.bmp"))).isFile());
}

TEST_F(FileSavingTest, onlyRegularFilesAreOpenedToRead)
{
    writeBytes(path(QStringLiteral("a.txt")), "contents");
    makeFifo(path(QStringLiteral("fifo")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    writeBytes(path(QStringLiteral("locked.txt")), "contents");
    ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("locked.txt")), {}));
    const bool permissionsHold = ::access(QFile::encodeName(path(QStringLiteral("locked.txt"))), R_OK) != 0;
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    const QString missing = QString::fromLocal8Bit(std::strerror(ENOENT));

    const struct {
        QString path;
        std::optional<QString> reason; // of UnreadableFileReason
        QString openError; // of OpenRegularFile, empty when it opens
    } cases[] = {
        {path(QStringLiteral("a.txt")), std::nullopt, {}},
        {path(QStringLiteral("missing.txt")), QStringLiteral("no such file"), missing},
        {path(QStringLiteral("folder")), QStringLiteral("is a folder"), QStringLiteral("is a folder")},
        {path(QStringLiteral("fifo")), QStringLiteral("is not a regular file"),
            QStringLiteral("is not a regular file")},
        {QStringLiteral("/dev/zero"), QStringLiteral("is not a regular file"),
            QStringLiteral("is not a regular file")},
        {path(QStringLiteral("locked.txt")), permissionsHold ? std::optional(denied) : std::nullopt,
            permissionsHold ? denied : QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(UnreadableFileReason(c.path), c.reason);
        QFile file;
        QString error;
        EXPECT_EQ(OpenRegularFile(file, c.path, &error), c.openError.isEmpty());
        EXPECT_EQ(error, c.openError);
        if (c.openError.isEmpty()) {
            EXPECT_EQ(file.readAll(), QByteArray("contents"));
        }
    }
}

// Saving is atomic wherever a temporary file can be made beside the file,
// and in place only where one cannot: a file the user may write in a folder
// they may not.
TEST(SaveFileAtomically, rewritesAWritableFileInAFolderClosedToTheUserInPlace)
{
    if (t::ranAsNobody())
        return;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString own = folder + QStringLiteral("/own.SET");
    const QString readOnly = folder + QStringLiteral("/read-only.SET");
    const QString fresh = folder + QStringLiteral("/new.SET");
    const QByteArray old(300, '\x55');
    t::writeBytes(own, old);
    t::writeBytes(readOnly, old);
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadUser));
    const auto openFolder = QFile::permissions(folder);
    ASSERT_TRUE(
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser));

    QString error;
    const bool savedOwn = SaveFileAtomically(own, writing("the new settings"), &error);
    const QString ownError = error;
    const bool savedReadOnly = SaveFileAtomically(readOnly, writing("the new settings"), &error);
    const bool savedFresh = SaveFileAtomically(fresh, writing("the new settings"), &error);
    const QStringList left = t::listing(folder);
    QFile::setPermissions(folder, openFolder);

    EXPECT_TRUE(savedOwn) << ownError.toStdString();
    EXPECT_EQ(t::readBytes(own), QByteArray("the new settings"));
    EXPECT_FALSE(savedReadOnly) << "a file the user may not write stays as it was";
    EXPECT_EQ(t::readBytes(readOnly), old);
    EXPECT_FALSE(savedFresh) << "no new file in a closed folder";
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(left, (QStringList{QStringLiteral("own.SET"), QStringLiteral("read-only.SET")}))
        << "no temporary file is left";
}

// Where the folder is open, nothing is ever written in place: a save that
// fails, early or at its last bytes, leaves the old file whole.
TEST(SaveFileAtomically, failedSaveInAnOpenFolderLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.SET"));
    const QByteArray old(300, '\x55');
    const QByteArray longer(5000, 'n');
    const struct {
        const char *name;
        DeviceWriter writer;
        qint64 sizeLimit;
    } cases[] = {
        {"the writer gives up", [](QIODevice &device) { return device.write("half") == 4 && false; }, -1},
        {"the disk fills early", writing(longer), 1000},
        {"the disk fills at the last bytes", writing(longer), longer.size() - 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        t::writeBytes(file, old);
        bool saved = false;
        {
            std::optional<t::FileSizeLimit> limit;
            if (c.sizeLimit > 0)
                limit.emplace(c.sizeLimit);
            saved = SaveFileAtomically(file, c.writer);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(t::readBytes(file), old);
        EXPECT_EQ(t::listing(dir.path()), QStringList{QStringLiteral("a.SET")});
    }
}

} // namespace
