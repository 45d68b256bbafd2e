#include "settings/settings_file.h"

#include "support/qt_printers.h"
#include "support/test_files.h"
#include "support/unprivileged_gtest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace koyomira;
using namespace koyomira::test;

namespace {

// The window's side: three boxes, the background box and the message.
class FakeHost : public SettingsHost {
public:
    QString layerText(int i) const override { return boxes.at(size_t(i)); }
    void setLayerText(int i, const QString &text) override { boxes.at(size_t(i)) = text; }
    QString backgroundText() const override { return background; }
    void setBackgroundText(const QString &text) override { background = text; }
    void showSettingsError() override { ++errors; }

    std::array<QString, 3> boxes;
    QString background;
    int errors = 0;
};

struct Session {
    SettingsRec rec;
    CalendarState state;
    FakeHost host;

    bool run(SettingsMode mode, const QString &path)
    {
        return LoadSaveSettings(mode, path, rec, state, host);
    }
};

void arrange(Session &s)
{
    s.state.Layers[0] = {-12, std::numeric_limits<std::int32_t>::max(), 1, 0};
    s.state.Layers[1] = {std::numeric_limits<std::int32_t>::min(), 1000, 0, 1};
    s.state.Layers[2] = {5000, -1, 2, -7};
    s.host.boxes = {QStringLiteral("2002"), QStringLiteral("160"), QStringLiteral("120")};
    s.state.BackgroundPath = QStringLiteral("C:\\写真\\ケータイ壁紙.jpg");
    s.host.background = s.state.BackgroundPath;
}

class LoadSaveSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(LoadSaveSettingsTest, saveThenLoadRestoresTheArrangement)
{
    const QString backgrounds[] = {
        QStringLiteral("C:\\写真\\ケータイ壁紙.jpg"),
        QString::fromUtf16(u"/home/ユーザー/Café \U0001F338.png"),
    };
    for (const QString &background : backgrounds) {
        Session saving;
        arrange(saving);
        saving.state.BackgroundPath = background;
        const QString file = path(QStringLiteral("a.SET"));
        ASSERT_TRUE(saving.run(SettingsMode::Save, file));

        Session loading;
        loading.host.boxes = {QStringLiteral("1999"), QStringLiteral("50"), QStringLiteral("50")};
        ASSERT_TRUE(loading.run(SettingsMode::Load, file));
        EXPECT_EQ(loading.state.Layers, saving.state.Layers);
        EXPECT_EQ(loading.host.boxes, saving.host.boxes);
        EXPECT_EQ(loading.host.background, background);
        EXPECT_EQ(loading.state.BackgroundPath, background);
        EXPECT_EQ(saving.host.errors + loading.host.errors, 0);
    }
}

TEST_F(LoadSaveSettingsTest, saveAtStartWritesThe58ByteFile)
{
    Session s;
    s.host.boxes = {QStringLiteral("2002"), QStringLiteral("120"), QStringLiteral("100")};
    const QString file = path(QStringLiteral("start.SET"));
    ASSERT_TRUE(s.run(SettingsMode::Save, file));
    QByteArray expected(36, '\0');
    expected += QByteArray("\x04\x00"
                           "2002"
                           "\x03\x00"
                           "120"
                           "\x03\x00"
                           "100",
        16);
    expected += QByteArray(6, '\0');
    EXPECT_EQ(hex(readBytes(file)), hex(expected));
}

TEST_F(LoadSaveSettingsTest, loadingAnEmptyFileClearsEverything)
{
    const QString file = path(QStringLiteral("empty.SET"));
    writeBytes(file, {});
    Session s;
    arrange(s);
    ASSERT_TRUE(s.run(SettingsMode::Load, file));
    EXPECT_EQ(s.state.Layers, LayerTable{});
    EXPECT_EQ(s.host.boxes, (std::array<QString, 3>{}));
    EXPECT_TRUE(s.host.background.isEmpty());
    EXPECT_TRUE(s.state.BackgroundPath.isEmpty());
    EXPECT_EQ(s.host.errors, 0);
    EXPECT_EQ(readBytes(file), QByteArray()); // loading never writes
}

// Strings 3 and 5 are not ours to change: a load and a save carry them
// through byte for byte.
TEST_F(LoadSaveSettingsTest, unusedStringsAreWrittenBackAsRead)
{
    SettingsRec foreign;
    foreign.Texts = {QStringLiteral("2010"), QStringLiteral("176"), QStringLiteral("144"),
        QStringLiteral("三"), QStringLiteral("C:\\a.bmp"), QStringLiteral("五")};
    const QString file = path(QStringLiteral("foreign.SET"));
    ASSERT_TRUE(SaveSettingsFile(file, foreign));
    const QByteArray original = readBytes(file);

    Session s;
    ASSERT_TRUE(s.run(SettingsMode::Load, file));
    ASSERT_TRUE(s.run(SettingsMode::Save, path(QStringLiteral("again.SET"))));
    EXPECT_EQ(hex(readBytes(path(QStringLiteral("again.SET")))), hex(original));
}

// The calendar's options are saved and loaded with the arrangement; a
// file of another program keeps its string 3 and loads with the defaults.
TEST_F(LoadSaveSettingsTest, optionsAreSavedAndLoadedAndForeignTextIsKept)
{
    Session saving;
    arrange(saving);
    saving.state.Options = {.scale = 6, .holidays = true};
    const QString file = path(QStringLiteral("options.SET"));
    ASSERT_TRUE(saving.run(SettingsMode::Save, file));
    Session loading;
    ASSERT_TRUE(loading.run(SettingsMode::Load, file));
    EXPECT_EQ(loading.state.Options, saving.state.Options);

    SettingsRec foreign;
    foreign.Texts[OptionsText] = QStringLiteral("三");
    const QString other = path(QStringLiteral("other.SET"));
    ASSERT_TRUE(SaveSettingsFile(other, foreign));
    ASSERT_TRUE(loading.run(SettingsMode::Load, other));
    EXPECT_EQ(loading.state.Options, CalendarOptions{});
    loading.state.Options.scale = 3; // cannot be stored there: the text stays
    ASSERT_TRUE(loading.run(SettingsMode::Save, other));
    EXPECT_EQ(ReadSettingsFile(other)->Texts[OptionsText], QStringLiteral("三"));
}

// The background box may hold less than the file gave; BackgroundPath takes
// what the box shows.
TEST_F(LoadSaveSettingsTest, backgroundPathIsWhatTheBoxShows)
{
    class ShortBox : public FakeHost {
    public:
        void setBackgroundText(const QString &text) override { background = text.left(4); }
    };
    SettingsRec rec;
    SetBackgroundPath(rec, QStringLiteral("C:\\long\\name.bmp"));
    const QString file = path(QStringLiteral("a.SET"));
    ASSERT_TRUE(SaveSettingsFile(file, rec));
    SettingsRec run;
    CalendarState state;
    ShortBox host;
    ASSERT_TRUE(LoadSaveSettings(SettingsMode::Load, file, run, state, host));
    EXPECT_EQ(state.BackgroundPath, QStringLiteral("C:\\l"));
}

TEST_F(LoadSaveSettingsTest, fileErrorsShowTheMessageAndChangeNothing)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    makeFifo(path(QStringLiteral("fifo.SET"))); // would block a load for ever
    const QString names[] = {
        path(QStringLiteral("missing.SET")),
        path(QStringLiteral("no/such/folder/a.SET")),
        path(QStringLiteral("sub")),
        path(QStringLiteral("fifo.SET")),
        QString(),
    };
    const QStringList before = listing(dir.path());
    for (const QString &name : names) {
        for (SettingsMode mode : {SettingsMode::Load, SettingsMode::Save}) {
            if (mode == SettingsMode::Save && name == path(QStringLiteral("missing.SET")))
                continue; // a new name saves fine
            Session s;
            arrange(s);
            const Session untouched = s;
            EXPECT_FALSE(s.run(mode, name)) << name.toStdString();
            EXPECT_EQ(s.host.errors, 1) << name.toStdString();
            EXPECT_EQ(s.state.Layers, untouched.state.Layers);
            EXPECT_EQ(s.host.boxes, untouched.host.boxes);
            EXPECT_EQ(s.host.background, untouched.host.background);
            EXPECT_EQ(s.state.BackgroundPath, untouched.state.BackgroundPath);
        }
    }
    EXPECT_EQ(listing(dir.path()), before);
    EXPECT_TRUE(listing(path(QStringLiteral("sub"))).isEmpty());
}

// In a folder the user may not write to, a settings file they may write is
// saved over in place (no temporary file can be made there); one they may
// not write is reported and left as it was, and no new file appears.
TEST_F(LoadSaveSettingsTest, inAFolderClosedToTheUserOnlyTheirOwnWritableFileIsSaved)
{
    if (ranAsNobody())
        return;
    const QString own = path(QStringLiteral("own.SET"));
    const QString readOnly = path(QStringLiteral("read-only.SET"));
    const QByteArray old(300, '\x55');
    writeBytes(own, old);
    writeBytes(readOnly, old);
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadUser));
    const auto folderMode = QFileInfo(dir.path()).permissions();
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    struct Outcome {
        bool saved;
        int errors;
    };
    auto save = [&](const QString &file) {
        Session s;
        arrange(s);
        const bool saved = s.run(SettingsMode::Save, file);
        return Outcome{saved, s.host.errors};
    };
    const Outcome ownSave = save(own);
    const Outcome readOnlySave = save(readOnly);
    const Outcome freshSave = save(path(QStringLiteral("new.SET")));
    const QStringList left = listing(dir.path());
    QFile::setPermissions(dir.path(), folderMode);

    EXPECT_TRUE(ownSave.saved);
    EXPECT_EQ(ownSave.errors, 0);
    EXPECT_NE(readBytes(own), old);
    EXPECT_EQ(DecodeSettings(readBytes(own)).Texts[YearText], QStringLiteral("2002"));
    EXPECT_FALSE(readOnlySave.saved);
    EXPECT_EQ(readOnlySave.errors, 1);
    EXPECT_EQ(readBytes(readOnly), old);
    EXPECT_FALSE(freshSave.saved);
    EXPECT_EQ(freshSave.errors, 1);
    EXPECT_EQ(left, (QStringList{QStringLiteral("own.SET"), QStringLiteral("read-only.SET")}));
}
