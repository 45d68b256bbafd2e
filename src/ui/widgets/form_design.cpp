#include "ui/widgets/form_design.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace koyomira {

QFont captionFont(QFont font)
{
    font.setFamilies(
        {QStringLiteral("MS UI Gothic"), QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
            QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
            QStringLiteral("Yu Gothic UI"), QStringLiteral("Meiryo UI"), QStringLiteral("Hiragino Sans")});
    font.setPointSize(9);
    return font;
}

QLabel *makeLabel(QWidget *parent, const QString &objectName, QStringView caption, QRect place)
{
    auto *label = new QLabel(caption.toString(), parent);
    label->setObjectName(objectName);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

QPushButton *makeButton(QWidget *parent, const QString &objectName, QStringView caption, QRect place)
{
    auto *button = new QPushButton(caption.toString(), parent);
    button->setObjectName(objectName);
    button->setGeometry(place);
    button->setAutoDefault(false); // no button answers Enter
    button->setDefault(false);
    return button;
}

QString indexed(const char *name, int index)
{
    return QLatin1String(name) + u'(' + QString::number(index) + u')';
}

} // namespace koyomira
