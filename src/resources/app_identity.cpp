#include "resources/app_identity.h"

#include "resources/app_info.h"

#include <QSize>

namespace koyomira {

QString ApplicationName()
{
    return kWindowProgram.toString();
}

QString DesktopFileName()
{
    return kAppId.toString();
}

QIcon AppIcon()
{
    QIcon icon;
    for (int size : kIconSizes)
        icon.addFile(QStringLiteral(":/koyomira/icons/icon-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace koyomira
