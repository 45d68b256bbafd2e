// Saving a file: atomic wherever a temporary file can be made beside it,
// and in place only where one cannot (a file the user may write in a folder
// they may not).

#include "canvas/file_saving.h"
#include "support/test_files.h"
#include "support/unprivileged_gtest.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace koyomira;
namespace t = koyomira::test;

namespace {

DeviceWriter writing(const QByteArray &bytes)
{
    return [bytes](QIODevice &device) { return device.write(bytes) == bytes.size(); };
}

} // namespace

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
