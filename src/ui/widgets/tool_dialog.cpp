#include "ui/widgets/tool_dialog.h"

#include "ui/widgets/form_design.h"

#include <QKeyEvent>
#include <QScreen>

#include <algorithm>

namespace koyomira {

ToolDialog::ToolDialog(const QString &objectName, QStringView caption, QSize clientSize, QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(objectName);
    setWindowTitle(caption.toString());
    setFont(captionFont(font()));
    setFixedSize(clientSize);
    setSizeGripEnabled(false);
}

ToolDialog::~ToolDialog() = default;

void ToolDialog::setVisible(bool visible)
{
    if (visible && !isVisible())
        centreOnOwner();
    QDialog::setVisible(visible);
}

void ToolDialog::centreOnOwner()
{
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible())
        return; // QDialog's placement then
    // The dialog is framed as its owner is.
    const QRect ownerFrame = owner->frameGeometry();
    const QRect ownerClient = owner->geometry();
    const QMargins frame(ownerClient.left() - ownerFrame.left(), ownerClient.top() - ownerFrame.top(),
        ownerFrame.right() - ownerClient.right(), ownerFrame.bottom() - ownerClient.bottom());
    QRect placed(QPoint(), size().grownBy(frame));
    placed.moveCenter(ownerFrame.center());
    if (const QScreen *screen = owner->screen()) {
        const QRect room = screen->availableGeometry();
        placed.moveLeft(std::max(room.left(), std::min(placed.left(), room.right() - placed.width() + 1)));
        placed.moveTop(std::max(room.top(), std::min(placed.top(), room.bottom() - placed.height() + 1)));
    }
    move(placed.topLeft()); // a window's position is its frame's
}

void ToolDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog would close on Esc and click the default button on Enter.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace koyomira
