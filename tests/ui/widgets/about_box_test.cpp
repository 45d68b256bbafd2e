// The about box: its layout and texts, closing it, the redraw after it, and
// the sample wallpaper the engine draws for it.
#include "support/window_fixture.h"

#include "canvas/canvas_surface.h"
#include "ui/widgets/about_box.h"

#include <QFontMetrics>
#include <QLabel>
#include <QSet>
#include <QTest>

using namespace koyomira;
using namespace koyomira::test;

namespace {

QColor colourOf(Rgb rgb)
{
    return QColor(rgb.r, rgb.g, rgb.b);
}

bool isTextColour(QRgb pixel)
{
    for (Rgb colour : {kRed, kBlack, kBlue, kShadowGrey}) {
        if (pixel == colourOf(colour).rgb())
            return true;
    }
    return false;
}

// Under a backing box every channel is at least the box's grey.
bool isBackingLight(QRgb pixel)
{
    return qRed(pixel) >= kShadowGrey.r && qGreen(pixel) >= kShadowGrey.g && qBlue(pixel) >= kShadowGrey.b;
}

QRect backingBox(const LayerTable &layers, int layer)
{
    const Extent extent = LayerExtent(layer);
    return {layers[layer].X, layers[layer].Y, extent.width + 1, extent.height + 1};
}

} // namespace

class TestAboutBox : public QObject {
    Q_OBJECT

private slots:
    void layout_placesTextsAndSample_data();
    void layout_placesTextsAndSample();
    void closing_redrawsWindow_data();
    void closing_redrawsWindow();
    void sample_isEngineWallpaperOverPicture();
};

void TestAboutBox::layout_placesTextsAndSample_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::newRow("Label1(0)") << "Label1(0)" << QRect(21, 14, 239, 15);
    QTest::newRow("Label1(1)") << "Label1(1)" << QRect(21, 42, 239, 15);
    QTest::newRow("Label1(2)") << "Label1(2)" << QRect(21, 70, 239, 15);
    QTest::newRow("Image1") << "Image1" << QRect(168, 7, 100, 120);
    QTest::newRow("Command1") << "Command1" << QRect(49, 98, 71, 22);
}

void TestAboutBox::layout_placesTextsAndSample()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    Form3 dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("バージョン情報"));
    QCOMPARE(dialog.size(), QSize(276, 132));
    auto *control = dialog.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);

    if (auto *label = qobject_cast<QLabel *>(control); label && name.startsWith(u"Label1")) {
        const QString text = label->text();
        if (name == u"Label1(0)")
            QCOMPARE(text, QStringLiteral("コヨミラ Ver.0.1"));
        else if (name == u"Label1(2)")
            QVERIFY2(text.startsWith(QStringLiteral("Mail： ")), qPrintable(text));
        else
            QVERIFY(!text.trimmed().isEmpty());
        // Transparent, and the text ends before the sample starts.
        QVERIFY(!label->autoFillBackground());
        QVERIFY2(place.left() + QFontMetrics(label->font()).horizontalAdvance(text) < 168, qPrintable(text));
    } else if (name == u"Command1") {
        QCOMPARE(static_cast<QPushButton *>(control)->text(), QStringLiteral("OK"));
    } else if (name == u"Image1") {
        const QPixmap shown = static_cast<QLabel *>(control)->pixmap();
        QCOMPARE(shown.size(), QSize(100, 120));
        QCOMPARE(shown.toImage().convertToFormat(QImage::Format_RGB32), RenderAboutSample());
    }
}

void TestAboutBox::closing_redrawsWindow_data()
{
    QTest::addColumn<bool>("byOk");
    QTest::newRow("OK") << true;
    QTest::newRow("close button") << false;
}

void TestAboutBox::closing_redrawsWindow()
{
    QFETCH(bool, byOk);
    WindowFixture f;
    f.text1(0)->setText(QStringLiteral("1999")); // not drawn yet
    bool closed = false;
    f.dialogs.onModal = [&](QDialog &dialog) {
        if (byOk)
            QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        else
            dialog.close();
        closed = !dialog.isVisible();
    };
    f.window->Command1Click(AboutCommand);

    QVERIFY(closed);
    QCOMPARE(f.dialogs.modals, std::vector<QString>{QStringLiteral("Form3")});
    QCOMPARE(yearShown(*f.window), 1999);
    QCOMPARE(f.picture(), f.expectedPicture());
}

void TestAboutBox::sample_isEngineWallpaperOverPicture()
{
    const QImage sample = RenderAboutSample();
    QCOMPARE(sample.size(), QSize(100, 120));

    const LayerTable layers = AboutSampleLayers();
    QCOMPARE(layers[MonthLayer].Hide, 1);
    const QRect boxes[] = {backingBox(layers, DatesLayer), backingBox(layers, YearLayer)};
    QSet<QRgb> colours;
    QSet<QRgb> sceneColours;
    int lightInBoxes = 0;
    int darkOutside = 0;
    for (int y = 0; y < sample.height(); ++y) {
        for (int x = 0; x < sample.width(); ++x) {
            const QRgb pixel = sample.pixel(x, y);
            colours.insert(pixel);
            const bool inBox = boxes[0].contains(x, y) || boxes[1].contains(x, y);
            if (inBox) {
                // The box and the text on it, nothing of the picture as it was.
                QVERIFY2(isTextColour(pixel) || isBackingLight(pixel),
                    qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
                lightInBoxes += isBackingLight(pixel) && !isTextColour(pixel);
            } else if (!isTextColour(pixel)) {
                sceneColours.insert(pixel);
                darkOutside += !isBackingLight(pixel);
            }
        }
    }
    // Both elements are drawn in their colours with their grey shadow.
    for (Rgb colour : {kRed, kBlack, kBlue, kShadowGrey})
        QVERIFY(colours.contains(colourOf(colour).rgb()));
    QVERIFY(lightInBoxes > (boxes[0].width() * boxes[0].height()) / 3);
    // Around the boxes lies a picture, not a flat fill.
    QVERIFY2(sceneColours.size() > 500, qPrintable(QString::number(sceneColours.size())));
    QVERIFY(darkOutside > 2000);
}

QTEST_MAIN(TestAboutBox)
#include "about_box_test.moc"
