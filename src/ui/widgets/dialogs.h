#pragma once

#include <QColor>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

namespace koyomira {

// Everything the window asks the user through a modal dialog. The window
// holds one of these; the program passes QtDialogs, tests pass a fake that
// answers without showing anything.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    enum class FileMode { Open, Save };

    struct FileRequest {
        FileMode mode = FileMode::Open;
        QString fileName; // the name the dialog starts with, folder included
        QString filter; // descriptions and patterns alternating, split by "|"
        bool confirmOverwrite = false; // a save dialog asks before replacing a file
        QString title; // the dialog's caption: the command's
        // The extension a save adds to a bare name is the chosen filter's
        // in lower case ("png" for "*.PNG"); else as the filter writes it.
        bool lowerCaseExtension = false;
        friend bool operator==(const FileRequest &, const FileRequest &) = default;
    };

    // The chosen file name with the platform's separators, or nothing when
    // the user cancelled. A name saved under typed without an extension
    // has that of the filter the user chose (FileNameWithExtension), and a
    // save that confirms overwriting has asked about the name so made.
    virtual std::optional<QString> askFileName(QWidget *parent, const FileRequest &request) = 0;

    // A question with the buttons Yes and No; true for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &title, const QString &text) = 0;

    // A message with an OK button.
    virtual void showMessage(QWidget *parent, const QString &title, const QString &text) = 0;

    // A colour chosen from the initial one, or nothing when the user
    // cancelled (as a stand-in without a colour dialog always does).
    virtual std::optional<QColor> askColour(QWidget *parent, const QString &title, const QColor &initial)
    {
        (void)parent;
        (void)title;
        (void)initial;
        return std::nullopt;
    }

    // Runs one of the tool's own dialogs (the size list, the about box)
    // modally; returns when it has closed.
    virtual void runModal(QDialog &dialog) = 0;

    // A modal progress window with a cancel button, shown while it lives.
    class Progress {
    public:
        virtual ~Progress() = default;
        // Shows how far the work is (0 to the maximum given); false once the
        // user has cancelled. At the maximum nothing is left to cancel: the
        // cancel button goes grey.
        virtual bool advance(int done) = 0;
        // Called from the event loop the moment the user cancels, between
        // the steps; the window then stays up, saying it is cancelling,
        // until it is let go. A progress that can only answer advance()
        // ignores it.
        virtual void whenCancelled(std::function<void()> cancelled) { (void)cancelled; }
    };
    virtual std::unique_ptr<Progress> showProgress(
        QWidget *parent, const QString &title, const QString &label, int maximum)
        = 0;

protected:
    Dialogs() = default;
    Dialogs(const Dialogs &) = default;
    Dialogs &operator=(const Dialogs &) = default;
};

// The real dialogs: QFileDialog, QMessageBox and QDialog::exec.
class QtDialogs final : public Dialogs {
public:
    QtDialogs() = default;
    std::optional<QString> askFileName(QWidget *parent, const FileRequest &request) override;
    bool askYesNo(QWidget *parent, const QString &title, const QString &text) override;
    void showMessage(QWidget *parent, const QString &title, const QString &text) override;
    std::optional<QColor> askColour(QWidget *parent, const QString &title, const QColor &initial) override;
    void runModal(QDialog &dialog) override;
    std::unique_ptr<Progress> showProgress(
        QWidget *parent, const QString &title, const QString &label, int maximum) override;
};

// Turns a "description|patterns|description|patterns" filter into
// QFileDialog's name filters. Patterns are split at ";" and "*.*" means
// every file, as it does on Windows. The description is shown as written.
QStringList QtNameFilters(QStringView filter);

// The extension a save dialog adds to a name typed without one: that of the
// first pattern of the filter's entry `index` (0 for the first
// description), "BMP" for "...|*.BMP"; none for "*.*" or "*".
QString DefaultSuffixOf(QStringView filter, qsizetype index = 0);

// Which of the name filters (QtNameFilters) a file dialog's
// selectedNameFilter() names: Qt's own dialog gives the description alone
// where it hides the patterns, a platform's dialog the whole filter, its
// blanks simplified. 0 when none matches.
qsizetype ChosenFilterIndex(const QStringList &nameFilters, const QString &chosen);

// A name chosen in a save dialog, with the extension of the filter entry
// `index` added when the name has none (no "." in its last part): "may"
// under "PNGファイル(*.PNG) |*.PNG" is "may.PNG", or "may.png" with
// lowerCase. A name with an extension, or a filter without one, is kept.
QString FileNameWithExtension(const QString &name, QStringView filter, qsizetype index, bool lowerCase);

// The folder a kind of file's dialog starts in: the program's folder while
// the user may write there, else the user's own folder for that kind (the
// Pictures or Documents folder the desktop names), else their home.
QString DialogStartFolder(const QString &programFolder, QStandardPaths::StandardLocation usersFolder);

} // namespace koyomira
