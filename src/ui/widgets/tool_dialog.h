#pragma once

#include <QDialog>
#include <QSize>
#include <QStringView>

class QKeyEvent;

namespace koyomira {

// The frame the tool's dialogs share: a fixed size, a caption (the icon is
// the application's), a close button but no minimise or maximise button, and no place in
// the task bar (it is its parent's transient window). Shown, it centres
// itself on its parent. Neither Enter nor Esc does anything in it: no button
// is a default one, and Esc does not close it. The close button closes it
// as rejected.
class ToolDialog : public QDialog {
    Q_OBJECT

public:
    ~ToolDialog() override;
    Q_DISABLE_COPY_MOVE(ToolDialog)

    void setVisible(bool visible) override;

protected:
    ToolDialog(const QString &objectName, QStringView caption, QSize clientSize, QWidget *parent);

    void keyPressEvent(QKeyEvent *event) override;

private:
    // Puts the dialog's frame in the middle of its owner's frame, inside
    // the owner's screen. QDialog's own placement guesses the frame's size
    // and lands a title bar's height off on X11.
    void centreOnOwner();
};

} // namespace koyomira
