#include "resources/app_identity.h"

#include <QSize>

namespace koyomira {

namespace {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

} // namespace

QString ApplicationName()
{
    return QStringLiteral("koyomira");
}

QString DesktopFileName()
{
    return QStringLiteral("org.example.Koyomira");
}

QIcon AppIcon()
{
    QIcon icon;
    for (int size : kIconSizes) {
        icon.addFile(
            QStringLiteral(":/koyomira/icons/org.example.Koyomira-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace koyomira
