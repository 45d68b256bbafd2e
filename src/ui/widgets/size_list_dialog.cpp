#include "ui/widgets/size_list_dialog.h"

#include "ui/widgets/dialogs.h"
#include "ui/widgets/form_design.h"
#include "ui/widgets/texts.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace koyomira {

namespace {

// Entries sort as a list box sorts them: by text, ignoring case ("iPhone"
// among the I's, not after every capital).
bool SizeEntryBefore(const QString &a, const QString &b)
{
    const int order = QString::compare(a, b, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a < b;
}

class SizeEntryItem final : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem &other) const override
    {
        return SizeEntryBefore(text(), other.text());
    }
};

} // namespace

Form2::Form2(Dialogs &dialogs, const QString &listPath, QWidget *parent)
    : ToolDialog(QStringLiteral("Form2"), u"ケータイサイズリスト", sizeFromTwips(4905, 3765), parent)
    , dialogs_(dialogs)
{
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setGeometry(fromTwips(0, 105, 4845, 3120));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    List1->setSortingEnabled(true);
    connect(List1, &QListWidget::itemDoubleClicked, this, [this] { PickSelectedEntry(); });
    List1->installEventFilter(this); // Return picks, as a double click does

    Command1[0] = makeButton(this, indexed("Command1", 0), u"OK", fromTwips(0, 3360, 1800, 330));
    Command1[1] = makeButton(this, indexed("Command1", 1), u"キャンセル", fromTwips(3045, 3360, 1800, 330));
    for (int i = 0; i < 2; ++i)
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1Click(i); });

    setTabOrder(List1, Command1[0]);
    setTabOrder(Command1[0], Command1[1]);
    List1->setFocus(Qt::OtherFocusReason);

    LoadSizeList(listPath);
}

Form2::~Form2() = default;

void Form2::LoadSizeList(const QString &path)
{
    SizeListRead read = ReadSizeList(path);
    // Sorted once, then put in the list in that order: the list sorting
    // each entry into its place as it comes would take time growing with
    // the square of their number.
    std::stable_sort(read.lines.begin(), read.lines.end(), SizeEntryBefore);
    List1->setSortingEnabled(false);
    for (const QString &line : read.lines)
        new SizeEntryItem(line, List1);
    List1->setSortingEnabled(true);
    if (read.error)
        dialogs_.showMessage(parentWidget(), kAppTitle.toString(), kFileErrorMessage.toString());
    else if (read.cut)
        dialogs_.showMessage(parentWidget(), kAppTitle.toString(), kSizeListCutMessage.toString());
}

bool Form2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == List1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            PickSelectedEntry();
            return true;
        }
    }
    return ToolDialog::eventFilter(watched, event);
}

void Form2::Command1Click(int index)
{
    if (index == 0)
        PickSelectedEntry();
    else
        reject();
}

void Form2::PickSelectedEntry()
{
    const QList<QListWidgetItem *> selected = List1->selectedItems();
    if (selected.isEmpty())
        return;
    const std::optional<SizePick> pick = ParseSizeEntry(selected.constFirst()->text());
    if (!pick)
        return;
    picked_ = pick;
    accept();
}

} // namespace koyomira
