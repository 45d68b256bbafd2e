#pragma once

#include "canvas/photo_placement.h"
#include "canvas/scale.h"
#include "pictures/write/picture_format.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace koyomira {

// Stands in an output path for the month, 01 to 12.
inline constexpr QLatin1StringView kMonthPlaceholder{"{month}"};

// What koyomira-render is asked to draw.
struct RenderOptions {
    QString settingsPath;
    bool allMonths = false;
    int month = 1; // 1..12, when not allMonths
    std::optional<QString> yearText; // replaces the file's year
    std::optional<Scale> scale; // replaces the file's scale
    std::optional<bool> holidays; // replaces the file's holidays option
    // The look's options that replace the file's, as key and value of the
    // settings file's entries (look_options.h), checked when read.
    std::vector<std::pair<QString, QString>> look;
    std::optional<PhotoFit> photo; // replaces the file's placement of the photo
    std::optional<int> zoom; // replaces the file's zoom of the photo, percent
    QString outputPath; // empty: koyomira-YYYY-MM.bmp in the current folder
};

struct CommandLine {
    enum class Action { Render, Help, Version, UsageError };
    Action action = Action::UsageError;
    RenderOptions options;
    QString error; // one line, for UsageError
};

// Reads the arguments (the program's name first, as in argv). Without
// --month the month is currentMonth.
CommandLine ParseRenderCommandLine(const QStringList &arguments, int currentMonth);

QString RenderHelpText();

} // namespace koyomira
