#include "settings/settings_file.h"

#include "settings/cp932.h"
#include "support/qt_printers.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace koyomira;
using namespace koyomira::test;

namespace {

// The record saved straight after a start in 2002 without a background.
QByteArray startRecordBytes()
{
    QByteArray out(36, '\0');
    out += bytes({4, 0}) + "2002" + bytes({3, 0}) + "120" + bytes({3, 0}) + "100";
    out += bytes({0, 0, 0, 0, 0, 0});
    return out;
}

SettingsRec sampleRec()
{
    SettingsRec rec;
    rec.Layers = {{-5, std::numeric_limits<std::int32_t>::max(), 1, 0},
        {std::numeric_limits<std::int32_t>::min(), -1, -1, 32767}, {0x01020304, 999999, -32768, 1}};
    rec.Texts = {QStringLiteral("2002"), QStringLiteral("160"), QStringLiteral("120"), QStringLiteral("メモ"),
        QStringLiteral("C:\\壁紙\\ケータイ.jpg"), QString()};
    return rec;
}

std::string describe(const SettingsRec &rec)
{
    std::string out;
    for (const LayerRec &l : rec.Layers)
        out += std::to_string(l.X) + "," + std::to_string(l.Y) + "," + std::to_string(l.Hide) + ","
            + std::to_string(l.Backing) + " ";
    for (const QString &t : rec.Texts) {
        out += '[';
        out += t.toStdString();
        out += ']';
    }
    return out;
}

} // namespace

TEST(SettingsFormat, startRecordIsTheClassic58Bytes)
{
    SettingsRec rec;
    rec.Texts[YearText] = QStringLiteral("2002");
    rec.Texts[HeightText] = QStringLiteral("120");
    rec.Texts[WidthText] = QStringLiteral("100");
    const QByteArray encoded = EncodeSettings(rec);
    EXPECT_EQ(encoded.size(), 58);
    EXPECT_EQ(hex(encoded), hex(startRecordBytes()));
    EXPECT_EQ(DecodeSettings(startRecordBytes()), rec);
}

TEST(SettingsFormat, layersAreLittleEndianInFieldOrder)
{
    const QByteArray encoded = EncodeSettings(sampleRec());
    EXPECT_EQ(hex(encoded.first(12)), "fb ff ff ff ff ff ff 7f 01 00 00 00");
    EXPECT_EQ(hex(encoded.sliced(12, 12)), "00 00 00 80 ff ff ff ff ff ff ff 7f");
    EXPECT_EQ(hex(encoded.sliced(24, 12)), "04 03 02 01 3f 42 0f 00 00 80 01 00");
    // String 4 in Shift_JIS: 壁 95 C7, 紙 8E 86.
    EXPECT_TRUE(encoded.contains(bytes({0x43, 0x3A, 0x5C, 0x95, 0xC7, 0x8E, 0x86, 0x5C})));
}

TEST(SettingsFormat, roundTripKeepsEverything)
{
    const SettingsRec rec = sampleRec();
    EXPECT_EQ(DecodeSettings(EncodeSettings(rec)), rec) << describe(DecodeSettings(EncodeSettings(rec)));
}

// A short file reads as if it went on with zero bytes; a string whose
// count runs past the end keeps the bytes there are.
TEST(SettingsFormat, shortFileReadsAsZeroPadded)
{
    const QByteArray full = EncodeSettings(sampleRec());
    const SettingsRec whole = sampleRec();
    auto upTo = [&](int layers) {
        SettingsRec rec;
        for (int i = 0; i < layers; ++i)
            rec.Layers[i] = whole.Layers[i];
        return rec;
    };
    struct Case {
        qsizetype cut;
        SettingsRec expected;
    };
    std::vector<Case> cases;
    cases.push_back({0, SettingsRec{}});
    cases.push_back({12, upTo(1)});
    {
        SettingsRec rec = upTo(2);
        rec.Layers[2] = {0x0304, 0, 0, 0}; // two bytes of X
        cases.push_back({26, rec});
    }
    cases.push_back({36, upTo(3)});
    cases.push_back({37, upTo(3)}); // half a count: 4, with no bytes
    {
        SettingsRec rec = upTo(3);
        rec.Texts[YearText] = QStringLiteral("20");
        cases.push_back({40, rec});
    }
    {
        // Cut inside メ (83 81) of string 3: its lead byte stands for nothing.
        SettingsRec rec = whole;
        rec.Texts[OptionsText] = QStringLiteral("\uFFFD");
        rec.Texts[BackgroundText].clear();
        const qsizetype spare = 54; // where string 3's bytes start
        cases.push_back({spare + 1, rec});
    }
    {
        SettingsRec rec = whole;
        rec.Texts[BackgroundText] = QStringLiteral("C:\\壁");
        const qsizetype background = 60; // where string 4's bytes start
        cases.push_back({background + 5, rec});
    }
    cases.push_back({full.size() - 2, whole}); // the last count is missing: empty
    for (const Case &c : cases) {
        const SettingsRec read = DecodeSettings(full.first(c.cut));
        EXPECT_EQ(read, c.expected) << "cut " << c.cut << ": " << describe(read);
    }
}

TEST(SettingsFormat, bytesAfterTheRecordAreIgnored)
{
    EXPECT_EQ(DecodeSettings(QByteArray(EncodeSettings(sampleRec()) + QByteArray(100, '\xAA'))), sampleRec());
}

TEST(SettingsFormat, undecodableTextBytesBecomeReplacementCharacters)
{
    QByteArray file(36, '\0');
    file += bytes({3, 0, 0x80, 0x31, 0xFF}); // no characters around "1"
    file += bytes({2, 0, 0x85, 0x40}); // an empty row
    file += bytes({2, 0, 0x41, 0x81}); // a lead byte at the end
    file += bytes({3, 0, 0x1A, 0x1C, 0x7F}); // control bytes read as themselves
    const SettingsRec rec = DecodeSettings(file);
    EXPECT_EQ(rec.Texts[0], QStringLiteral("\uFFFD1\uFFFD"));
    EXPECT_EQ(rec.Texts[1], QStringLiteral("\uFFFD"));
    EXPECT_EQ(rec.Texts[2], QStringLiteral("A\uFFFD"));
    EXPECT_EQ(rec.Texts[3], QString::fromUtf16(u"\x1A\x1C\x7F"));
    EXPECT_EQ(hex(EncodeSettings(rec).sliced(36)),
        "03 00 3f 31 3f 01 00 3f 02 00 41 3f 03 00 1a 1c 7f 00 00 00 00");
}

// A count holds at most 65535 bytes; a longer string is cut before the
// first character that does not fit whole, and the strings after it stay
// where they belong.
TEST(SettingsFormat, overlongStringIsCutAtACharacter)
{
    struct Case {
        QString text;
        qsizetype expectedBytes;
    };
    const Case cases[] = {
        {QString(40000, u'あ'), 65534}, // 2-byte characters: one short
        {u'a' + QString(40000, u'あ'), 65535}, // fits exactly
        {QString(70000, u'a'), 65535},
        {QString(65535, u'a'), 65535},
    };
    for (const Case &c : cases) {
        SettingsRec rec = sampleRec();
        rec.Texts[OptionsText] = c.text;
        const QByteArray encoded = EncodeSettings(rec);
        const SettingsRec read = DecodeSettings(encoded);
        EXPECT_EQ(EncodeCp932(read.Texts[OptionsText]).size(), c.expectedBytes);
        EXPECT_TRUE(c.text.startsWith(read.Texts[OptionsText]));
        EXPECT_EQ(read.Texts[BackgroundText], sampleRec().Texts[BackgroundText]);
    }
}

TEST(SettingsDevice, writeThatFailsPartWayIsReported)
{
    const QByteArray expected = EncodeSettings(sampleRec());
    for (qint64 limit : {qint64(0), qint64(10), qint64(expected.size() - 1)}) {
        FailingBuffer device(limit);
        ASSERT_TRUE(device.open(QIODevice::WriteOnly));
        EXPECT_FALSE(WriteSettings(device, sampleRec())) << limit;
    }
    FailingBuffer roomy(expected.size());
    ASSERT_TRUE(roomy.open(QIODevice::WriteOnly));
    EXPECT_TRUE(WriteSettings(roomy, sampleRec()));
    EXPECT_EQ(roomy.data(), expected);
}

TEST(SettingsDevice, readErrorIsReported)
{
    FailingBuffer device(20);
    device.setData(EncodeSettings(sampleRec()));
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    QString error;
    EXPECT_FALSE(ReadSettings(device, &error).has_value());
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(SettingsFileTest, saveReplacesTheWholeOldFile)
{
    const QString file = path(QStringLiteral("a.SET"));
    writeBytes(file, QByteArray(500, '\xAA'));
    QString error;
    ASSERT_TRUE(SaveSettingsFile(file, sampleRec(), &error)) << error.toStdString();
    EXPECT_EQ(readBytes(file), EncodeSettings(sampleRec()));
    EXPECT_EQ(listing(dir.path()), QStringList{QStringLiteral("a.SET")});
}

TEST_F(SettingsFileTest, readOnlyFileLoads)
{
    const QString file = path(QStringLiteral("a.SET"));
    ASSERT_TRUE(SaveSettingsFile(file, sampleRec()));
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const std::optional<SettingsRec> rec = ReadSettingsFile(file);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(*rec, sampleRec());
    EXPECT_EQ(QFileInfo(file).permissions() & QFile::WriteOwner, 0);
}

// A FIFO would block the read for ever, and a device would be read as if
// it were a file: only a regular file is read.
TEST_F(SettingsFileTest, onlyARegularFileIsRead)
{
    makeFifo(path(QStringLiteral("fifo.SET")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.SET")));
    const struct {
        QString path;
        const char *reason;
    } cases[] = {
        {path(QStringLiteral("fifo.SET")), "is not a regular file"},
        {QStringLiteral("/dev/zero"), "is not a regular file"},
        {path(QStringLiteral("folder.SET")), "is a folder"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(ReadSettingsFile(c.path, &error).has_value()) << c.path.toStdString();
        EXPECT_EQ(error, QString::fromLatin1(c.reason));
    }
}

TEST_F(SettingsFileTest, emptyFileReadsAsAllZero)
{
    const QString file = path(QStringLiteral("empty.SET"));
    writeBytes(file, {});
    const std::optional<SettingsRec> rec = ReadSettingsFile(file);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(*rec, SettingsRec{});
}

// A disk that fills up during the save: the file-size limit stops the
// write part-way, and the old file must come through untouched.
TEST_F(SettingsFileTest, saveThatRunsOutOfRoomLeavesTheOldFile)
{
    const QString file = path(QStringLiteral("a.SET"));
    const QByteArray old(300, '\x55');
    writeBytes(file, old);

    QString error;
    bool ok = false;
    {
        const FileSizeLimit full(20);
        ok = SaveSettingsFile(file, sampleRec(), &error);
    }

    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readBytes(file), old);
    EXPECT_EQ(listing(dir.path()), QStringList{QStringLiteral("a.SET")});
}

// A background path that code page 932 cannot hold keeps its exact form in
// string 5, and string 4 its nearest form.
TEST(SettingsBackgroundPath, pathWithoutCp932FormSurvives)
{
    const QString paths[] = {
        QStringLiteral("/home/user/Café/壁紙.png"), QString::fromUtf16(u"C:\\写真\\\U0001F338 spring.jpg"),
        QStringLiteral("/tmp/ü?é"),
        QString::fromUtf16(u"/tmp/\u00A5.bmp"), // would read back as a backslash
    };
    for (const QString &p : paths) {
        SettingsRec rec;
        SetBackgroundPath(rec, p);
        const QByteArray encoded = EncodeSettings(rec);
        const SettingsRec read = DecodeSettings(encoded);
        EXPECT_EQ(BackgroundPathOf(read), p) << p.toStdString();
        EXPECT_EQ(read.Texts[BackgroundText], Cp932Form(p));
        EXPECT_EQ(read, rec);
        for (char c : EncodeCp932(read.Texts[ExactPathText]))
            EXPECT_TRUE(c > 0x20 && c < 0x7F) << p.toStdString();
    }
}

TEST(SettingsBackgroundPath, representablePathKeepsTheClassicLayout)
{
    SettingsRec rec;
    rec.Texts[ExactPathText] = QStringLiteral("他のメモ"); // from another writer
    SetBackgroundPath(rec, QStringLiteral("C:\\壁紙\\a.bmp"));
    EXPECT_EQ(rec.Texts[ExactPathText], QStringLiteral("他のメモ"));
    EXPECT_EQ(BackgroundPathOf(rec), QStringLiteral("C:\\壁紙\\a.bmp"));

    // A marked path left from an earlier background goes with it: this file
    // may well be named like that path's nearest form.
    SetBackgroundPath(rec, QStringLiteral("/tmp/é.png"));
    SetBackgroundPath(rec, QStringLiteral("/tmp/?.png"));
    EXPECT_TRUE(rec.Texts[ExactPathText].isEmpty());
    EXPECT_EQ(BackgroundPathOf(DecodeSettings(EncodeSettings(rec))), QStringLiteral("/tmp/?.png"));
}

// String 5 counts only when it is well-formed, marked, and its path matches
// string 4 as another writer may have changed it.
TEST(SettingsBackgroundPath, stringFiveIsTrustedOnlyWhenItMatches)
{
    SettingsRec marked;
    SetBackgroundPath(marked, QStringLiteral("/tmp/é.png"));
    const QString marker = marked.Texts[ExactPathText].left(marked.Texts[ExactPathText].indexOf(u'%'));
    struct Case {
        QString text4;
        QString text5;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("/tmp/?.png"), marked.Texts[ExactPathText], QStringLiteral("/tmp/é.png")},
        {QStringLiteral("C:\\other.bmp"), marked.Texts[ExactPathText], QStringLiteral("C:\\other.bmp")},
        {QString(), marked.Texts[ExactPathText], QString()},
        {QStringLiteral("?"), marker + QStringLiteral("%C3"), QStringLiteral("?")}, // not UTF-8
        {QStringLiteral("?"), marker + QStringLiteral("%C3%A"), QStringLiteral("?")}, // cut short
        {QStringLiteral("?"), marker + QStringLiteral("%C3%A9x y"), QStringLiteral("?")}, // a blank
        {QStringLiteral("?"), marker + QStringLiteral("%C3%A9"), QStringLiteral("é")},
        {QStringLiteral("?"), QStringLiteral("%C3%A9"), QStringLiteral("?")}, // no marker
        {QStringLiteral("?"), marker + QStringLiteral("é"), QStringLiteral("?")},
    };
    for (const Case &c : cases) {
        SettingsRec rec;
        rec.Texts[BackgroundText] = c.text4;
        rec.Texts[ExactPathText] = c.text5;
        EXPECT_EQ(BackgroundPathOf(rec), c.expected)
            << c.text4.toStdString() << " / " << c.text5.toStdString();
    }
}

// The options text in string 3: what a file holds reads as options, and
// putting options back keeps everything that is not this program's.
TEST(SettingsOptions, optionsTextReadsAndWritesBackOnlyWhatIsOurs)
{
    const struct {
        const char *name;
        const char16_t *before; // string 3 as read
        CalendarOptions read;
        CalendarOptions put;
        const char16_t *after; // string 3 after putting the options in
    } cases[] = {
        {"classic file, defaults", u"", {}, {}, u""},
        {"classic file, a scale", u"", {}, {.scale = 4}, u"koyomira:scale=4"},
        {"both options", u"", {}, {.scale = 12, .holidays = true}, u"koyomira:scale=12;holidays=1"},
        {"ours, read", u"koyomira:scale=4;holidays=1", {4, true}, {4, true}, u"koyomira:scale=4;holidays=1"},
        {"back to the defaults empties it", u"koyomira:scale=4", {.scale = 4}, {}, u""},
        {"a later version's keys survive", u"koyomira:gloss=2;scale=3;tint=red", {.scale = 3}, {.scale = 5},
            u"koyomira:scale=5;gloss=2;tint=red"},
        {"a later version's keys alone", u"koyomira:gloss=2", {}, {}, u"koyomira:gloss=2"},
        {"malformed scale falls back", u"koyomira:scale=big;holidays=yes", {}, {}, u""},
        {"out of range", u"koyomira:scale=17", {}, {.holidays = true}, u"koyomira:holidays=1"},
        {"zero scale", u"koyomira:scale=0", {}, {}, u""},
        {"the first of a key counts", u"koyomira:scale=2;scale=7", {.scale = 2}, {.scale = 2},
            u"koyomira:scale=2"},
        {"blanks allowed around a number", u"koyomira:scale= 6 ", {.scale = 6}, {.scale = 6},
            u"koyomira:scale=6"},
        {"another program's text is kept", u"メモ", {}, {.scale = 4, .holidays = true}, u"メモ"},
        {"almost our mark", u"Koyomira:scale=4", {}, {.scale = 2}, u"Koyomira:scale=4"},
        {"the photo filling, zoomed and moved", u"", {},
            {.photo = {.fit = PhotoFit::Fill, .zoom = 150, .panX = -125000, .panY = 40000}},
            u"koyomira:photo=fill;zoom=150;pan=-125000,40000"},
        {"the photo whole on a colour", u"koyomira:photo=fit;margin=1A2b3C",
            {.photo = {.fit = PhotoFit::Fit, .marginColour = 0xff1a2b3c}},
            {.photo = {.fit = PhotoFit::Fit, .marginColour = 0xff1a2b3c}},
            u"koyomira:photo=fit;margin=1a2b3c"},
        {"blurred margins, and white left out", u"", {},
            {.photo = {.fit = PhotoFit::Fit, .blurredMargins = true}}, u"koyomira:photo=fit;margin=blur"},
        {"the photo's malformed values fall back", u"koyomira:photo=tile;zoom=99;pan=3;margin=red;zoom=200",
            {}, {}, u""},
        {"the pan's reach", u"koyomira:pan=-1000000,1000001", {}, {}, u""},
        {"a pan alone", u"koyomira:pan=-1000000,7", {.photo = {.panX = -1000000, .panY = 7}},
            {.photo = {.panX = -1000000, .panY = 7}}, u"koyomira:pan=-1000000,7"},
        {"light text on a rounded black panel, weeks from Monday", u"", {},
            {.colours = TextColours::Light,
                .backing = BackingStyle::BlackPanel,
                .panelOpacity = 40,
                .panelRounded = true,
                .monthSize = 3,
                .mondayFirst = true},
            u"koyomira:colours=light;backing=black;opacity=40;rounded=1;monthsize=3;monday=1"},
        {"the user's colours, kept while today's are shown",
            u"koyomira:own=FFFFFF,ff0000,0000ff,000000,c8c8c8",
            {.own = {{255, 255, 255}, kRed, kBlue, kBlack, kShadowGrey}},
            {.colours = TextColours::Automatic, .own = {{255, 255, 255}, kRed, kBlue, kBlack, kShadowGrey}},
            u"koyomira:colours=auto;own=ffffff,ff0000,0000ff,000000,c8c8c8"},
        {"today's colours and box are written as nothing", u"koyomira:colours=classic;backing=box;opacity=70",
            {}, {}, u""},
        {"the look's malformed values fall back",
            u"koyomira:colours=pink;own=ffffff,ff0000;backing=grey;opacity=101;rounded=2;monthsize=4;monday="
            u"yes",
            {}, {.panelOpacity = 0}, u"koyomira:opacity=0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRec rec;
        rec.Texts[OptionsText] = QString::fromUtf16(c.before);
        EXPECT_EQ(OptionsOf(rec), c.read);
        SetOptions(rec, c.put);
        EXPECT_EQ(rec.Texts[OptionsText], QString::fromUtf16(c.after));
        if (QString::fromUtf16(c.after).startsWith(u"koyomira:")) {
            EXPECT_EQ(OptionsOf(rec), c.put) << "what is written reads back";
        }
    }
}

// The options go through a file and back; at their defaults the file is the
// classic one, byte for byte.
TEST(SettingsOptions, optionsSurviveTheFileAndDefaultsLeaveItClassic)
{
    SettingsRec rec;
    rec.Texts[YearText] = QStringLiteral("2002");
    rec.Texts[HeightText] = QStringLiteral("120");
    rec.Texts[WidthText] = QStringLiteral("100");
    SetOptions(rec, {});
    EXPECT_EQ(hex(EncodeSettings(rec)), hex(startRecordBytes()));

    SetOptions(rec, {.scale = 4, .holidays = true});
    const SettingsRec read = DecodeSettings(EncodeSettings(rec));
    EXPECT_EQ(OptionsOf(read), (CalendarOptions{4, true}));
    EXPECT_TRUE(EncodeSettings(rec).contains("koyomira:scale=4;holidays=1")) << "plain ASCII";
    CalendarState state;
    ApplySettingsToState(read, state);
    EXPECT_EQ(state.Options, (CalendarOptions{4, true}));
}
