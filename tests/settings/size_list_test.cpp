#include "settings/size_list.h"

#include "support/qt_printers.h"
#include "support/test_files.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace koyomira;
using namespace koyomira::test;

TEST(SizeListLines, endAtCrLfLoneCrOrLoneLf)
{
    struct Case {
        QByteArray bytes;
        QStringList lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc\r\n", {"a", "b", "c"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},
        {"\r\n", {""}},
        {"a\r\r\n", {"a", ""}},
        {" x 1 \r\n", {" x 1 "}}, // kept unchanged
        {"b 100\x81\x7e"
         "200\r\na 120\x81\x7e"
         "160\r\n",
            {"b 100×200", "a 120×160"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitSizeListLines(c.bytes), c.lines) << hex(c.bytes);
}

class SizeListFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(SizeListFileTest, emptyFileIsNoError)
{
    writeBytes(path(QStringLiteral("list.txt")), {});
    const SizeListRead read = ReadSizeList(path(QStringLiteral("list.txt")));
    EXPECT_FALSE(read.error.has_value());
    EXPECT_TRUE(read.lines.isEmpty());
}

TEST_F(SizeListFileTest, missingOrUnreadableFileIsAnError)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    makeFifo(path(QStringLiteral("fifo"))); // would block the read for ever
    for (const QString &name :
        {QStringLiteral("missing.txt"), QStringLiteral("folder"), QStringLiteral("fifo")}) {
        const SizeListRead read = ReadSizeList(path(name));
        EXPECT_TRUE(read.error.has_value()) << name.toStdString();
        EXPECT_TRUE(read.lines.isEmpty());
    }
    EXPECT_EQ(listing(dir.path()),
        (QStringList{QStringLiteral("fifo"), QStringLiteral("folder")})); // nothing created
}

// The file is read in pieces; a CR LF split between two of them is still one
// line ending, whatever the length of the line before it, and a long line
// keeps its first kMaxSizeEntryChars characters.
TEST_F(SizeListFileTest, readsEveryLineWhateverTheLength)
{
    for (qsizetype firstLine : {qsizetype(200), kMaxSizeEntryChars, kMaxSizeEntryChars + 1,
             qsizetype(16 * 1024 - 1), qsizetype(16 * 1024), qsizetype(16 * 1024 - 2),
             qsizetype(3 * 16 * 1024 - 1), qsizetype(100'000)}) {
        QByteArray bytes(firstLine, 'x');
        bytes += "\r\nb 1\x81\x7e"
                 "2\r";
        writeBytes(path(QStringLiteral("list.txt")), bytes);
        const SizeListRead read = ReadSizeList(path(QStringLiteral("list.txt")));
        EXPECT_FALSE(read.error.has_value());
        EXPECT_EQ(read.lines,
            (QStringList{QString(std::min(firstLine, kMaxSizeEntryChars), u'x'), QStringLiteral("b 1×2")}))
            << firstLine;
        EXPECT_EQ(read.cut, firstLine > kMaxSizeEntryChars);
    }
}

// However large the file, at most kMaxSizeListEntries whole lines from its
// first kMaxSizeListBytes are read, in the file's order, and the list says
// it was cut; a list within both bounds is read whole.
TEST_F(SizeListFileTest, aListBeyondItsBoundsIsCut)
{
    QByteArray million;
    million.reserve(16 * 1'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        million += "e" + QByteArray::number(i) + " 1\x81\x7e" + "2\r\n";
    QByteArray random(10 << 20, '\0');
    quint32 x = 1;
    for (char &c : random) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    QByteArray atBounds;
    for (int i = 0; i < kMaxSizeListEntries; ++i)
        atBounds += "a 1\x81\x7e" + QByteArray("2\r\n");
    const struct {
        const char *name;
        QByteArray bytes;
        bool cut;
    } cases[] = {
        {"a million entries", million, true},
        {"10 MB of random bytes", random, true},
        {"one line of 2 MB, then an entry", QByteArray(2 << 20, 'x') + "\r\nb 1\x81\x7e" + "2\r\n", true},
        {"as many entries as may be", atBounds, false},
        {"as many bytes as may be",
            QByteArray(QByteArray(kMaxSizeEntryChars, 'y') + "\r\n")
                .repeated(kMaxSizeListBytes / (kMaxSizeEntryChars + 2)),
            false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(QStringLiteral("list.txt")), c.bytes);
        const SizeListRead read = ReadSizeList(path(QStringLiteral("list.txt")));
        EXPECT_FALSE(read.error.has_value());
        EXPECT_EQ(read.cut, c.cut);
        EXPECT_LE(read.lines.size(), kMaxSizeListEntries);
        qsizetype characters = 0;
        for (const QString &line : read.lines)
            characters += line.size() + 1;
        EXPECT_LE(characters, kMaxSizeListBytes);
        // The lines read are the file's first ones, each cut to an entry's
        // length.
        QStringList first
            = SplitSizeListLines(QByteArrayView(c.bytes).first(std::min<qsizetype>(c.bytes.size(), 4 << 20)))
                  .mid(0, read.lines.size());
        for (QString &line : first)
            line.truncate(kMaxSizeEntryChars);
        EXPECT_EQ(read.lines, first);
    }
    writeBytes(path(QStringLiteral("list.txt")), million);
    const SizeListRead read = ReadSizeList(path(QStringLiteral("list.txt")));
    EXPECT_EQ(read.lines.size(), kMaxSizeListEntries);
    EXPECT_EQ(read.lines.back(), QStringLiteral("e9999 1×2"));
}

TEST(SizeEntry, widthAfterTheBlankHeightAfterTheTimesSign)
{
    struct Case {
        const char16_t *entry;
        std::optional<SizePick> pick;
    };
    const Case cases[] = {
        {u"a 120×160", SizePick{120, 160}},
        {u"b 100×200", SizePick{100, 200}},
        {u"iPhone15 1179×2556", SizePick{1179, 2556}},
        {u"a  120 × 160", SizePick{120, 160}}, // blanks before each number
        {u"a 120x160", SizePick{120, 0}}, // a letter x is no times sign
        {u"a 120", SizePick{120, 0}}, // no "×": the whole entry, a letter first
        {u"7 120", SizePick{120, 7}}, // ... or a number first
        {u"×5 120×160", SizePick{120, 160}}, // a "×" before the blank does not count
        {u"a 120×160×9", SizePick{120, 160}},
        {u"a b 120×160", SizePick{0, 160}}, // the second blank ends the name for nothing
        {u"a ×160", SizePick{0, 160}},
        {u"a ", SizePick{0, 0}},
        {u"a 1 2 0×160", SizePick{1, 160}}, // the number ends at a blank
        {u"a -5×-6", SizePick{-5, -6}},
        {u"a １２０×１６０", SizePick{0, 0}}, // full-width digits are no number
        {u"a　120×160", std::nullopt}, // an ideographic blank is no blank
        {u"a120×160", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto pick = ParseSizeEntry(QStringView(c.entry));
        EXPECT_EQ(pick, c.pick) << QString::fromUtf16(c.entry).toStdString();
    }
}

TEST_F(SizeListFileTest, programFolderComesBeforeTheDataFolder)
{
    QDir root(dir.path());
    ASSERT_TRUE(root.mkdir(QStringLiteral("bin")) && root.mkdir(QStringLiteral("data"))
        && root.mkdir(QStringLiteral("empty")));
    const QString bin = path(QStringLiteral("bin"));
    const QString data = path(QStringLiteral("data"));
    const QString empty = path(QStringLiteral("empty"));
    writeBytes(bin + QStringLiteral("/list.txt"),
        "a 1\x81\x7e"
        "2\r\n");
    writeBytes(data + QStringLiteral("/list.txt"),
        "b 3\x81\x7e"
        "4\r\n");
    EXPECT_EQ(FindSizeList(bin, data), bin + QStringLiteral("/list.txt"));
    EXPECT_EQ(FindSizeList(empty, data), data + QStringLiteral("/list.txt"));
    EXPECT_EQ(FindSizeList(empty, empty), empty + QStringLiteral("/list.txt"));
    EXPECT_EQ(FindSizeList(empty, QString()), empty + QStringLiteral("/list.txt"));
}

// The list shipped with the program, as the program finds it next to itself.
TEST(ShippedSizeList, everyEntryPicksASize)
{
    const QString file = SizeListPath();
    EXPECT_EQ(file, QCoreApplication::applicationDirPath() + QStringLiteral("/list.txt"));
    const QByteArray bytes = readBytes(file);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\r'));

    const SizeListRead read = ReadSizeList(file);
    ASSERT_FALSE(read.error.has_value());
    ASSERT_GE(read.lines.size(), 10);
    EXPECT_TRUE(read.lines.contains(QStringLiteral("QVGA 240×320")));
    for (const QString &line : read.lines) {
        EXPECT_EQ(line.count(u' '), 1) << line.toStdString();
        EXPECT_EQ(line.count(u'×'), 1) << line.toStdString();
        const auto pick = ParseSizeEntry(line);
        ASSERT_TRUE(pick.has_value()) << line.toStdString();
        EXPECT_GE(pick->width, 100) << line.toStdString();
        EXPECT_GT(pick->height, pick->width) << line.toStdString();
        EXPECT_EQ(line.section(u' ', 1), QString::number(pick->width) + u'×' + QString::number(pick->height));
    }
}
