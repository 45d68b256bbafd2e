#include "render/render_options.h"

#include "canvas/layer_table.h"
#include "canvas/numeric_text.h"
#include "render/message_text.h"
#include "resources/app_info.h"
#include "settings/look_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace koyomira {

namespace {

CommandLine usageError(const QString &message)
{
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.error = message + u"; see --help";
    return line;
}

// Qt's parser says "Unknown option 'x'." and the like.
QString fromParser(QString text)
{
    text = text.trimmed();
    text.replace(u'\n', QStringLiteral("; "));
    if (text.endsWith(u'.'))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace

CommandLine ParseRenderCommandLine(const QStringList &arguments, int currentMonth)
{
    const QCommandLineOption monthOption(QStringLiteral("month"), QString(), QStringLiteral("N|all"));
    const QCommandLineOption yearOption(QStringLiteral("year"), QString(), QStringLiteral("Y"));
    const QCommandLineOption outputOption(QStringLiteral("output"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption scaleOption(QStringLiteral("scale"), QString(), QStringLiteral("N"));
    const QCommandLineOption holidaysOption(QStringLiteral("holidays"));
    const QCommandLineOption noHolidaysOption(QStringLiteral("no-holidays"));
    const QCommandLineOption coloursOption(QStringLiteral("colours"), QString(), QStringLiteral("C"));
    const QCommandLineOption backingOption(QStringLiteral("backing"), QString(), QStringLiteral("B"));
    const QCommandLineOption opacityOption(QStringLiteral("opacity"), QString(), QStringLiteral("P"));
    const QCommandLineOption monthSizeOption(QStringLiteral("month-size"), QString(), QStringLiteral("N"));
    const QCommandLineOption mondayOption(QStringLiteral("monday"));
    const QCommandLineOption sundayOption(QStringLiteral("sunday"));
    const QCommandLineOption photoOption(
        QStringLiteral("photo"), QString(), QStringLiteral("original|fill|fit"));
    const QCommandLineOption zoomOption(QStringLiteral("zoom"), QString(), QStringLiteral("N"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")});

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({monthOption, yearOption, outputOption, scaleOption, holidaysOption, noHolidaysOption,
        coloursOption, backingOption, opacityOption, monthSizeOption, mondayOption, sundayOption, photoOption,
        zoomOption, helpOption, versionOption});
    if (!parser.parse(arguments)) {
        // Qt's text would show an unknown option as it was typed.
        const QStringList unknown = parser.unknownOptionNames();
        return usageError(unknown.isEmpty()
                ? fromParser(parser.errorText())
                : QStringLiteral("unknown option %1").arg(Quoted(unknown.front())));
    }

    CommandLine line;
    if (parser.isSet(helpOption)) {
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (parser.isSet(versionOption)) {
        line.action = CommandLine::Action::Version;
        return line;
    }

    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return usageError(QStringLiteral("no settings file given"));
    if (files.size() > 1)
        return usageError(QStringLiteral("one settings file at a time, not %1").arg(files.size()));

    RenderOptions &options = line.options;
    options.settingsPath = files.front();
    options.month = currentMonth;
    if (parser.isSet(monthOption)) {
        const QString value = parser.value(monthOption);
        if (value.trimmed().compare(u"all", Qt::CaseInsensitive) == 0) {
            options.allMonths = true;
        } else if (const auto month = PlainDecimal(value, 1, 12)) {
            options.month = *month;
        } else {
            return usageError(QStringLiteral("--month takes 1 to 12 or all, not %1").arg(Quoted(value)));
        }
    }
    if (parser.isSet(yearOption))
        options.yearText = parser.value(yearOption);
    if (parser.isSet(scaleOption)) {
        const QString value = parser.value(scaleOption);
        options.scale = Scale::fromText(value);
        if (!options.scale) {
            return usageError(QStringLiteral("--scale takes %1 to %2, not %3")
                                  .arg(Scale::kMin)
                                  .arg(Scale::kMax)
                                  .arg(Quoted(value)));
        }
    }
    if (parser.isSet(holidaysOption) && parser.isSet(noHolidaysOption))
        return usageError(QStringLiteral("--holidays and --no-holidays exclude each other"));
    if (parser.isSet(holidaysOption))
        options.holidays = true;
    else if (parser.isSet(noHolidaysOption))
        options.holidays = false;
    // The look, as the settings file's entries would give it.
    const struct {
        const QCommandLineOption &option;
        QLatin1StringView key;
        QLatin1StringView takes;
    } lookOptions[] = {
        {coloursOption, QLatin1StringView("colours"), QLatin1StringView("classic, light, auto or own")},
        {backingOption, QLatin1StringView("backing"), QLatin1StringView("box, white or black")},
        {opacityOption, QLatin1StringView("opacity"), QLatin1StringView("0 to 100")},
        {monthSizeOption, QLatin1StringView("monthsize"), QLatin1StringView("1 to 3")},
    };
    for (const auto &look : lookOptions) {
        if (!parser.isSet(look.option))
            continue;
        const QString value = parser.value(look.option);
        CalendarOptions checked;
        if (!ReadLookOption(QString(look.key), value, checked)) {
            return usageError(QStringLiteral("--%1 takes %2, not %3")
                                  .arg(look.option.names().front(), look.takes, Quoted(value)));
        }
        options.look.emplace_back(QString(look.key), value);
    }
    if (parser.isSet(mondayOption) && parser.isSet(sundayOption))
        return usageError(QStringLiteral("--monday and --sunday exclude each other"));
    if (parser.isSet(mondayOption) || parser.isSet(sundayOption))
        options.look.emplace_back(QStringLiteral("monday"), parser.isSet(mondayOption) ? u"1"_qs : u"0"_qs);
    if (parser.isSet(photoOption)) {
        const QString value = parser.value(photoOption).trimmed();
        if (value == u"original")
            options.photo = PhotoFit::Original;
        else if (value == u"fill")
            options.photo = PhotoFit::Fill;
        else if (value == u"fit")
            options.photo = PhotoFit::Fit;
        else
            return usageError(
                QStringLiteral("--photo takes original, fill or fit, not %1").arg(Quoted(value)));
    }
    if (parser.isSet(zoomOption)) {
        const QString value = parser.value(zoomOption);
        options.zoom = PlainDecimal(value, kMinPhotoZoom, kMaxPhotoZoom);
        if (!options.zoom) {
            return usageError(QStringLiteral("--zoom takes %1 to %2 (percent), not %3")
                                  .arg(kMinPhotoZoom)
                                  .arg(kMaxPhotoZoom)
                                  .arg(Quoted(value)));
        }
    }
    if (parser.isSet(outputOption)) {
        options.outputPath = parser.value(outputOption);
        if (!PictureFormatOf(options.outputPath)) {
            return usageError(QStringLiteral("the output %1 must end in .bmp, .png, .jpg or .jpeg")
                                  .arg(Quoted(options.outputPath)));
        }
        if (options.allMonths && !options.outputPath.contains(kMonthPlaceholder)) {
            return usageError(QStringLiteral("with --month all the output %1 must contain %2")
                                  .arg(Quoted(options.outputPath), kMonthPlaceholder));
        }
    }
    line.action = CommandLine::Action::Render;
    return line;
}

QString RenderHelpText()
{
    // The usage's second line under the first one's options.
    const QString indent(QStringView(u"Usage: ").size() + kRenderProgram.size() + 1, u' ');
    return QStringLiteral("Usage: %1 [--month N|all] [--year Y] [--output PATH] [--scale N]\n"
                          "%2[--holidays|--no-holidays] [--colours C] [--backing B]\n"
                          "%2[--opacity P] [--month-size N] [--monday|--sunday]\n"
                          "%2[--photo original|fill|fit] [--zoom N] SETTINGS.SET\n"
                          "\n"
                          "Draws the calendar wallpaper arranged in a settings file (.SET) saved by\n"
                          "%3, for one month or a whole year, without opening a window.\n"
                          "\n"
                          "Options:\n"
                          "  --month N|all   the month to draw, 1 to 12 (default: this month),\n"
                          "                  or all twelve\n"
                          "  --year Y        draw the year Y instead of the settings file's year\n"
                          "  --output PATH   the picture to write: .bmp (24-bit), .png or .jpg;\n"
                          "                  {month} in it becomes 01 to 12, and with --month all\n"
                          "                  it must be there (default: koyomira-YYYY-MM.bmp in\n"
                          "                  the current folder)\n"
                          "  --scale N       draw the calendar N times its classic size, 1 to 16,\n"
                          "                  instead of the settings file's scale\n"
                          "  --holidays      mark Japan's national holidays in red\n"
                          "  --no-holidays   do not, whatever the settings file says\n"
                          "  --colours C     the text's colours: classic, light (light text on a\n"
                          "                  dark shadow), auto (classic or light for each element,\n"
                          "                  whichever stands out more from the picture under it)\n"
                          "                  or own (the settings file's own colours)\n"
                          "  --backing B     what a backed element lies on: box (the classic light\n"
                          "                  box), white or black (a panel under its whole text)\n"
                          "  --opacity P     the panel's opacity, 0 to 100 percent\n"
                          "  --month-size N  the month label at N times the grid's scale, 1 to 3\n"
                          "  --monday        weeks from Monday to Sunday\n"
                          "  --sunday        weeks from Sunday, whatever the settings file says\n"
                          "  --photo original|fill|fit\n"
                          "                  place the background photo at its own size at the\n"
                          "                  top-left, resized to fill the picture, or whole\n"
                          "                  within it, instead of as the settings file says\n"
                          "  --zoom N        zoom the filled or fitted photo to N percent, 100 to\n"
                          "                  400, instead of the settings file's zoom\n"
                          "  -h, --help      show this help and exit\n"
                          "  -v, --version   show the version and exit\n"
                          "\n"
                          "A background picture that cannot be read is left out with a warning.\n"
                          "Exit status: 0 when every picture was written, 1 when a picture could\n"
                          "not be made (nothing half-written is left), 2 for wrong usage.\n")
        .arg(kRenderProgram, indent, kWindowProgram);
}

} // namespace koyomira
