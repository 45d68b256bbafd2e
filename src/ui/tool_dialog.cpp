#include "ui/tool_dialog.h"

#include "ui/form_design.h"

#include <QKeyEvent>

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
