#pragma once

// Desktop settings that must not change a saved picture: display scaling,
// the font DPI and the user's fontconfig preferences, each as the
// environment of a child process. The first entry is the plain desktop; a
// picture drawn under any other must be the same bytes.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <vector>

namespace koyomira::test {

struct DesktopSetting {
    QString name;
    QProcessEnvironment environment;
};

namespace detail {

inline QByteArray fontconfigFile(const QByteArray &body)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n" + body
        + "\n</fontconfig>\n";
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace detail

// The files the settings need (a user's fonts.conf, a FONTCONFIG_FILE) are
// written under `folder`. The plain desktop has no scaling variables and an
// empty user configuration, so the tester's own files do not matter either.
inline std::vector<DesktopSetting> DesktopSettings(const QString &folder)
{
    QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
    for (const char *name :
        {"QT_SCALE_FACTOR", "QT_FONT_DPI", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
            "QT_SCALE_FACTOR_ROUNDING_POLICY", "FONTCONFIG_FILE", "FONTCONFIG_PATH"})
        plain.remove(QString::fromLatin1(name));
    QDir().mkpath(folder + u"/plain");
    plain.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + u"/plain");

    std::vector<DesktopSetting> settings{{QStringLiteral("plain"), plain}};
    auto with = [&](const QString &name, const QStringList &variables) {
        QProcessEnvironment environment = plain;
        for (const QString &variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        settings.push_back({name, environment});
    };
    // A user's ~/.config/fontconfig/fonts.conf with these rules for every face.
    auto userRules = [&](const QString &name, const QByteArray &edits, const QStringList &more = {}) {
        const QString home = folder + u'/' + name;
        detail::writeFile(home + u"/fontconfig/fonts.conf",
            detail::fontconfigFile("<match target=\"font\">" + edits + "</match>"));
        with(name, QStringList{u"XDG_CONFIG_HOME=" + home} + more);
    };

    with(QStringLiteral("QT_SCALE_FACTOR=2"), {QStringLiteral("QT_SCALE_FACTOR=2")});
    with(QStringLiteral("QT_SCALE_FACTOR=1.5"), {QStringLiteral("QT_SCALE_FACTOR=1.5")});
    with(QStringLiteral("QT_FONT_DPI=120"), {QStringLiteral("QT_FONT_DPI=120")});
    with(QStringLiteral("QT_SCREEN_SCALE_FACTORS=2"), {QStringLiteral("QT_SCREEN_SCALE_FACTORS=2")});
    userRules(QStringLiteral("hintfull"),
        "<edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>"
        "<edit name=\"hintstyle\" mode=\"assign\"><const>hintfull</const></edit>");
    userRules(QStringLiteral("hintnone"),
        "<edit name=\"hintstyle\" mode=\"assign\"><const>hintnone</const></edit>");
    userRules(
        QStringLiteral("hinting-off"), "<edit name=\"hinting\" mode=\"assign\"><bool>false</bool></edit>");
    userRules(QStringLiteral("antialias-off"),
        "<edit name=\"antialias\" mode=\"assign\"><bool>false</bool></edit>");
    userRules(QStringLiteral("antialias-rgb"),
        "<edit name=\"antialias\" mode=\"assign\"><bool>true</bool></edit>"
        "<edit name=\"rgba\" mode=\"assign\"><const>rgb</const></edit>"
        "<edit name=\"lcdfilter\" mode=\"assign\"><const>lcddefault</const></edit>");
    userRules(QStringLiteral("hintfull-scaled"),
        "<edit name=\"hintstyle\" mode=\"assign\"><const>hintfull</const></edit>",
        {QStringLiteral("QT_SCALE_FACTOR=2"), QStringLiteral("QT_FONT_DPI=144")});

    // A whole configuration of one's own: the system's, then full hinting.
    // (Not the auto-hinter: Qt takes fontconfig's "autohint" whatever the
    // font asks, and it changes the glyphs.)
    const QString ownFile = folder + u"/own-fonts.conf";
    detail::writeFile(ownFile,
        detail::fontconfigFile("<include ignore_missing=\"no\">/etc/fonts/fonts.conf</include>"
                               "<match target=\"font\">"
                               "<edit name=\"hintstyle\" mode=\"assign\"><const>hintfull</const></edit>"
                               "</match>"));
    with(QStringLiteral("FONTCONFIG_FILE"), {u"FONTCONFIG_FILE=" + ownFile});
    return settings;
}

} // namespace koyomira::test
