#pragma once

// Form2, the size list: the entries of list.txt in sorted order. Picking
// one (OK or a double-click) closes the dialog with the entry's width and
// height, which the main window puts into its size boxes; キャンセル and
// the close button close it without a pick.

#include "settings/size_list.h"
#include "ui/widgets/tool_dialog.h"

#include <array>
#include <optional>

class QListWidget;
class QPushButton;

namespace koyomira {

class Dialogs;

class Form2 final : public ToolDialog {
    Q_OBJECT

public:
    // Reads listPath at once. A file that is missing or cannot be read is
    // reported through dialogs before the dialog shows, and the list then
    // holds what was read (nothing for a missing file).
    Form2(Dialogs &dialogs, const QString &listPath, QWidget *parent = nullptr);
    ~Form2() override;
    Q_DISABLE_COPY_MOVE(Form2)

    // The picked size once the dialog has closed with a pick.
    const std::optional<SizePick> &picked() const { return picked_; }

protected:
    // Return on the list picks the entry highlighted, as a double click.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void LoadSizeList(const QString &path);
    void Command1Click(int index);

    // Picks the selected entry and closes. With nothing selected, or an
    // entry without a blank, there is no size to pick: the dialog stays.
    void PickSelectedEntry();

    Dialogs &dialogs_;
    std::optional<SizePick> picked_;
    QListWidget *List1 = nullptr;
    std::array<QPushButton *, 2> Command1{}; // OK, キャンセル
};

} // namespace koyomira
