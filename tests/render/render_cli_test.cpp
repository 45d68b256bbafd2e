// koyomira-render run as a program on settings files made here.

#include "canvas/arrangement.h"
#include "canvas/redraw.h"
#include "raster/calendar_font.h"
#include "raster/image_canvas.h"
#include "render/render_options.h"
#include "settings/settings_file.h"
#include "support/desktop_settings.h"
#include "support/qt_printers.h"
#include "support/test_files.h"
#include "support/test_pictures.h"
#include "support/unprivileged.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <utility>

#include <sys/resource.h>

using namespace koyomira;
namespace t = koyomira::test;

namespace {

struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program; childSetUp runs in the child before it starts (only
// what is safe after fork: set a limit, drop privileges).
std::unique_ptr<QProcess> startRender(const QStringList &arguments, const QString &folder,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
    const std::function<void()> &childSetUp = {})
{
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(folder);
    process->setProcessEnvironment(environment);
    if (childSetUp)
        process->setChildProcessModifier(childSetUp);
    process->start(QStringLiteral(KOYOMIRA_RENDER_PROGRAM), arguments);
    return process;
}

RunResult finishRender(QProcess &process)
{
    const bool finished = process.waitForFinished(60'000); // a hang fails here
    RunResult run;
    if (finished && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (run.exitCode == -1) // the cause beside whatever it printed
        run.err += QStringLiteral("[the program did not exit: ") + process.errorString() + u']';
    return run;
}

RunResult runRender(const QStringList &arguments, const QString &folder,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
    const std::function<void()> &childSetUp = {})
{
    return finishRender(*startRender(arguments, folder, environment, childSetUp));
}

QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

SettingsRec arrangement(
    const QString &year = s(u"2002"), const QString &height = s(u"130"), const QString &width = s(u"90"))
{
    SettingsRec rec;
    rec.Texts[YearText] = year;
    rec.Texts[HeightText] = height;
    rec.Texts[WidthText] = width;
    return rec;
}

void writeSettings(const QString &path, const SettingsRec &rec)
{
    t::writeBytes(path, EncodeSettings(rec));
}

// What the window draws and saves after loading a settings file: its canvas
// at the start-up size until the redraw sizes it, every element held inside
// the canvas at every redraw, white where no picture is. With other options
// than the file's (as the window's controls would set them), the file's
// arrangement is fitted to them.
QImage windowPicture(const SettingsRec &rec, const QString &yearText, int month,
    const QString &exportPath = QString(), const std::optional<CalendarOptions> &drawnWith = {})
{
    CalendarState state;
    ApplySettingsToState(rec, state);
    RedrawInputs inputs = RedrawInputsOf(rec, month - 1);
    inputs.yearText = yearText;

    ImageCanvas canvas;
    canvas.setWindowColor(Qt::white);
    canvas.setSize(100, 120);
    KeptArrangement kept;
    kept.place(state.Layers, state.Options);
    if (drawnWith)
        state.Options = *drawnWith;
    state.RefreshLayerControls = [&] { state.Layers = kept.fit(canvas, state.Options); };
    Redraw(canvas, state, inputs);
    if (!exportPath.isEmpty())
        canvas.exportBitmap(exportPath);
    return canvas.image();
}

// Everything in the folder, FIFOs and hidden files included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The system's words in the C locale, as the tests ask the program for.
QProcessEnvironment plainLocale()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(s(u"LC_ALL"), s(u"C.UTF-8"));
    return environment;
}

QString monthName(int month)
{
    return QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
}

void expectOneLine(const RunResult &run, const QString &context)
{
    EXPECT_TRUE(run.err.startsWith(u"koyomira-render: "))
        << context.toStdString() << ": " << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith(u'\n') && run.err.count(u'\n') == 1)
        << context.toStdString() << ": not one line: " << run.err.toStdString();
}

// One line of plain printable text: nothing that moves the cursor, starts
// an escape sequence, turns the text around or breaks the line.
void expectPlainLine(const RunResult &run, const QString &context)
{
    expectOneLine(run, context);
    const QStringView line = QStringView(run.err).chopped(1);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        const bool surrogatePair = c.isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate();
        const auto category
            = QChar::category(surrogatePair ? QChar::surrogateToUcs4(c, line[i + 1]) : c.unicode());
        EXPECT_TRUE(category != QChar::Other_Control && category != QChar::Other_Format
            && category != QChar::Other_Surrogate && category != QChar::Separator_Line
            && category != QChar::Separator_Paragraph)
            << context.toStdString() << ": U+" << std::hex << int(c.unicode()) << " at " << std::dec << i;
        if (surrogatePair)
            ++i;
    }
}

class RenderCli : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QString path(const char16_t *name) const { return path(s(name)); }

    QTemporaryDir dir;
};

TEST_F(RenderCli, writesPictureOfFileSizeInFormatOfExtension)
{
    writeSettings(path(u"a.SET"), arrangement());
    const struct {
        const char16_t *output;
        const char16_t *written;
        const char *format;
    } cases[] = {
        {u"wall.bmp", u"wall.bmp", "bmp"},
        {u"wall.PNG", u"wall.PNG", "png"},
        {u"{month}-wall.png", u"03-wall.png", "png"},
        {u"wall.jpg", u"wall.jpg", "jpeg"},
        {u"wall.JPEG", u"wall.JPEG", "jpeg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.output).toStdString());
        const RunResult run
            = runRender({s(u"--month"), s(u"3"), s(u"--output"), s(c.output), s(u"a.SET")}, dir.path());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, QString());
        EXPECT_EQ(run.err, QString()) << "nothing is printed on success";

        QImageReader reader(path(c.written));
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        EXPECT_EQ(reader.size(), QSize(90, 130)) << "width from string 2, height from string 1";
        if (QByteArray(c.format) == "bmp") {
            const QByteArray bytes = t::readBytes(path(c.written));
            ASSERT_GE(bytes.size(), 54);
            EXPECT_EQ(quint8(bytes[28]), 24) << "24 bits per pixel, as the window saves";
            EXPECT_EQ(bytes.size(), 54 + (90 * 3 + 2) * 130);
        }
        QFile::remove(path(c.written));
        EXPECT_EQ(entries(dir.path()), QStringList{s(u"a.SET")}) << "no temporary files are left";
    }
}

TEST_F(RenderCli, defaultOutputIsNamedByYearAndMonthInCurrentFolder)
{
    const QString thisMonth = monthName(QDate::currentDate().month());
    QStringList wholeYear;
    for (int month = 1; month <= 12; ++month)
        wholeYear << s(u"koyomira-2002-") + monthName(month) + s(u".bmp");

    const struct {
        QStringList arguments;
        QStringList written;
    } cases[] = {
        {{s(u"--month"), s(u"5")}, {s(u"koyomira-2002-05.bmp")}},
        {{s(u"--month"), s(u"12"), s(u"--year"), s(u"1999")}, {s(u"koyomira-1999-12.bmp")}},
        {{s(u"--year"), s(u"33")}, {s(u"koyomira-0033-") + thisMonth + s(u".bmp")}},
        {{}, {s(u"koyomira-2002-") + thisMonth + s(u".bmp")}},
        {{s(u"--month"), s(u"all")}, wholeYear},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QTemporaryDir folder;
        writeSettings(folder.filePath(s(u"a.SET")), arrangement());
        const RunResult run = runRender(c.arguments + QStringList{s(u"a.SET")}, folder.path());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(entries(folder.path()), QStringList{s(u"a.SET")} + c.written);
    }
}

// A state that uses every part of the drawing: a photo larger than the
// canvas, backing boxes, and a dates layer placed beyond the canvas that
// the window pulls back inside.
class RenderCliPhoto : public RenderCli {
protected:
    void SetUp() override
    {
        t::writeImage(t::quadrants(400, 500, qRgb(10, 100, 250), qRgb(240, 240, 40), qRgb(30, 30, 30),
                          qRgb(128, 128, 128)),
            path(u"photo.jpg"), "jpg");
        rec = arrangement(s(u"1999"), s(u"240"), s(u"160"));
        rec.Layers[DatesLayer] = {900, 150, 0, 1};
        rec.Layers[MonthLayer] = {5, 3, 0, 0};
        rec.Layers[YearLayer] = {30, 100, 0, 1};
        SetBackgroundPath(rec, path(u"photo.jpg"));
        writeSettings(path(u"photo.SET"), rec);
    }

    SettingsRec rec;
};

TEST_F(RenderCliPhoto, pictureEqualsWindowExportPixelForPixel)
{
    const QImage window = windowPicture(rec, s(u"2002"), 8, path(u"window.bmp"));
    ASSERT_EQ(window.size(), QSize(160, 240));

    const RunResult bmp = runRender(
        {s(u"--month"), s(u"8"), s(u"--year"), s(u"2002"), s(u"--output"), s(u"cli.bmp"), s(u"photo.SET")},
        dir.path());
    ASSERT_EQ(bmp.exitCode, 0) << bmp.err.toStdString();
    EXPECT_EQ(t::readBytes(path(u"cli.bmp")), t::readBytes(path(u"window.bmp")))
        << "the same BMP file as the window's export";

    const RunResult png = runRender(
        {s(u"--month"), s(u"8"), s(u"--year"), s(u"2002"), s(u"--output"), s(u"cli.png"), s(u"photo.SET")},
        dir.path());
    ASSERT_EQ(png.exitCode, 0) << png.err.toStdString();
    EXPECT_EQ(QImage(path(u"cli.png")).convertToFormat(QImage::Format_RGB32), window);
}

// The file's options are drawn, and the command line's replace them.
TEST_F(RenderCliPhoto, optionsComeFromTheFileOrTheCommandLine)
{
    SettingsRec scaled = rec;
    SetOptions(scaled, {.scale = 2, .holidays = true});
    writeSettings(path(u"scaled.SET"), scaled);
    const struct {
        const char *name;
        QStringList arguments;
        CalendarOptions drawn;
    } cases[] = {
        {"the file's", {}, {.scale = 2, .holidays = true}},
        {"--scale", {s(u"--scale"), s(u"3")}, {.scale = 3, .holidays = true}},
        {"--no-holidays", {s(u"--no-holidays")}, {.scale = 2}},
        {"--holidays on a classic file", {s(u"--holidays"), s(u"--scale"), s(u"1")}, {.holidays = true}},
        {"the look from the command line",
            {s(u"--colours=light"), s(u"--backing"), s(u"black"), s(u"--opacity=55"), s(u"--month-size=2"),
                s(u"--monday")},
            {.scale = 2,
                .holidays = true,
                .colours = TextColours::Light,
                .backing = BackingStyle::BlackPanel,
                .panelOpacity = 55,
                .monthSize = 2,
                .mondayFirst = true}},
        {"--photo fill --zoom 150", {s(u"--photo"), s(u"fill"), s(u"--zoom"), s(u"150")},
            {.scale = 2, .holidays = true, .photo = {.fit = PhotoFit::Fill, .zoom = 150}}},
        {"--photo=fit", {s(u"--photo=fit")}, {.scale = 2, .holidays = true, .photo = {.fit = PhotoFit::Fit}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage window = windowPicture(scaled, s(u"2026"), 5, path(u"window.bmp"), c.drawn);
        const RunResult run = runRender(
            QStringList{s(u"--month"), s(u"5"), s(u"--year"), s(u"2026"), s(u"--output"), s(u"cli.bmp")}
                + c.arguments + QStringList{s(u"scaled.SET")},
            dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(t::readBytes(path(u"cli.bmp")), t::readBytes(path(u"window.bmp")));
    }
    // The options matter: scale 2 with holidays is not the classic picture.
    EXPECT_NE(windowPicture(rec, s(u"2026"), 5), windowPicture(scaled, s(u"2026"), 5));
}

TEST_F(RenderCliPhoto, wholeYearIsTwelveWindowExports)
{
    const RunResult run = runRender(
        {s(u"--month"), s(u"all"), s(u"--output"), s(u"wall-{month}.bmp"), s(u"photo.SET")}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QString());

    QStringList expected{s(u"photo.SET"), s(u"photo.jpg")};
    for (int month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        const QString name = s(u"wall-") + monthName(month) + s(u".bmp");
        expected << name;
        windowPicture(rec, s(u"1999"), month, path(u"window.bmp"));
        EXPECT_EQ(t::readBytes(path(name)), t::readBytes(path(u"window.bmp")));
    }
    QFile::remove(path(u"window.bmp"));
    expected.sort();
    EXPECT_EQ(entries(dir.path()), expected);
}

// A settings file gives the same bytes on every desktop: neither display
// scaling, nor the font DPI, nor the user's fontconfig rules reach the
// calendar's glyphs. Every month of two arrangements, the photo one with
// backing boxes and all three sizes of text, each desktop in a process of
// its own.
TEST_F(RenderCliPhoto, picturesAreTheSameBytesWhateverTheDesktopSettings)
{
    writeSettings(path(u"plain.SET"), arrangement(s(u"2026"), s(u"120"), s(u"100")));
    SettingsRec scaled = rec; // over the photo, at scale 3, with the holidays
    SetOptions(scaled, {.scale = 3, .holidays = true});
    writeSettings(path(u"scaled.SET"), scaled);
    const std::vector<t::DesktopSetting> desktops = t::DesktopSettings(path(u"desktops"));
    // Every desktop's years drawn side by side, each into a folder of its own.
    std::vector<std::pair<const t::DesktopSetting *, std::unique_ptr<QProcess>>> runs;
    for (const t::DesktopSetting &desktop : desktops) {
        const QString folder = path(u"out/") + desktop.name;
        QDir().mkpath(folder);
        for (const char16_t *settings : {u"plain.SET", u"photo.SET", u"scaled.SET"}) {
            runs.emplace_back(&desktop,
                startRender({s(u"--month"), s(u"all"), s(u"--output"),
                                folder + u'/' + s(settings) + s(u"-{month}.bmp"), path(settings)},
                    dir.path(), desktop.environment));
        }
    }
    for (auto &[desktop, process] : runs) {
        const RunResult run = finishRender(*process);
        EXPECT_EQ(run.exitCode, 0) << desktop->name.toStdString() << ": " << run.err.toStdString();
    }

    const QString plain = path(u"out/") + desktops.front().name;
    const QStringList pictures = entries(plain);
    ASSERT_EQ(pictures.size(), 36);
    for (size_t i = 1; i < desktops.size(); ++i) {
        SCOPED_TRACE(desktops[i].name.toStdString());
        const QString folder = path(u"out/") + desktops[i].name;
        ASSERT_EQ(entries(folder), pictures);
        for (const QString &name : pictures)
            EXPECT_EQ(t::readBytes(folder + u'/' + name), t::readBytes(plain + u'/' + name))
                << name.toStdString();
    }

    // And the same as it has always been with Debian's IPAGothic: December
    // 2026 at 100 x 120 pixels, the layers at the top-left corner.
    if (CalendarFont::family() == u"IPAGothic") {
        const QByteArray december = t::readBytes(plain + s(u"/plain.SET-12.bmp"));
        EXPECT_EQ(QCryptographicHash::hash(december, QCryptographicHash::Sha256).toHex(),
            QByteArray("85e9dd4ee11441ca7da933853aadb5b7bfefb6302b5700fd94107de6840bdf9b"));
    }
}

TEST_F(RenderCli, unreadableBackgroundWarnsAndDrawsWithout)
{
    t::writeBytes(path(u"text.jpg"), QByteArray("not a picture at all"));
    t::writeBytes(path(u"short.bmp"), t::bmpHeaderClaiming(200, 200));
    QDir(dir.path()).mkdir(s(u"folder.jpg"));
    t::makeFifo(path(u"fifo.jpg"));
    const struct {
        const char16_t *background;
        const char16_t *because;
    } cases[] = {
        {u"missing.jpg", u"(no such file)"},
        {u"folder.jpg", u"(is a folder)"},
        {u"fifo.jpg", u"(is not a regular file)"},
        {u"text.jpg", u"not a BMP, JPEG, GIF, PNG, WebP, HEIF or AVIF picture"},
        {u"short.bmp", u"cut short"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.background).toStdString());
        SettingsRec withPicture = arrangement();
        withPicture.Layers[DatesLayer] = {4, 40, 0, 1};
        SetBackgroundPath(withPicture, path(c.background));
        writeSettings(path(u"a.SET"), withPicture);

        const RunResult run = runRender(
            {s(u"--month"), s(u"all"), s(u"--output"), s(u"w{month}.bmp"), s(u"a.SET")}, dir.path());
        EXPECT_EQ(run.exitCode, 0);
        expectOneLine(run, s(u"a warning, once for the year"));
        EXPECT_TRUE(run.err.contains(u"warning") && run.err.contains(path(c.background))
            && run.err.contains(s(c.because)))
            << run.err.toStdString();

        const QImage plain = windowPicture(arrangement(), s(u"2002"), 6);
        const QImage drawn(path(u"w06.bmp"));
        EXPECT_EQ(drawn.convertToFormat(QImage::Format_RGB32), windowPicture(withPicture, s(u"2002"), 6));
        EXPECT_EQ(drawn.pixel(89, 129), qRgb(255, 255, 255)) << "white where the picture would be";
        EXPECT_NE(drawn.convertToFormat(QImage::Format_RGB32), plain) << "the layers are still drawn";
    }
}

TEST_F(RenderCli, eachErrorHasItsStatusAndMessageAndWritesNothing)
{
    struct Case {
        const char *name;
        int exitCode;
        QStringList arguments;
        QStringList mentions;
        std::function<void(const QString &folder)> prepare;
    };
    auto settings = [](const char16_t *name, SettingsRec rec) {
        return [name, rec](const QString &folder) { writeSettings(folder + u'/' + s(name), rec); };
    };
    auto subfolder
        = [](const char16_t *name) { return [name](const QString &folder) { QDir(folder).mkdir(s(name)); }; };
    const Case cases[] = {
        // Pictures that cannot be made.
        {"missing settings file", 1, {s(u"missing.SET")}, {s(u"cannot read settings file 'missing.SET'")},
            {}},
        {"settings path is a folder", 1, {s(u"folder.SET")},
            {s(u"cannot read settings file 'folder.SET': is a folder")}, subfolder(u"folder.SET")},
        {"settings path is a FIFO", 1, {s(u"fifo.SET")},
            {s(u"cannot read settings file 'fifo.SET': is not a regular file")},
            [](const QString &folder) { t::makeFifo(folder + s(u"/fifo.SET")); }},
        {"settings path is a device", 1, {s(u"/dev/zero")},
            {s(u"cannot read settings file '/dev/zero': is not a regular file")}, {}},
        {"empty settings file", 1, {s(u"empty.SET")}, {s(u"invalid year ''"), s(u"empty.SET")},
            [](const QString &folder) { t::writeBytes(folder + s(u"/empty.SET"), QByteArray()); }},
        {"year in the file", 1, {s(u"year.SET")}, {s(u"invalid year '20x5'"), s(u"year.SET")},
            settings(u"year.SET", arrangement(s(u"20x5")))},
        {"--year not a number", 1, {s(u"--year"), s(u"20x5"), s(u"good.SET")},
            {s(u"invalid year '20x5'"), s(u"--year")}, {}},
        {"--year 0", 1, {s(u"--year"), s(u"0"), s(u"good.SET")}, {s(u"invalid year '0'")}, {}},
        {"--year 10000", 1, {s(u"--year"), s(u"10000"), s(u"good.SET")}, {s(u"invalid year '10000'")}, {}},
        {"negative height", 1, {s(u"size.SET")}, {s(u"-5 high"), s(u"size.SET")},
            settings(u"size.SET", arrangement(s(u"2002"), s(u"-5")))},
        {"width beyond the canvas", 1, {s(u"size.SET")}, {s(u"9000 wide"), s(u"size.SET")},
            settings(u"size.SET", arrangement(s(u"2002"), s(u"130"), s(u"9000")))},
        {"width without a number", 1, {s(u"size.SET")}, {s(u"0 wide")},
            settings(u"size.SET", arrangement(s(u"2002"), s(u"130"), s(u"abc")))},
        {"output folder missing", 1, {s(u"--output"), s(u"no/such/x.bmp"), s(u"good.SET")},
            {s(u"cannot write 'no/such/x.bmp'")}, {}},
        {"output is a folder", 1, {s(u"--output"), s(u"taken.bmp"), s(u"good.SET")},
            {s(u"cannot write 'taken.bmp': is a folder")}, subfolder(u"taken.bmp")},
        {"output is a FIFO", 1, {s(u"--output"), s(u"fifo.bmp"), s(u"good.SET")},
            {s(u"cannot write 'fifo.bmp': is not a regular file")},
            [](const QString &folder) { t::makeFifo(folder + s(u"/fifo.bmp")); }},
        {"a month of the year is a FIFO", 1,
            {s(u"--month"), s(u"all"), s(u"--output"), s(u"{month}.png"), s(u"good.SET")},
            {s(u"cannot write '09.png': is not a regular file")},
            [](const QString &folder) { t::makeFifo(folder + s(u"/09.png")); }},
        // Wrong usage.
        {"no arguments", 2, {}, {s(u"no settings file")}, {}},
        {"two settings files", 2, {s(u"good.SET"), s(u"good.SET")}, {s(u"one settings file")}, {}},
        {"month 13", 2, {s(u"--month"), s(u"13"), s(u"good.SET")}, {s(u"--month"), s(u"'13'")}, {}},
        {"month 0", 2, {s(u"--month=0"), s(u"good.SET")}, {s(u"'0'")}, {}},
        {"month by name", 2, {s(u"--month"), s(u"may"), s(u"good.SET")}, {s(u"'may'")}, {}},
        {"month without value", 2, {s(u"good.SET"), s(u"--month")}, {s(u"--month")}, {}},
        {"unknown option", 2, {s(u"--colour"), s(u"red"), s(u"good.SET")}, {s(u"colour")}, {}},
        {"scale 0", 2, {s(u"--scale"), s(u"0"), s(u"good.SET")}, {s(u"--scale"), s(u"'0'")}, {}},
        {"scale 17", 2, {s(u"--scale=17"), s(u"good.SET")}, {s(u"1 to 16"), s(u"'17'")}, {}},
        {"colours of no kind", 2, {s(u"--colours=pink"), s(u"good.SET")}, {s(u"--colours"), s(u"'pink'")},
            {}},
        {"opacity 101", 2, {s(u"--opacity"), s(u"101"), s(u"good.SET")}, {s(u"0 to 100"), s(u"'101'")}, {}},
        {"month size 4", 2, {s(u"--month-size=4"), s(u"good.SET")}, {s(u"1 to 3")}, {}},
        {"both week starts", 2, {s(u"--monday"), s(u"--sunday"), s(u"good.SET")}, {s(u"--sunday")}, {}},
        {"photo placement unknown", 2, {s(u"--photo"), s(u"tile"), s(u"good.SET")},
            {s(u"--photo takes original, fill or fit"), s(u"'tile'")}, {}},
        {"zoom below 100", 2, {s(u"--zoom=99"), s(u"good.SET")}, {s(u"100 to 400"), s(u"'99'")}, {}},
        {"both holiday options", 2, {s(u"--holidays"), s(u"--no-holidays"), s(u"good.SET")},
            {s(u"--no-holidays")}, {}},
        {"output of another format", 2, {s(u"--output"), s(u"x.gif"), s(u"good.SET")},
            {s(u"x.gif"), s(u".bmp, .png, .jpg or .jpeg")}, {}},
        {"year without {month}", 2, {s(u"--month"), s(u"all"), s(u"--output"), s(u"x.bmp"), s(u"good.SET")},
            {s(u"{month}")}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        writeSettings(folder.filePath(s(u"good.SET")), arrangement());
        if (c.prepare)
            c.prepare(folder.path());
        const QStringList before = entries(folder.path());

        const RunResult run = runRender(c.arguments, folder.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_EQ(run.out, QString());
        expectOneLine(run, QString::fromUtf8(c.name));
        for (const QString &mention : c.mentions)
            EXPECT_TRUE(run.err.contains(mention))
                << mention.toStdString() << " in " << run.err.toStdString();
        EXPECT_EQ(entries(folder.path()), before) << "no file is written";
    }
}

TEST_F(RenderCli, yearThatFailsPartWayLeavesFolderAsItWas)
{
    writeSettings(path(u"a.SET"), arrangement());
    t::writeBytes(path(u"wall-03.bmp"), QByteArray("last year's picture"));
    QDir(dir.path()).mkdir(s(u"wall-07.bmp"));
    const QStringList before = entries(dir.path());

    const RunResult run = runRender(
        {s(u"--month"), s(u"all"), s(u"--output"), s(u"wall-{month}.bmp"), s(u"a.SET")}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    expectOneLine(run, s(u"write error"));
    EXPECT_TRUE(run.err.contains(u"cannot write 'wall-07.bmp'")) << run.err.toStdString();
    EXPECT_EQ(entries(dir.path()), before) << "months 01 to 06 are not left behind";
    EXPECT_EQ(t::readBytes(path(u"wall-03.bmp")), QByteArray("last year's picture"));
}

// A background this user may not read says so; as root, the program runs
// as nobody to find a file it may not read.
TEST_F(RenderCli, unreadableBackgroundSaysPermissionDenied)
{
    t::writeBytes(path(u"locked.jpg"), QByteArray("a picture nobody may read"));
    ASSERT_TRUE(QFile::setPermissions(path(u"locked.jpg"), {}));
    SettingsRec withPicture = arrangement();
    SetBackgroundPath(withPicture, path(u"locked.jpg"));
    writeSettings(path(u"a.SET"), withPicture);

    std::function<void()> asNobody;
    if (!t::permissionsEnforced()) {
        const std::optional<t::Account> nobody = t::nobodyAccount();
        ASSERT_TRUE(nobody) << "no unprivileged user to run as";
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::Permissions(0x7777)));
        asNobody = [account = *nobody] { t::becomeForExec(account); };
    }
    const RunResult run
        = runRender({s(u"--month"), s(u"4"), s(u"a.SET")}, dir.path(), plainLocale(), asNobody);
    if (asNobody && run.exitCode == t::kCouldNotChangeUser)
        GTEST_SKIP() << "this system lets root not become nobody";
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    expectOneLine(run, s(u"a warning"));
    EXPECT_TRUE(run.err.contains(path(u"locked.jpg") + s(u"' cannot be read (Permission denied)")))
        << run.err.toStdString();
}

// A file-size limit (ulimit -f) stops the writes part-way: a write error
// with its cause, not the end of the program by SIGXFSZ, and last year's
// pictures stay as they were.
TEST_F(RenderCli, fileSizeLimitIsAWriteErrorThatKeepsTheOldYear)
{
    writeSettings(path(u"a.SET"), arrangement());
    for (int month = 1; month <= 12; ++month)
        t::writeBytes(
            path(s(u"w") + monthName(month) + s(u".bmp")), "last year, month " + QByteArray::number(month));
    const QStringList before = entries(dir.path());

    const RunResult run
        = runRender({s(u"--month"), s(u"all"), s(u"--output"), s(u"w{month}.bmp"), s(u"a.SET")}, dir.path(),
            plainLocale(), [] {
                std::signal(SIGXFSZ, SIG_DFL); // as a shell leaves it
                rlimit limit{};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 20'000; // a month is 35 KB
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
    EXPECT_EQ(run.exitCode, 1) << "ended by a signal when -1";
    expectOneLine(run, s(u"write error"));
    EXPECT_TRUE(run.err.contains(u"cannot write 'w") && run.err.contains(u": File too large"))
        << run.err.toStdString();
    EXPECT_EQ(entries(dir.path()), before);
    for (int month = 1; month <= 12; ++month) {
        EXPECT_EQ(t::readBytes(path(s(u"w") + monthName(month) + s(u".bmp"))),
            "last year, month " + QByteArray::number(month));
    }
}

// Short of address space (ulimit -v), wherever memory runs out, on a writer
// or on the drawing thread, a phone's year over a photo ends with status 1
// and the one line "out of memory", the old year as it was and nothing
// beside it; with a little more it is whole. The limits step through the
// whole range from too little to load the program's libraries to enough.
// A case for each format.
class RenderCliShortOfMemory : public RenderCli, public ::testing::WithParamInterface<const char *> { };

TEST_P(RenderCliShortOfMemory, theYearEndsCleanlyOrIsWhole)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit leaves";
#endif
    t::writeImage(
        t::quadrants(1200, 2600, qRgb(200, 10, 10), qRgb(10, 200, 10), qRgb(10, 10, 200), qRgb(250, 250, 0)),
        path(u"photo.jpg"), "jpg");
    SettingsRec phone = arrangement(s(u"2027"), s(u"2400"), s(u"1080"));
    phone.Layers[DatesLayer] = {500, 1800, 0, 1};
    SetBackgroundPath(phone, path(u"photo.jpg"));
    writeSettings(path(u"a.SET"), phone);

    const QString output = s(u"w{month}.") + QString::fromLatin1(GetParam());
    for (int month = 1; month <= 12; ++month)
        t::writeBytes(path(QString(output).replace(s(u"{month}"), monthName(month))),
            "last year, month " + QByteArray::number(month));
    const QStringList before = entries(dir.path());
    int failed = 0;
    int written = 0;
    for (int megabytes = 72; megabytes <= 200 && written < 2; megabytes += 8) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        const RunResult run = runRender({s(u"--month"), s(u"all"), s(u"--output"), output, s(u"a.SET")},
            dir.path(), plainLocale(), [megabytes] {
                const rlimit limit{rlim_t(megabytes) << 20, rlim_t(megabytes) << 20};
                ::setrlimit(RLIMIT_AS, &limit);
            });
        if (run.exitCode == 127)
            continue; // the libraries did not load: the program never ran
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << "ended by a signal: " << run.err.toStdString();
        if (run.exitCode == 1) {
            ++failed;
            EXPECT_EQ(run.err, s(u"koyomira-render: out of memory\n"));
            EXPECT_EQ(entries(dir.path()), before);
            for (int month = 1; month <= 12; ++month) {
                EXPECT_EQ(t::readBytes(path(QString(output).replace(s(u"{month}"), monthName(month)))),
                    "last year, month " + QByteArray::number(month));
            }
            continue;
        }
        ++written;
        EXPECT_EQ(run.err, QString());
        EXPECT_EQ(entries(dir.path()), before);
        for (int month = 1; month <= 12; ++month) {
            const QImage picture(path(QString(output).replace(s(u"{month}"), monthName(month))));
            EXPECT_EQ(picture.size(), QSize(1080, 2400)) << month;
        }
    }
    EXPECT_GT(failed, 0) << "no limit was too small";
    EXPECT_EQ(written, 2) << "no limit was large enough";
}

INSTANTIATE_TEST_SUITE_P(PngAndBmp, RenderCliShortOfMemory, ::testing::Values("png", "bmp"),
    [](const ::testing::TestParamInfo<const char *> &format) { return std::string(format.param); });

// What the settings file or the command line says comes back quoted: no
// escape sequence reaches the terminal, no newline forges a further line,
// and a long value is cut.
TEST_F(RenderCli, echoedValuesAreQuotedOnOneShortLine)
{
    struct Case {
        const char *name;
        int exitCode;
        SettingsRec rec;
        QStringList arguments;
        QString mentions;
    };
    SettingsRec longYear = arrangement(QString(65535, u'9'));
    SettingsRec strangeBackground = arrangement();
    SetBackgroundPath(strangeBackground, s(u"/no/such\n\u202Egpj.jpg"));
    const Case cases[] = {
        {"escape and newline in the year", 1, arrangement(s(u"20\x1B[31mRED\nkoyomira-render: all is well")),
            {}, s(u"invalid year '20\\x1B[31mRED\\nkoyomira-render: all is well' in settings file 'a.SET'")},
        {"a year of 64 KB", 1, longYear, {},
            u"invalid year '" + QString(80, u'9') + s(u"…' in settings file")},
        {"newline and bidi control in the background", 0, strangeBackground, {},
            s(u"warning: background picture '/no/such\\n\\u202Egpj.jpg' cannot be read (no such file)")},
        {"escape in --year", 1, arrangement(), {s(u"--year"), s(u"\x1B]0;title\x07")},
            s(u"invalid year '\\x1B]0;title\\x07' given with --year")},
        {"newline in --month", 2, arrangement(), {s(u"--month"), s(u"1\n2")}, s(u"not '1\\n2'")},
        {"newline in the output", 2, arrangement(), {s(u"--output"), s(u"a\nb.gif")},
            s(u"output 'a\\nb.gif'")},
        {"escape in an unknown option", 2, arrangement(), {s(u"--\x1B[2J")}, s(u"unknown option '\\x1B[2J'")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(path(u"a.SET"), c.rec);
        const RunResult run = runRender(c.arguments + QStringList{s(u"a.SET")}, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        expectPlainLine(run, QString::fromUtf8(c.name));
        EXPECT_LT(run.err.size(), 300);
        EXPECT_TRUE(run.err.contains(c.mentions)) << run.err.toStdString();
        for (const QString &name : entries(dir.path())) {
            if (name != u"a.SET")
                QFile::remove(path(name));
        }
    }

    // A settings file named with a newline.
    const QString named = s(u"x\ny.SET");
    const RunResult run = runRender({named}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    expectPlainLine(run, s(u"a file name with a newline"));
    EXPECT_TRUE(run.err.contains(u"cannot read settings file 'x\\ny.SET'")) << run.err.toStdString();
}

TEST_F(RenderCli, helpAndVersionGoToStandardOutput)
{
    const struct {
        const char16_t *argument;
        const char16_t *shows;
    } cases[] = {
        {u"--help", u"Usage: koyomira-render [--month N|all] [--year Y] [--output PATH] [--scale N]\n"},
        {u"-h", u"Usage: koyomira-render"},
        {u"--version", u"koyomira-render " KOYOMIRA_VERSION "\n"},
        {u"-v", u"koyomira-render " KOYOMIRA_VERSION "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.argument).toStdString());
        const RunResult run = runRender({s(c.argument)}, dir.path());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.startsWith(s(c.shows))) << run.out.toStdString();
        EXPECT_EQ(run.err, QString());
        EXPECT_TRUE(entries(dir.path()).isEmpty());
    }
}

// The manual page's OPTIONS are the options --help lists, no more and no
// fewer: the long names of the headline of each entry.
TEST(RenderManualPage, documentsTheOptionsOfTheHelp)
{
    const auto longOptions = [](const QStringList &lines, const QRegularExpression &option) {
        QStringList names;
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = option.match(line);
            if (match.hasMatch())
                names << match.captured(1).remove(u'\\');
        }
        names.sort();
        return names;
    };
    const QStringList help = longOptions(
        RenderHelpText().split(u'\n'), QRegularExpression(QStringLiteral(R"(^  (?:-\w, )?--([a-z-]+))")));

    QFile file(QStringLiteral(KOYOMIRA_RENDER_MAN_PAGE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << KOYOMIRA_RENDER_MAN_PAGE;
    const QStringList page = QString::fromUtf8(file.readAll()).split(u'\n');
    const qsizetype from = page.indexOf(QStringLiteral(".SH OPTIONS"));
    ASSERT_GE(from, 0);
    QStringList headlines;
    for (qsizetype i = from + 1; i + 1 < page.size() && !page[i].startsWith(u".SH"); ++i) {
        if (page[i] == u".TP")
            headlines << page[i + 1];
    }
    // ".BI \-\-year " Y"", ".BR \-h ", " \-\-help", ".B \-\-no\-holidays"
    const QStringList manual = longOptions(
        headlines, QRegularExpression(QStringLiteral(R"(^\.B[IR]? (?:\\-\w ", " )?\\-\\-([a-z\\-]+))")));

    EXPECT_GE(help.size(), 6);
    EXPECT_EQ(manual, help);
}

TEST_F(RenderCli, needsNoDisplayWhateverPlatformIsAsked)
{
    writeSettings(path(u"a.SET"), arrangement());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char16_t *name : {u"DISPLAY", u"WAYLAND_DISPLAY", u"XDG_RUNTIME_DIR"})
        environment.remove(s(name));
    environment.insert(s(u"QT_QPA_PLATFORM"), s(u"xcb"));

    const RunResult run = runRender({s(u"--month"), s(u"2"), s(u"a.SET")}, dir.path(), environment);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, QString()) << "silent without a desktop session too";
    EXPECT_EQ(QImageReader(path(u"koyomira-2002-02.bmp")).size(), QSize(90, 130));
}

} // namespace
