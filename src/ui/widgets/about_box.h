#pragma once

// Form3, the about box: the tool's name and version, its maker and a
// contact, and a sample of what the tool makes. OK or the close button
// closes it.

#include "canvas/layer_table.h"
#include "ui/widgets/tool_dialog.h"

#include <QImage>
#include <QSize>

#include <array>

class QLabel;
class QPushButton;

namespace koyomira {

class Form3 final : public ToolDialog {
    Q_OBJECT

public:
    explicit Form3(QWidget *parent = nullptr);
    ~Form3() override;
    Q_DISABLE_COPY_MOVE(Form3)

private:
    std::array<QLabel *, 3> Label1{}; // name and version, maker, contact
    QLabel *Image1 = nullptr;
    QPushButton *Command1 = nullptr;
};

inline constexpr QSize kAboutSampleSize{100, 120};

// The landscape the sample wallpaper is drawn over: sky, sun, hills and a
// lake with the sun's reflection, painted here, so the tool needs no
// photograph of anyone else's.
QImage AboutScene(QSize size = kAboutSampleSize);

// Where the sample shows its elements: the year label at the top and the
// dates grid at the bottom, both on backing boxes, the month label hidden.
LayerTable AboutSampleLayers();

// Image1's picture: the calendar engine's own output, AboutSampleLayers
// for May 2002, over AboutScene. A scene that cannot be handed to the
// engine leaves the calendar on a plain background.
QImage RenderAboutSample();

} // namespace koyomira
