#pragma once

// What the window tests share: dialogs that answer without showing
// anything, a window started on a fixed day, and the picture the canvas
// should hold.

#include "canvas/image_canvas.h"
#include "canvas/layer_table.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/text_box.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace koyomira::test {

class FakeDialogs final : public Dialogs {
public:
    struct Question {
        QString title;
        QString text;
    };

    std::vector<FileRequest> fileRequests;
    std::deque<QString> fileAnswers; // taken in turn; none left means Cancel
    std::vector<Question> questions;
    bool answerYes = false;
    std::vector<Question> messages; // the OK messages shown

    // The tool's own dialogs run, by object name. Each is shown, without a
    // nested event loop, and handed to onModal, which plays the user; one
    // it leaves open is closed with its close button.
    std::vector<QString> modals;
    std::function<void(QDialog &)> onModal;

    std::optional<QString> askFileName(QWidget *, const FileRequest &request) override
    {
        fileRequests.push_back(request);
        if (fileAnswers.empty())
            return std::nullopt;
        QString answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }

    bool askYesNo(QWidget *, const QString &title, const QString &text) override
    {
        questions.push_back({title, text});
        return answerYes;
    }

    void showMessage(QWidget *, const QString &title, const QString &text) override
    {
        messages.push_back({title, text});
    }

    void runModal(QDialog &dialog) override
    {
        modals.push_back(dialog.objectName());
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        if (onModal)
            onModal(dialog);
        if (dialog.isVisible())
            dialog.close();
    }
};

// The name every file dialog starts with.
inline QString untitled()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/無題"));
}

// The year of the month the last redraw drew.
inline int yearShown(const Form1 &window)
{
    return static_cast<int>(window.state().CalendarDate.year());
}

// Runs `act` on the modal dialog of that kind once it is up.
template <typename Dialog> void whenModal(std::function<void(Dialog *)> act)
{
    QTimer::singleShot(0, qApp, [act] {
        if (auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget()))
            act(dialog);
        else
            whenModal<Dialog>(act);
    });
}

// A window started on 15 May 2002, with its controls at hand.
struct WindowFixture {
    FakeDialogs dialogs;
    std::unique_ptr<Form1> window = std::make_unique<Form1>(dialogs, [] { return QDate(2002, 5, 15); });

    template <typename T> T *control(const QString &name) const
    {
        T *widget = window->findChild<T *>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
    TextBox *text1(int i) const { return control<TextBox>(u"Text1(" + QString::number(i) + u')'); }
    QPushButton *check1(int i) const { return control<QPushButton>(u"Check1(" + QString::number(i) + u')'); }
    QPushButton *command1(int i) const
    {
        return control<QPushButton>(u"Command1(" + QString::number(i) + u')');
    }
    QComboBox *combo(int i) const { return control<QComboBox>(u"Combo" + QString::number(i)); }
    QScrollBar *hScroll() const { return control<QScrollBar>(QStringLiteral("HScroll1")); }
    QScrollBar *vScroll() const { return control<QScrollBar>(QStringLiteral("VScroll1")); }
    QLineEdit *text2() const { return control<QLineEdit>(QStringLiteral("Text2")); }
    QWidget *waku() const { return control<QWidget>(QStringLiteral("Waku")); }

    // Shows a size or year as the program would, then redraws.
    void setBox(int i, const QString &text) const
    {
        text1(i)->setText(text);
        window->Command1Click(0);
    }

    const QImage &picture() const { return window->canvas().image(); }

    // The picture an independent canvas draws from the window's layers,
    // background and inputs.
    QImage expectedPicture() const
    {
        ImageCanvas canvas;
        canvas.setWindowColor(window->canvas().windowColor());
        CalendarState state;
        state.Layers = window->state().Layers;
        state.BackgroundPath = window->state().BackgroundPath;
        Redraw(canvas, state, window->redrawInputs());
        return canvas.image().copy();
    }
};

} // namespace koyomira::test
