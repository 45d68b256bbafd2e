#pragma once

#include <QLineEdit>

namespace koyomira {

// A text box whose length limit holds for what the user types, pastes or
// drops, but not for text the program puts there: an arrow step to 1000, a
// picked size or a loaded settings file is shown whole. QLineEdit's own
// maxLength would cut setText as well, so it is left unlimited.
//
// Put program text in through TextBox::setText (it hides QLineEdit's); text
// set through a plain QLineEdit pointer counts as typed.
class TextBox final : public QLineEdit {
    Q_OBJECT

public:
    explicit TextBox(QWidget *parent = nullptr);
    ~TextBox() override;
    Q_DISABLE_COPY_MOVE(TextBox)

    // The most characters typing may leave in the box; 0 for no limit. An
    // edit never makes a longer text longer, but may shorten it.
    void setTypedLengthLimit(int limit);
    int typedLengthLimit() const { return typedLimit_; }

    // Text from the program, kept whole whatever its length.
    void setText(const QString &text);

private:
    class LengthLimit;
    friend class LengthLimit;

    int typedLimit_ = 0;
    bool programText_ = false;
    QString lastText_; // the text as it stood before the edit being checked
};

} // namespace koyomira
