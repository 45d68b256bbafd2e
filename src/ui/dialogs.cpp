#include "ui/dialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>

namespace koyomira {

QStringList QtNameFilters(QStringView filter)
{
    QStringList result;
    const QList<QStringView> parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (QStringView pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            patterns.append(pattern == u"*.*" ? QStringLiteral("*") : pattern.toString());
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
    QFileDialog dialog(parent);
    const bool save = request.mode == FileMode::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(QtNameFilters(request.filter));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    // A name typed without an extension, "無題" as offered too, gets the
    // filter's; the overwrite question then asks about that name.
    if (save) {
        dialog.setDefaultSuffix(DefaultSuffixOf(request.filter));
        // The suffix follows the filter the user picks ("PNG" for PNG).
        const QStringList filters = QtNameFilters(request.filter);
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog, filters, filter = request.filter](const QString &chosen) {
                dialog.setDefaultSuffix(DefaultSuffixOf(filter, filters.indexOf(chosen)));
            });
    }

    const QFileInfo start(QDir::fromNativeSeparators(request.fileName));
    dialog.setDirectory(start.absolutePath());
    dialog.selectFile(start.fileName());

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(chosen.constFirst());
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

namespace {

class QtProgress final : public Dialogs::Progress {
public:
    QtProgress(QWidget *parent, const QString &title, const QString &label, int maximum)
        : dialog_(label, QStringLiteral("キャンセル"), 0, maximum, parent)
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
        dialog_.setValue(done); // shows it and, being modal, lets its events through
        QCoreApplication::processEvents();
        return !dialog_.wasCanceled();
    }

private:
    QProgressDialog dialog_;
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
