#include "ui/widgets/qt_japanese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace koyomira {

bool InstallQtJapanese()
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return false;
    // Owned by the application, which keeps using it until it ends.
    auto *translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace koyomira
