// The file dialogs as GNOME shows them: with the desktop named GNOME, Qt
// loads its GTK platform theme and every file dialog of the window is
// GTK's chooser. The chooser adds no extension of its own, so the program
// must add the one of the type chosen; it must carry the command's caption
// and belong to the window (its transient parent); and its types must show
// files of either case.
//
// The test starts an X server of its own (Xvfb) and runs the cases in a
// child process on it, a Qt program on X11 with XDG_CURRENT_DESKTOP=GNOME.
// The child plays the user on the real GTK chooser through GTK's own
// calls (the theme has loaded GTK into the process): it picks a type, types
// a name and presses the accept button. Without Xvfb or the theme the test
// is skipped.

#include "support/test_files.h"
#include "support/window_fixture.h"

#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_japanese.h"
#include "ui/widgets/texts.h"

#include <QFileDialog>
#include <QImageReader>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>

#include <dlfcn.h>

using namespace koyomira;
using namespace koyomira::test;

namespace {

constexpr QLatin1StringView kChildMode("--gtk-child");

// The few GTK, GDK, GObject and Xlib calls the user's part needs, looked up
// in the libraries the theme loaded. Opaque pointers stand for GTK's types.
struct Gtk {
    struct List {
        void *data;
        List *next;
    };
    struct FilterInfo {
        int contains; // GTK_FILE_FILTER_DISPLAY_NAME = 4
        const char *filename;
        const char *uri;
        const char *displayName;
        const char *mimeType;
    };

    List *(*listToplevels)() = nullptr;
    void (*freeList)(List *) = nullptr;
    void (*freeSList)(List *) = nullptr;
    unsigned long (*chooserDialogType)() = nullptr;
    int (*instanceIsA)(void *, unsigned long) = nullptr;
    int (*isVisible)(void *) = nullptr;
    const char *(*title)(void *) = nullptr;
    List *(*listFilters)(void *) = nullptr;
    const char *(*filterName)(void *) = nullptr;
    int (*filterAccepts)(void *, const FilterInfo *) = nullptr;
    void (*setFilter)(void *, void *) = nullptr;
    void (*setCurrentName)(void *, const char *) = nullptr;
    void *(*widgetForResponse)(void *, int) = nullptr;
    void (*clickButton)(void *) = nullptr;
    void *(*gdkWindowOf)(void *) = nullptr;
    void *(*displayOf)(void *) = nullptr;
    unsigned long (*xidOf)(void *) = nullptr;
    void *(*xDisplayOf)(void *) = nullptr;
    int (*transientFor)(void *, unsigned long, unsigned long *) = nullptr;

    bool loaded = false;

    Gtk()
    {
        void *gtk = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD);
        void *gdk = dlopen("libgdk-3.so.0", RTLD_NOW | RTLD_NOLOAD);
        void *glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
        void *gobject = dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
        void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (!gtk || !gdk || !glib || !gobject || !x11)
            return;
        auto find = [&loaded = loaded](void *library, const char *name, auto &function) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            loaded = loaded && function;
        };
        loaded = true;
        find(gtk, "gtk_window_list_toplevels", listToplevels);
        find(glib, "g_list_free", freeList);
        find(glib, "g_slist_free", freeSList);
        find(gtk, "gtk_file_chooser_dialog_get_type", chooserDialogType);
        find(gobject, "g_type_check_instance_is_a", instanceIsA);
        find(gtk, "gtk_widget_get_visible", isVisible);
        find(gtk, "gtk_window_get_title", title);
        find(gtk, "gtk_file_chooser_list_filters", listFilters);
        find(gtk, "gtk_file_filter_get_name", filterName);
        find(gtk, "gtk_file_filter_filter", filterAccepts);
        find(gtk, "gtk_file_chooser_set_filter", setFilter);
        find(gtk, "gtk_file_chooser_set_current_name", setCurrentName);
        find(gtk, "gtk_dialog_get_widget_for_response", widgetForResponse);
        find(gtk, "gtk_button_clicked", clickButton);
        find(gtk, "gtk_widget_get_window", gdkWindowOf);
        find(gdk, "gdk_window_get_display", displayOf);
        find(gdk, "gdk_x11_window_get_xid", xidOf);
        find(gdk, "gdk_x11_display_get_xdisplay", xDisplayOf);
        find(x11, "XGetTransientForHint", transientFor);
    }

    // The file chooser on the screen, or null.
    void *shownChooser() const
    {
        void *found = nullptr;
        List *toplevels = listToplevels();
        for (List *item = toplevels; item; item = item->next) {
            if (instanceIsA(item->data, chooserDialogType()) && isVisible(item->data))
                found = item->data;
        }
        freeList(toplevels);
        return found;
    }

    // The chooser's types by name, in order.
    std::vector<std::pair<QString, void *>> filters(void *chooser) const
    {
        std::vector<std::pair<QString, void *>> result;
        List *list = listFilters(chooser);
        for (List *item = list; item; item = item->next)
            result.emplace_back(QString::fromUtf8(filterName(item->data)), item->data);
        freeSList(list);
        return result;
    }

    bool shows(void *filter, const QString &fileName) const
    {
        const QByteArray name = fileName.toUtf8();
        const FilterInfo info{4, nullptr, nullptr, name.constData(), nullptr};
        return filterAccepts(filter, &info) != 0;
    }

    // The X window the chooser is the transient of; 0 for none.
    unsigned long parentOf(void *chooser) const
    {
        void *window = gdkWindowOf(chooser);
        unsigned long parent = 0;
        if (!window || !transientFor(xDisplayOf(displayOf(window)), xidOf(window), &parent))
            return 0;
        return parent;
    }

    // The user's accept button: Qt's chooser answers OK, GTK's own Accept.
    void accept(void *chooser) const
    {
        void *button = widgetForResponse(chooser, -5);
        if (!button)
            button = widgetForResponse(chooser, -3);
        clickButton(button);
    }
};

// Runs `act` once GTK's chooser is on the screen.
void whenChooserShown(const Gtk &gtk, std::function<void(void *)> act,
    std::chrono::steady_clock::time_point giveUpAt
    = std::chrono::steady_clock::now() + std::chrono::seconds(20))
{
    QTimer::singleShot(10, qApp, [&gtk, act, giveUpAt] {
        if (void *chooser = gtk.shownChooser())
            act(chooser);
        else if (std::chrono::steady_clock::now() > giveUpAt)
            qFatal("GTK's file chooser did not come up");
        else
            whenChooserShown(gtk, act, giveUpAt);
    });
}

} // namespace

// The cases, in the child on X11 with the GTK theme.
class TestGtkChooser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void typeChosen_givesBareNameItsExtension_data();
    void typeChosen_givesBareNameItsExtension();
    void backgroundTypes_showFilesOfEitherCase();

private:
    Gtk gtk_;
};

void TestGtkChooser::initTestCase()
{
    InstallQtJapanese();
    QFileDialog probe;
    if (!gtk_.loaded)
        QSKIP("Qt did not load GTK: no GTK platform theme");
}

void TestGtkChooser::typeChosen_givesBareNameItsExtension_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("type"); // the chooser's name of the type; empty: as offered
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QByteArray>("format");

    QTest::newRow("画像保存, Bitmap")
        << int(SavePictureCommand) << QString() << "g1" << QStringList{"g1.bmp"} << QByteArray("bmp");
    QTest::newRow("画像保存, PNG") << int(SavePictureCommand) << "PNGファイル"
                                   << "g1" << QStringList{"g1.png"} << QByteArray("png");
    QTest::newRow("画像保存, JPEG") << int(SavePictureCommand) << "JPEGファイル"
                                    << "g1" << QStringList{"g1.jpg"} << QByteArray("jpeg");
    QStringList months;
    for (int month = 1; month <= 12; ++month)
        months << QStringLiteral("g1-%1.png").arg(month, 2, 10, QLatin1Char('0'));
    QTest::newRow("年間保存, PNG") << int(SaveYearCommand) << "PNGファイル"
                                   << "g1" << months << QByteArray("png");
    QTest::newRow("設定保存") << int(SaveSettingsCommand) << QString() << "g1" << QStringList{"g1.SET"}
                              << QByteArray();
}

void TestGtkChooser::typeChosen_givesBareNameItsExtension()
{
    QFETCH(int, command);
    QFETCH(QString, type);
    QFETCH(QString, typed);
    QFETCH(QStringList, written);
    QFETCH(QByteArray, format);
    QTemporaryDir dir;

    QtDialogs dialogs;
    Form1 window(dialogs, [] { return QDate(2002, 5, 15); });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString title;
    unsigned long parent = 0;
    bool typeFound = type.isEmpty();
    // The name typed with the test's folder, as a user may type a path:
    // moving the chooser to another folder while it is up would race with
    // its loading of the first.
    const QString path = dir.filePath(typed);
    whenChooserShown(gtk_, [&](void *chooser) {
        title = QString::fromUtf8(gtk_.title(chooser));
        parent = gtk_.parentOf(chooser);
        for (const auto &[name, filter] : gtk_.filters(chooser)) {
            if (name == type) {
                gtk_.setFilter(chooser, filter);
                typeFound = true;
            }
        }
        gtk_.setCurrentName(chooser, path.toUtf8().constData());
        gtk_.accept(chooser);
    });
    if (command == SaveYearCommand) // where the year went
        whenModal<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Ok)->click(); });
    window.Command1Click(command);

    QVERIFY2(typeFound, qPrintable(type));
    QCOMPARE(title, window.findChild<QPushButton *>(u"Command1(" + QString::number(command) + u')')->text());
    QCOMPARE(parent, static_cast<unsigned long>(window.winId()));
    QCOMPARE(listing(dir.path()), written);
    for (const QString &file : written)
        QCOMPARE(QImageReader(dir.filePath(file)).format(), format);
}

// GTK matches patterns in one case only: the program's "*.JPG" must show a
// phone's "photo.jpg" too.
void TestGtkChooser::backgroundTypes_showFilesOfEitherCase()
{
    QtDialogs dialogs;
    Form1 window(dialogs, [] { return QDate(2002, 5, 15); });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList shown;
    QStringList types;
    whenChooserShown(gtk_, [&](void *chooser) {
        const auto filters = gtk_.filters(chooser);
        for (const auto &[name, filter] : filters)
            types << name;
        for (const char *file : {"photo.jpg", "PHOTO.JPG", "scan.Bmp", "anim.gif", "notes.txt"}) {
            if (!filters.empty() && gtk_.shows(filters.front().second, QString::fromLatin1(file)))
                shown << QString::fromLatin1(file);
        }
        QMetaObject::invokeMethod(static_cast<QFileDialog *>(QApplication::activeModalWidget()), "reject");
    });
    window.Command1Click(ChooseBackgroundCommand);

    QCOMPARE(types,
        QStringList({QStringLiteral("画像ファイル"), QStringLiteral("すべての画像"),
            QStringLiteral("すべてのファイル")}));
    QCOMPARE(shown, QStringList({"photo.jpg", "PHOTO.JPG", "scan.Bmp", "anim.gif"}));
}

// The parent: an X server, and the cases run on it in a child.
class TestGtkDialogs : public QObject {
    Q_OBJECT

private slots:
    void chooser_underGnome();
};

void TestGtkDialogs::chooser_underGnome()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed");
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platformthemes/libqgtk3.so"))
        QSKIP("Qt's GTK platform theme (qt6-gtk-platformtheme) is not installed");

    // Xvfb says its display on standard output once it takes clients.
    QProcess server;
    server.start(xvfb,
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray display;
    while (!display.endsWith('\n') && server.waitForReadyRead(20'000))
        display += server.readAllStandardOutput();
    QVERIFY2(display.endsWith('\n'), "Xvfb did not start");

    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(display.trimmed()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // GTK keeps its own settings and recent files: not in the tester's home.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {kChildMode});
    const bool finished = child.waitForFinished(60'000);
    server.terminate();
    server.waitForFinished(5000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (!finished)
        child.kill();
    QVERIFY2(finished, qPrintable(output + QString::fromLocal8Bit(child.readAll())));
    if (output.contains(u"SKIP   : TestGtkChooser::initTestCase()"))
        QSKIP(qPrintable(output.section(QStringLiteral("SKIP   : "), 1).section(u'\n', 0, 1)));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(u" 0 failed"), qPrintable(output));
}

int main(int argc, char **argv)
{
    const bool child = argc >= 2 && QLatin1StringView(argv[1]) == kChildMode;
    QApplication app(argc, argv);
    if (child) {
        TestGtkChooser cases;
        return QTest::qExec(&cases, 1, argv);
    }
    TestGtkDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "gtk_dialogs_test.moc"
