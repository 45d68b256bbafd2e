// The window as a user sees it, for the README: started on a given day,
// the settings file loaded as "設定呼出" loads it (the file dialog's answer
// is scripted, nothing else is), then the window and its frame taken from
// the screen once they are drawn and stay the same. tools/make-screenshots
// runs it under Xvfb with a window manager.
//
//   window_picture SETTINGS.SET YYYY-MM-DD WIDTHxHEIGHT OUT.png [--guide] [--arrange]
//
// With --guide, ロック画面の目安 is turned on before the picture is taken;
// with --arrange, おまかせ配置 is clicked.

#include "resources/app_identity.h"
#include "support/fake_dialogs.h"
#include "ui/widgets/qt_japanese.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QDate>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "window_picture: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    using namespace koyomira;
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationName());
    QGuiApplication::setDesktopFileName(DesktopFileName());
    QApplication::setWindowIcon(AppIcon());
    InstallQtJapanese();

    const QStringList arguments = QApplication::arguments();
    const QStringList flags = arguments.mid(5);
    const bool guide = flags.contains(u"--guide");
    const bool arrange = flags.contains(u"--arrange");
    if (arguments.size() < 5 || flags.size() != int(guide) + int(arrange))
        return fail(QStringLiteral(
            "usage: window_picture SETTINGS.SET YYYY-MM-DD WIDTHxHEIGHT OUT.png [--guide] [--arrange]"));
    const QDate today = QDate::fromString(arguments[2], Qt::ISODate);
    const QRegularExpressionMatch size
        = QRegularExpression(QStringLiteral(R"(^(\d+)x(\d+)$)")).match(arguments[3]);
    if (!today.isValid() || !size.hasMatch())
        return fail(QStringLiteral("no day %1 or size %2").arg(arguments[2], arguments[3]));

    test::FakeDialogs dialogs;
    dialogs.fileAnswers.push_back(arguments[1]);
    Form1 window(dialogs, [today] { return today; });
    window.resize(size.captured(1).toInt(), size.captured(2).toInt());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 20000))
        return fail(QStringLiteral("the window was never shown"));

    auto *load = window.findChild<QPushButton *>(QStringLiteral("Command1(%1)").arg(LoadSettingsCommand));
    if (!load)
        return fail(QStringLiteral("no button 設定呼出"));
    load->click();
    if (!dialogs.messages.empty())
        return fail(QStringLiteral("loading %1 failed: %2").arg(arguments[1], dialogs.messages.front().text));
    if (arrange) {
        auto *button = window.findChild<QPushButton *>(QStringLiteral("ArrangeForPicture"));
        if (!button)
            return fail(QStringLiteral("no button おまかせ配置"));
        button->click();
    }
    if (guide) {
        auto *toggle = window.findChild<QPushButton *>(QStringLiteral("LockScreenGuide"));
        if (!toggle)
            return fail(QStringLiteral("no button ロック画面の目安"));
        toggle->click();
    }

    // The window manager frames the window a moment after it is shown;
    // without one, the window is taken alone.
    const auto framed = [&window] { return window.frameGeometry() != window.geometry(); };
    if (!QTest::qWaitFor(framed, 5000))
        std::fprintf(stderr, "window_picture: no window manager framed the window\n");
    QImage shot;
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTest::qWait(100);
        const QRect frame = window.frameGeometry();
        const QImage next = window.screen()
                                ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB888);
        if (!shot.isNull() && next == shot)
            break;
        shot = next;
    }
    if (!shot.save(arguments[4]))
        return fail(QStringLiteral("cannot write %1").arg(arguments[4]));
    return 0;
}
