#pragma once

// The main window, Form1.
//
// How data flows: the year, month and size boxes and the layer selector are
// the inputs of the picture and are read afresh by every redraw (command 0).
// The layer table, the background path and the canvas live here for the
// whole run. The controls' handlers change the layer table and then ask for
// command 0; Redraw rebuilds the canvas from scratch and calls
// SyncLayerControls, which shows the selected layer in the check buttons and
// scroll bars and holds it inside the canvas. Waku shows the canvas after
// every command, whether it finished or not.
//
// The settings commands save and load through one record that lives here
// for the whole run (LoadSaveSettings fills it from the state, the boxes and
// Text2, and a load shows it there). The size list dialog hands its pick to
// the size boxes; every dialog is run through Dialogs, and each command that
// shows one redraws when it closes.

#include "canvas/arrangement.h"
#include "canvas/redraw.h"
#include "raster/image_canvas.h"
#include "settings/settings_file.h"
#include "ui/widgets/dialogs.h"

#include <QDate>
#include <QElapsedTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <utility>

class QComboBox;
class QSettings;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QSpinBox;
class QTimer;

namespace koyomira {

class CanvasView;
class TextBox;

// Command1 indexes: the buttons' own, and 0 for a redraw.
enum Command : int {
    RedrawCommand = 0,
    ChooseBackgroundCommand = 1,
    SavePictureCommand = 2,
    SaveSettingsCommand = 3,
    LoadSettingsCommand = 4,
    SizeListCommand = 5,
    SaveYearCommand = 6,
    AboutCommand = 99,
};

class Form1 final : public QWidget, private SettingsHost {
    Q_OBJECT

public:
    // When the window's controls and canvas are made: at once, or, for the
    // program's start, once the window has shown its first frame, so that
    // it comes up as fast as an empty window and fills in a frame later.
    enum class Start { Now, AfterFirstFrame };

    // `today` gives the date the window starts on; empty for the system's.
    explicit Form1(Dialogs &dialogs, std::function<QDate()> today = {}, QWidget *parent = nullptr,
        Start start = Start::Now);
    ~Form1() override;
    Q_DISABLE_COPY_MOVE(Form1)

    // DialogNames slots: the remembered file name of each kind of file.
    enum DialogSlot : int { SettingsFiles = 0, BackgroundPictures = 1, SavedPictures = 2 };

    // The command handler: the buttons raise their own index, the other
    // controls raise 0 to redraw. Any failure ends the command silently,
    // but for a file that could not be saved or read, which the message
    // box "ミスってます。" reports; what it did before stays done.
    void Command1Click(int index);

    // Shows the selected layer in the layer controls and sets the scroll
    // ranges, without firing the controls' reactions. Returns whether the
    // selected layer had to be moved back inside the canvas; a caller other
    // than Redraw then redraws.
    bool SyncLayerControls();

    // Fits the arrangement last placed to the canvas and the options, as
    // every redraw does; see arrangement.h.
    void KeepArrangement();
    // Takes the layers as they stand as placed with the present options:
    // after a load, or a command that sets layers and options at once.
    void PlaceArrangement();

    CalendarState &state() { return state_; }
    const CalendarState &state() const { return state_; }
    ImageCanvas &canvas() { return canvas_; }
    const std::array<QString, 3> &dialogNames() const { return DialogNames; }

    // Shows the calendar's options (scale, holidays) in their controls,
    // without firing the controls' reactions.
    void SyncOptionControls();

    // What the picture is drawn from, as the controls hold it now.
    RedrawInputs redrawInputs() const;

    // What the window remembers between runs, in `memory` (the program's
    // QSettings; tests give one of their own): its size and place, the
    // name each file dialog last took, and, when it closes, the last
    // arrangement with the month shown and 等倍. Geometry takes effect at
    // once; the names once the controls are made. Without it nothing is
    // remembered.
    void remember(QSettings &memory);

    // Offers the arrangement the window last closed with, if it remembers
    // one: Yes shows it (and, on a window never sized by the user, gives a
    // large canvas the room of two thirds of the screen's height); No
    // leaves the start as it is. The program calls it once the window is
    // up.
    void offerLastArrangement();

    // The list.txt the size list reads; empty (the default) for the
    // program's folder, or the installed data folder when that has none.
    void setSizeListFile(const QString &path) { sizeListFile_ = path; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void finishStart(); // the controls, the canvas and the first redraw
    void applyMemory(); // the remembered dialog names, once the controls are made
    void rememberOnClose();
    QString lastArrangementFile() const; // a .SET beside the memory's file
    void fitMinimumSize(); // no control cut off below it
    void giveCanvasRoom(); // the room a large canvas needs, within the screen
    void buildControls();
    void connectReactions();
    void Load();
    void InitMainWindow();

    // Reactions of the controls other than the buttons.
    void Check1Click(int index);
    bool Text1KeyDown(int index, int key);
    void Text1Edited(int index);
    void HScroll1Change();
    void VScroll1Change();
    void HScroll1LostFocus();
    void VScroll1LostFocus();
    void Combo2Click();
    void Combo3Click();
    void Check2Click();
    void Check3Click();
    void buildLookControls();
    // Changes the options as the look's controls ask, shows them and redraws.
    void changeOption(const std::function<void(CalendarOptions &)> &change);
    void ChooseOwnColour(int part); // 0 weekdays .. 4 the shadow
    void ArrangeForPictureClick();
    void UndoArrangeClick();
    static bool stepScrollBar(QScrollBar *bar, int key);

    // Placing the elements on the canvas itself: pressing over an element
    // selects it (the one drawn on top), dragging moves it within the
    // scroll bars' ranges, the arrow keys step the selected one.
    int layerAt(QPoint at); // the element drawn on top there, or -1
    void WakuPressed(QPoint at);
    void WakuDragged(QPoint at);
    void WakuStepped(int dx, int dy);
    void WakuPaged(int pages);
    QRect focusMarkRect(const QWidget *control) const;
    void paintFocusMark(); // around the focused canvas or position bar
    // Puts the selected element there, within the scroll bars' ranges, and
    // redraws: at once, or, during a drag, within the frame.
    void moveSelectedLayerTo(qint64 x, qint64 y, bool withinFrame = false);

    // The photo, filled or fitted: dragged where no element is, zoomed by
    // the wheel about the pointer, put back whole and centred by the 0 key.
    bool photoMovable() const;
    void placePhoto(const PhotoPlacement &placement, bool withinFrame = false);
    void WakuWheeled(QPoint at, int notches);
    void WakuReset();
    void Combo4Click();
    void Command2Click();
    void Check4Click();
    void showWakuCursor(QPoint at);

    // A redraw a drag asks for: drawn at once when the last one was a frame
    // ago or more, else once at the next frame, however many moves come
    // before it, so that a pointer faster than the screen costs one redraw
    // a frame. finishFrameRedraw draws what still waits (a drag's end).
    // Every drag on the canvas goes through these.
    void redrawWithinFrame();
    void finishFrameRedraw();

    // The commands of the buttons.
    void ChooseBackground();
    void SavePicture();
    void SaveOrLoadSettings(SettingsMode mode);
    void ShowSizeList();
    void ShowAbout();
    void SaveYear();

    // What the settings file reads and shows: the boxes, Text2, the message.
    QString layerText(int i) const override;
    void setLayerText(int i, const QString &text) override;
    QString backgroundText() const override;
    void setBackgroundText(const QString &text) override;
    void showSettingsError() override;

    // Shows the file dialog of a command for one kind of file, with the
    // command's caption, starting from its remembered name, and remembers
    // the name chosen. A save dialog asks before replacing a file, unless
    // told not to. Nothing when the user cancelled.
    std::optional<QString> askFileName(int command, Dialogs::FileMode mode, DialogSlot slot,
        QStringView filter, bool confirmOverwrite = true);

    // Runs part of a command or reaction; a failure ends it without a word.
    static void silently(const std::function<void()> &step);
    void showCanvas();

    // Where the canvas area may reach at the window's present size without
    // touching another control: from the canvas's design place, or, for a
    // canvas too large for that, from the right of the controls below it
    // down to the window's foot, whichever shows more of the picture. The
    // area is placed there at the canvas's shown size, with a scroll bar
    // where a canvas shown at actual size does not fit.
    QRect wakuRoomFrom(QPoint topLeft) const;
    QRect wakuRoom() const;
    void placeWakuArea();

    Dialogs &dialogs_;
    std::function<QDate()> today_;
    ImageCanvas canvas_;
    CalendarState state_;
    std::array<QString, 3> DialogNames;
    SettingsRec settingsRec_; // the run-long SettingsRec
    KeptArrangement kept_; // the arrangement as placed
    LayerTable fitted_; // the layers and options of the last fit
    CalendarOptions fittedWith_;
    QString sizeListFile_;

    // An element or the photo being dragged: where the press was and where
    // it stood.
    struct Drag {
        int layer = 0; // -1: the photo
        QPoint pressedAt;
        std::int32_t startX = 0;
        std::int32_t startY = 0;
        PhotoPlacement photo{};
    };
    std::optional<Drag> drag_;
    bool started_ = false; // finishStart has run
    QSettings *memory_ = nullptr;
    QMetaObject::Connection focusWatch_; // repaints the focus mark
    bool offerPending_ = false; // asked for before the controls were made
    QTimer *frameTimer_ = nullptr;
    QElapsedTimer lastFrameRedraw_;
    bool frameRedrawPending_ = false;

    // Controls, named as in the window's design; arrays are indexed alike.
    QLabel *Label2 = nullptr;
    std::array<QPushButton *, 2> Check1{};
    QComboBox *Combo2 = nullptr;
    std::array<QLabel *, 5> Label1{};
    std::array<TextBox *, 3> Text1{};
    QScrollBar *HScroll1 = nullptr;
    QScrollBar *VScroll1 = nullptr;
    QScrollArea *wakuArea_ = nullptr; // lets a canvas larger than the window be scrolled
    CanvasView *Waku = nullptr;
    QComboBox *Combo1 = nullptr;
    std::map<int, QPushButton *> Command1; // indexes 1, 2, 3, 4, 5, 6 and 99
    QLineEdit *Text2 = nullptr;
    // Beyond the classic design: the scale ("倍率"), the holidays ("祝日")
    // and the view at actual size ("等倍").
    QLabel *Label3 = nullptr;
    QComboBox *Combo3 = nullptr;
    QPushButton *Check2 = nullptr;
    QPushButton *Check3 = nullptr;
    // The look's controls, under the classic design (buildLookControls).
    QComboBox *TextColours_ = nullptr; // 標準, 白文字, 自動, 指定色
    QPushButton *OwnColours_ = nullptr; // 色…, a menu of the five colours
    QComboBox *BackingStyle_ = nullptr; // 標準, 白, 黒
    QSpinBox *PanelOpacity_ = nullptr;
    QPushButton *PanelRounded_ = nullptr; // 角丸
    QComboBox *MonthSize_ = nullptr; // ×1 .. ×3
    QPushButton *MondayFirst_ = nullptr; // 月曜始まり
    QPushButton *ArrangeButton_ = nullptr; // おまかせ配置
    QPushButton *UndoArrangeButton_ = nullptr; // 元に戻す
    QPushButton *LockGuide_ = nullptr; // ロック画面の目安
    // What おまかせ配置 replaced, for its undo.
    std::optional<std::pair<LayerTable, CalendarOptions>> beforeArranging_;
    // The photo's placement ("原寸", "画面いっぱい", "全体"), the margins'
    // colour ("余白色…") and blurred margins ("ぼかし"), and the zoom shown.
    QComboBox *Combo4 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Check4 = nullptr;
    QLabel *Label4 = nullptr;
};

} // namespace koyomira
