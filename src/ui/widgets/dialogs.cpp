#include "ui/widgets/dialogs.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace koyomira {

namespace {

// A pattern that matches its letters in either case: "*.[Bb][Mm][Pp]" for
// "*.BMP". Windows matches patterns so; GTK's chooser would hide
// "photo.jpg" under "*.JPG".
QString caseless(QStringView pattern)
{
    QString result;
    for (const QChar c : pattern) {
        const QChar other = c.isUpper() ? c.toLower() : c.toUpper();
        if (c.isLetter() && other != c)
            result += u'[' + QString(c) + other + u']';
        else
            result += c;
    }
    return result;
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

// The question Qt's file dialog asks before replacing a file, in its words
// and Qt's language: a warning, No unless the user says Yes.
bool askToReplace(QWidget *parent, const QString &title, const QString &path)
{
    QMessageBox box(QMessageBox::Warning, title,
        QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
            .arg(QFileInfo(path).fileName()),
        QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

QStringList QtNameFilters(QStringView filter)
{
    QStringList result;
    const QList<QStringView> parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (QStringView pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            patterns.append(pattern == u"*.*" ? QStringLiteral("*") : caseless(pattern));
        }
        // QFileDialog takes the patterns from the last parentheses; with
        // HideNameFilterDetails it shows only what stands before them.
        result.append(parts[i].toString() + u" (" + patterns.join(u' ') + u')');
    }
    return result;
}

QString DefaultSuffixOf(QStringView filter, qsizetype index)
{
    const QList<QStringView> parts = filter.split(u'|');
    if (index < 0 || parts.size() < 2 * index + 2)
        return {};
    const QStringView first = parts[2 * index + 1].split(u';').constFirst().trimmed();
    if (!first.startsWith(u"*.") || first.size() < 3 || first.sliced(2).contains(u'*'))
        return {};
    return first.sliced(2).toString();
}

qsizetype ChosenFilterIndex(const QStringList &nameFilters, const QString &chosen)
{
    // Either may have its blanks simplified (GTK's does).
    const QString wanted = chosen.simplified();
    for (qsizetype i = 0; i < nameFilters.size(); ++i) {
        const QString &whole = nameFilters[i];
        if (whole.simplified() == wanted || whole.left(whole.lastIndexOf(u'(')).simplified() == wanted)
            return i;
    }
    return 0;
}

QString FileNameWithExtension(const QString &name, QStringView filter, qsizetype index, bool lowerCase)
{
    const QString extension = DefaultSuffixOf(filter, index);
    const QString last = QDir::fromNativeSeparators(name).section(u'/', -1);
    if (extension.isEmpty() || last.isEmpty() || last.contains(u'.'))
        return name;
    return name + u'.' + (lowerCase ? extension.toLower() : extension);
}

QString DialogStartFolder(const QString &programFolder, QStandardPaths::StandardLocation usersFolder)
{
    auto usable = [](const QString &folder) {
        const QFileInfo info(folder);
        return !folder.isEmpty() && info.isDir() && info.isWritable();
    };
    if (usable(programFolder))
        return programFolder;
    const QString own = QStandardPaths::writableLocation(usersFolder);
    if (usable(own))
        return own;
    return QDir::homePath();
}

std::optional<QString> QtDialogs::askFileName(QWidget *parent, const FileRequest &request)
{
    const bool save = request.mode == FileMode::Save;
    const QStringList filters = QtNameFilters(request.filter);
    QString start = QDir::fromNativeSeparators(request.fileName);
    qsizetype filterIndex = 0;
    for (;;) {
        QFileDialog dialog(parent);
        if (!request.title.isEmpty())
            dialog.setWindowTitle(request.title); // a platform's dialog has none of its own
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // On Wayland a platform's dialog (GTK's, on GNOME) is a window of
        // another connection and cannot be tied to the window it belongs
        // to; Qt's own is, as everywhere else.
        dialog.setOption(QFileDialog::DontUseNativeDialog, onWayland());
        dialog.setNameFilters(filters);
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
        if (filterIndex < filters.size())
            dialog.selectNameFilter(filters[filterIndex]);

        const QFileInfo startInfo(start);
        dialog.setDirectory(startInfo.absolutePath());
        dialog.selectFile(startInfo.fileName());
        if (onWayland()) {
            // Qt 6.4's completer pop-up takes the keyboard on Wayland and
            // loses what is typed while it closes: names are typed whole.
            if (auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->setCompleter(nullptr);
        }

        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty())
            return std::nullopt;
        if (!save)
            return QDir::toNativeSeparators(chosen.constFirst());

        // The extension of the type chosen, added here rather than by the
        // dialog: a platform's dialog may add none, or that of the first
        // type whatever the user chose. Where it is added, the dialog has
        // asked about another name, so the question is asked here.
        filterIndex = ChosenFilterIndex(filters, dialog.selectedNameFilter());
        const QString name = FileNameWithExtension(
            chosen.constFirst(), request.filter, filterIndex, request.lowerCaseExtension);
        if (name == chosen.constFirst() || !request.confirmOverwrite || !QFileInfo::exists(name)
            || askToReplace(parent, dialog.windowTitle(), name))
            return QDir::toNativeSeparators(name);
        start = name; // No: back to the dialog, with the name made
    }
}

bool QtDialogs::askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void QtDialogs::showMessage(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

std::optional<QColor> QtDialogs::askColour(QWidget *parent, const QString &title, const QColor &initial)
{
    QColorDialog dialog(initial, parent);
    dialog.setWindowTitle(title);
    // As for the file dialogs: on Wayland a platform's dialog cannot belong
    // to the window, so Qt's own is shown there.
    dialog.setOption(QColorDialog::DontUseNativeDialog, onWayland());
    if (dialog.exec() != QDialog::Accepted || !dialog.selectedColor().isValid())
        return std::nullopt;
    return dialog.selectedColor();
}

namespace {

// A progress dialog whose cancel (the button, Esc, the close button) does
// not close it: it says it is cancelling until the work has stopped and
// the dialog is let go, so that the window it blocks takes no input before.
class CancellingProgressDialog final : public QProgressDialog {
public:
    CancellingProgressDialog(const QString &label, int maximum, QWidget *parent)
        : QProgressDialog(parent)
        , cancelButton_(new QPushButton(QStringLiteral("キャンセル"), this))
    {
        setLabelText(label);
        setRange(0, maximum);
        setCancelButton(cancelButton_);
        // QProgressDialog would reset and hide itself on a click.
        disconnect(cancelButton_, &QPushButton::clicked, this, &QProgressDialog::cancel);
        connect(cancelButton_, &QPushButton::clicked, this, [this] { userCancelled(); });
    }

    void setFinalStep() { cancelButton_->setEnabled(false); }
    bool cancelledByUser() const { return cancelled_; }
    std::function<void()> onCancel;

protected:
    void reject() override { userCancelled(); } // Esc
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        userCancelled();
    }

private:
    void userCancelled()
    {
        if (cancelled_ || !cancelButton_->isEnabled())
            return;
        cancelled_ = true;
        cancelButton_->setEnabled(false);
        setLabelText(QStringLiteral("キャンセルしています…"));
        if (onCancel)
            onCancel();
    }

    QPushButton *cancelButton_;
    bool cancelled_ = false;
};

class QtProgress final : public Dialogs::Progress {
public:
    QtProgress(QWidget *parent, const QString &title, const QString &label, int maximum)
        : dialog_(label, maximum, parent)
    {
        dialog_.setWindowTitle(title);
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(0);
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setValue(0);
    }

    bool advance(int done) override
    {
        if (done >= dialog_.maximum())
            dialog_.setFinalStep();
        dialog_.setValue(done); // shows it and, being modal, lets its events through
        QCoreApplication::processEvents();
        return !dialog_.cancelledByUser();
    }

    void whenCancelled(std::function<void()> cancelled) override { dialog_.onCancel = std::move(cancelled); }

private:
    CancellingProgressDialog dialog_;
};

} // namespace

std::unique_ptr<Dialogs::Progress> QtDialogs::showProgress(
    QWidget *parent, const QString &title, const QString &label, int maximum)
{
    return std::make_unique<QtProgress>(parent, title, label, maximum);
}

void QtDialogs::runModal(QDialog &dialog)
{
    dialog.exec();
}

} // namespace koyomira
