#pragma once

// Dialogs that answer without showing anything, for the window's tests and
// benchmarks.

#include "ui/widgets/dialogs.h"

#include <QDialog>
#include <QString>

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

    // The progress windows shown: their labels, and the steps they were
    // given; the user cancels at the step cancelAt (none when negative).
    std::vector<QString> progressLabels;
    std::vector<int> progressSteps;
    int cancelAt = -1;

    std::unique_ptr<Progress> showProgress(QWidget *, const QString &, const QString &label, int) override
    {
        progressLabels.push_back(label);
        struct Fake final : Progress {
            FakeDialogs &owner;
            explicit Fake(FakeDialogs &o)
                : owner(o)
            {
            }
            bool advance(int done) override
            {
                owner.progressSteps.push_back(done);
                return owner.cancelAt < 0 || done < owner.cancelAt;
            }
        };
        return std::make_unique<Fake>(*this);
    }

    // The colours the colour dialog answers, in turn; none left: cancelled.
    std::vector<QColor> colourAnswers;
    std::vector<QString> colourTitles;
    std::optional<QColor> askColour(QWidget *, const QString &title, const QColor &) override
    {
        colourTitles.push_back(title);
        if (colourAnswers.empty())
            return std::nullopt;
        const QColor answer = colourAnswers.front();
        colourAnswers.erase(colourAnswers.begin());
        return answer;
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

} // namespace koyomira::test
