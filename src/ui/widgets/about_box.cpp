#include "ui/widgets/about_box.h"

#include "canvas/redraw.h"
#include "raster/image_canvas.h"
#include "resources/app_info.h"
#include "ui/widgets/form_design.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRadialGradient>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>

namespace koyomira {

Form3::Form3(QWidget *parent)
    : ToolDialog(QStringLiteral("Form3"), u"バージョン情報", sizeFromTwips(4140, 1980), parent)
{
    // The sample lies under the labels, which have no background of their own.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(fromTwips(2520, 105, 1500, 1800));
    Image1->setPixmap(QPixmap::fromImage(RenderAboutSample()));

    // "コヨミラ Ver.0.1", the maker and the address, from the tool's facts.
    Label1[0] = makeLabel(this, indexed("Label1", 0), QString(kAppTitle % u" Ver." % kAppVersion),
        fromTwips(315, 210, 3585, 225));
    Label1[1]
        = makeLabel(this, indexed("Label1", 1), QString(u"制作：" % kMaker), fromTwips(315, 630, 3585, 225));
    Label1[2]
        = makeLabel(this, indexed("Label1", 2), QString(u"Mail： " % kMail), fromTwips(315, 1050, 3585, 225));
    for (QLabel *label : Label1)
        label->setWordWrap(false);

    Command1 = makeButton(this, QStringLiteral("Command1"), u"OK", fromTwips(735, 1470, 1065, 330));
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
    Command1->setFocus(Qt::OtherFocusReason);
}

Form3::~Form3() = default;

namespace {

QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
        static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
        static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// A ridge line across the picture, from a few heights joined smoothly, as
// the top of a filled shape reaching down to `bottom`.
QPainterPath ridge(double width, double bottom, std::initializer_list<QPointF> tops)
{
    QPainterPath path(QPointF(0, bottom));
    QPointF previous = *tops.begin();
    path.lineTo(previous);
    for (auto it = tops.begin() + 1; it != tops.end(); ++it) {
        const double middle = (previous.x() + it->x()) / 2;
        path.cubicTo(QPointF(middle, previous.y()), QPointF(middle, it->y()), *it);
        previous = *it;
    }
    path.lineTo(width, bottom);
    path.closeSubpath();
    return path;
}

// A little film grain, the same every time, so the flat areas look taken
// rather than painted.
void addGrain(QImage &image)
{
    std::uint32_t seed = 0x2545F491u;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const int grain = static_cast<int>(seed % 9) - 4;
            auto channel = [grain](int value) { return std::clamp(value + grain, 0, 255); };
            line[x] = qRgb(channel(qRed(line[x])), channel(qGreen(line[x])), channel(qBlue(line[x])));
        }
    }
}

} // namespace

QImage AboutScene(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    const double w = size.width();
    const double h = size.height();
    const double horizon = h * 0.6;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Evening sky, deep blue above, warm at the horizon.
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0.0, QColor(38, 74, 150));
    sky.setColorAt(0.55, QColor(120, 160, 215));
    sky.setColorAt(0.85, QColor(236, 196, 160));
    sky.setColorAt(1.0, QColor(250, 170, 110));
    painter.fillRect(QRectF(0, 0, w, horizon), sky);

    // The sun low over the hills, with its glow.
    const QPointF sun(w * 0.7, horizon - h * 0.13);
    QRadialGradient glow(sun, h * 0.22);
    glow.setColorAt(0.0, QColor(255, 240, 200, 220));
    glow.setColorAt(1.0, QColor(255, 200, 140, 0));
    painter.setBrush(glow);
    painter.drawEllipse(sun, h * 0.22, h * 0.22);
    painter.setBrush(QColor(255, 248, 225));
    painter.drawEllipse(sun, h * 0.055, h * 0.055);

    // Far hills in the haze, then nearer green ones.
    QLinearGradient far(0, horizon - h * 0.2, 0, horizon);
    far.setColorAt(0, QColor(112, 128, 160));
    far.setColorAt(1, QColor(150, 150, 165));
    painter.setBrush(far);
    painter.drawPath(ridge(w, horizon + 1,
        {{0, horizon - h * 0.08}, {w * 0.3, horizon - h * 0.19}, {w * 0.55, horizon - h * 0.1},
            {w * 0.85, horizon - h * 0.16}, {w, horizon - h * 0.09}}));
    QLinearGradient near(0, horizon - h * 0.12, 0, horizon);
    near.setColorAt(0, QColor(72, 118, 62));
    near.setColorAt(1, QColor(34, 70, 38));
    painter.setBrush(near);
    painter.drawPath(ridge(w, horizon + 1,
        {{0, horizon - h * 0.11}, {w * 0.2, horizon - h * 0.05}, {w * 0.45, horizon - h * 0.02},
            {w * 0.7, horizon - h * 0.07}, {w, horizon - h * 0.01}}));

    // The lake, darker towards the front, with the sun's reflection.
    QLinearGradient water(0, horizon, 0, h);
    water.setColorAt(0, QColor(150, 150, 170));
    water.setColorAt(0.25, QColor(70, 105, 150));
    water.setColorAt(1, QColor(18, 42, 80));
    painter.fillRect(QRectF(0, horizon, w, h - horizon), water);
    for (int i = 0; i < 9; ++i) {
        const double y = horizon + 2 + i * (h - horizon) / 10;
        const double half = w * (0.09 - i * 0.006);
        painter.setBrush(mix(QColor(255, 230, 180), QColor(90, 120, 160), i / 9.0));
        painter.drawRect(QRectF(sun.x() - half, y, half * 2, 1));
    }
    painter.end();

    addGrain(image);
    return image;
}

LayerTable AboutSampleLayers()
{
    const Extent year = LayerExtent(YearLayer);
    const Extent dates = LayerExtent(DatesLayer);
    const int w = kAboutSampleSize.width();
    const int h = kAboutSampleSize.height();
    LayerTable layers;
    layers[YearLayer] = {(w - year.width) / 2, 8, 0, 1};
    layers[MonthLayer].Hide = 1;
    layers[DatesLayer] = {(w - dates.width) / 2, h - dates.height - 8, 0, 1};
    return layers;
}

QImage RenderAboutSample()
{
    // The engine reads its background from a file, as it does a photograph.
    QTemporaryDir dir;
    QString scenePath;
    if (dir.isValid()) {
        scenePath = dir.filePath(QStringLiteral("scene.bmp"));
        if (!AboutScene().save(scenePath, "BMP"))
            scenePath.clear();
    }

    CalendarState state;
    state.Layers = AboutSampleLayers();
    state.BackgroundPath = scenePath;

    ImageCanvas canvas;
    try {
        Redraw(canvas, state,
            {
                .yearText = QStringLiteral("2002"),
                .monthIndex = 4,
                .heightText = QString::number(kAboutSampleSize.height()),
                .widthText = QString::number(kAboutSampleSize.width()),
            });
    } catch (const CanvasError &) {
        // Cannot happen for this fixed date and size; the canvas stays cleared.
    }
    return canvas.image().copy();
}

} // namespace koyomira
