#include "ui/widgets/wayland_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLayout>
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
        const bool messageBox = qobject_cast<QMessageBox *>(dialog) != nullptr;
        // QMessageBox sizes itself to its text at each layout request: not
        // while the compositor has it fill the screen.
        if (event->type() == QEvent::LayoutRequest && filled && messageBox)
            return true;
        // A layout that holds its dialog to its size (QColorDialog's) would
        // fix it again at each of its layout requests, right after this
        // filter: it only keeps the dialog from shrinking below its
        // contents instead.
        if (QLayout *layout = dialog->layout(); layout && layout->sizeConstraint() == QLayout::SetFixedSize)
            layout->setSizeConstraint(QLayout::SetMinimumSize);
        // Whatever fixed the size last (the dialog's design, QMessageBox's
        // sizing) is lifted at the next event, long before a user can reach
        // the maximise button.
        liftMaximum(*dialog);
        // QMessageBox fixes its size again as it takes its show and each
        // layout request, after this filter: the box takes them here, and
        // is let grow again before anything else, a maximise the
        // compositor asks for included, is taken.
        if ((event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) && messageBox
            && delivering_ != dialog) {
            QDialog *const outer = delivering_;
            delivering_ = dialog;
            QCoreApplication::sendEvent(dialog, event);
            delivering_ = outer;
            liftMaximum(*dialog);
            return true;
        }
        if (event->type() == QEvent::Show && window && !dialog->property(kWatchedProperty).toBool()) {
            dialog->setProperty(kWatchedProperty, true);
            connect(window, &QWindow::windowStateChanged, dialog, [dialog](Qt::WindowState state) {
                if (state == Qt::WindowMinimized)
                    QTimer::singleShot(0, dialog, [dialog] { showAfresh(*dialog); });
            });
        }
        return false;
    }

private:
    static void liftMaximum(QDialog &dialog)
    {
        if (dialog.maximumSize() != kUnbounded)
            dialog.setMaximumSize(kUnbounded);
    }

    static void showAfresh(QDialog &dialog)
    {
        if (!dialog.isVisible())
            return;
        // QWidget's own, not QDialog's, which would end a running exec().
        dialog.QWidget::setVisible(false);
        // The window still counts itself minimised, and its new surface
        // would ask the compositor to minimise it from the start (GNOME's
        // mutter does, and the dialog would be gone again).
        if (QWindow *window = dialog.windowHandle())
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        dialog.QWidget::setVisible(true);
    }

    QDialog *delivering_ = nullptr; // the box taking an event sent from here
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
