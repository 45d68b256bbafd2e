#include "ui/wayland_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

namespace koyomira {

namespace {

constexpr QSize kUnbounded{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
constexpr const char *kWatchedProperty = "koyomira.waylandGuard";

class WaylandDialogGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow())
            return false;
        const QWindow *window = dialog->windowHandle();
        const bool filled = window && (window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen));
        // QMessageBox sizes itself to its text at each layout request: not
        // while the compositor has it fill the screen.
        if (event->type() == QEvent::LayoutRequest && filled && qobject_cast<QMessageBox *>(dialog))
            return true;
        // Whatever fixed the size last (the dialog's design, QMessageBox's
        // sizing at its show) is lifted at the next event, long before a
        // user can reach the maximise button.
        if (dialog->maximumSize() != kUnbounded)
            dialog->setMaximumSize(kUnbounded);
        if (event->type() == QEvent::Show && window && !dialog->property(kWatchedProperty).toBool()) {
            dialog->setProperty(kWatchedProperty, true);
            // GNOME's compositor keeps a modal dialog up with its window
            // and never minimises it alone; there a surface made anew would
            // not be shown at all, so the dialog is left as it is.
            if (!attachesModalDialogs())
                connect(window, &QWindow::windowStateChanged, dialog, [dialog](Qt::WindowState state) {
                    if (state == Qt::WindowMinimized)
                        QTimer::singleShot(0, dialog, [dialog] { showAfresh(*dialog); });
                });
        }
        return false;
    }

private:
    // Mutter, the compositor of GNOME ("GNOME", "ubuntu:GNOME", ...).
    static bool attachesModalDialogs()
    {
        const QList<QByteArray> desktops = qgetenv("XDG_CURRENT_DESKTOP").toUpper().split(':');
        return desktops.contains("GNOME");
    }

    static void showAfresh(QDialog &dialog)
    {
        if (!dialog.isVisible())
            return;
        // QWidget's own, not QDialog's, which would end a running exec().
        dialog.QWidget::setVisible(false);
        dialog.QWidget::setVisible(true);
    }
};

} // namespace

bool KeepDialogsSafeOnWayland()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || !QGuiApplication::platformName().startsWith(u"wayland"))
        return false;
    static WaylandDialogGuard *guard = nullptr;
    if (!guard) {
        guard = new WaylandDialogGuard(app);
        app->installEventFilter(guard);
    }
    return true;
}

} // namespace koyomira
