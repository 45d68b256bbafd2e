#include "ui/widgets/text_box.h"

#include <QValidator>

#include <algorithm>

namespace koyomira {

// Checks every change of the text. A user edit that would leave more than
// the limit has the excess of what it inserted cut off, as a length limit on
// typing would; one that then inserts nothing is refused outright.
class TextBox::LengthLimit final : public QValidator {
public:
    explicit LengthLimit(TextBox &box)
        : QValidator(&box)
        , box_(box)
    {
    }

    State validate(QString &input, int &pos) const override
    {
        const QString &before = box_.lastText_;
        const qsizetype allowed = std::max<qsizetype>(box_.typedLimit_, before.size());
        if (box_.programText_ || box_.typedLimit_ <= 0 || input.size() <= allowed)
            return Acceptable;

        // What the edit inserted lies between the part it shares with the
        // old text at the start and the part it shares at the end.
        qsizetype head = 0;
        while (head < before.size() && head < input.size() && before[head] == input[head])
            ++head;
        qsizetype tail = 0;
        while (tail < before.size() - head && tail < input.size() - head
            && before[before.size() - 1 - tail] == input[input.size() - 1 - tail])
            ++tail;
        const qsizetype insertedEnd = input.size() - tail;
        const qsizetype excess = input.size() - allowed; // never more than was inserted
        input.remove(insertedEnd - excess, excess);
        pos = static_cast<int>(insertedEnd - excess);
        return input == before ? Invalid : Acceptable;
    }

private:
    TextBox &box_;
};

TextBox::TextBox(QWidget *parent)
    : QLineEdit(parent)
{
    setValidator(new LengthLimit(*this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) { lastText_ = text; });
}

TextBox::~TextBox() = default;

void TextBox::setTypedLengthLimit(int limit)
{
    typedLimit_ = std::max(0, limit);
}

void TextBox::setText(const QString &text)
{
    programText_ = true;
    QLineEdit::setText(text);
    programText_ = false;
    lastText_ = QLineEdit::text();
}

} // namespace koyomira
