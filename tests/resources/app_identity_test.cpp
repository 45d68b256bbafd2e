#include "resources/app_identity.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QSettings>

#include <gtest/gtest.h>

using namespace koyomira;

namespace {

// The icon is a resource of the static core: every program that links the
// core must find every size.
TEST(AppIcon, hasEverySizeFromResources)
{
    const QIcon icon = AppIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(side);
        EXPECT_TRUE(sizes.contains(QSize(side, side)));
        const QImage image = icon.pixmap(QSize(side, side)).toImage();
        ASSERT_EQ(image.size(), QSize(side, side)) << "a real picture, not a scaled neighbour";
        // The page's red header band runs across the upper part.
        const QColor header = image.pixelColor(side / 2, side * 22 / 128);
        EXPECT_GT(header.red(), 180);
        EXPECT_LT(header.green(), 110);
        // Read by the icon's own reader, the very pixels Qt's reader gives
        // (where they show: a transparent pixel has no colour).
        const QImage qts(QStringLiteral(":/koyomira/icons/icon-%1.png").arg(side));
        EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
            qts.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

// The desktop entry names the window both ways: Wayland's app id is the
// entry's file name, X11's window class its StartupWMClass.
TEST(DesktopEntry, tiesTheWindowToTheMenuEntryOnX11AndWayland)
{
    const QString path = QStringLiteral(KOYOMIRA_DESKTOP_ENTRY);
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).completeBaseName(), DesktopFileName());
    QSettings entry(path, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value(QStringLiteral("StartupWMClass")).toString(), ApplicationName());
    EXPECT_EQ(entry.value(QStringLiteral("Icon")).toString(), DesktopFileName());
}

} // namespace
