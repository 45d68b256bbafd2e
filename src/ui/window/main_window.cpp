// Form1: layout, start-up, the layer controls and the reactions of the
// controls. The commands of the buttons are in commands.cpp.
#include "ui/window/main_window.h"

#include "canvas/element_ink.h"
#include "canvas/numeric_text.h"
#include "ui/widgets/canvas_view.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/form_design.h"
#include "ui/widgets/text_box.h"
#include "ui/widgets/texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <malloc.h>
#include <tuple>
#include <utility>

namespace koyomira {

namespace {

// The classic design's width, and its height with the rows of the look's
// controls under it (kLookRows).
constexpr int kLookTop = 3885; // twips, a row below the classic design's last
constexpr int kLookRowPitch = 420;
constexpr int kLookRows = 5;
// The photo's placement in a row of its own under them, left of the
// canvas's room so that it never narrows it.
constexpr int kPhotoRowTop = kLookTop + kLookRows * kLookRowPitch;
constexpr QSize kClientSize{
    6285 / kTwipsPerPixel, (kPhotoRowTop + kLookRowPitch - 90 + 105) / kTwipsPerPixel};
constexpr QRect kWakuDesign = fromTwips(3570, 840, 1695, 2325);
constexpr int kMargin = 105 / kTwipsPerPixel; // between the controls and the window's edge

// What typing may leave in a size box: as many digits as the largest side
// the canvas takes, so that a phone's 1080 or 2400 can be typed.
constexpr int kSizeBoxLimit = 4;
static_assert(CanvasSurface::kMaxSide >= 1000 && CanvasSurface::kMaxSide <= 9999);

// The floor of the arrow-key step in the year and size boxes.
constexpr qint64 kStepFloor = 50;

QScrollBar *makeScrollBar(
    QWidget *parent, const QString &objectName, Qt::Orientation orientation, QRect place)
{
    auto *bar = new QScrollBar(orientation, parent);
    bar->setObjectName(objectName);
    bar->setGeometry(place);
    bar->setRange(0, kScrollCeiling);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    bar->setFocusPolicy(Qt::StrongFocus);
    return bar;
}

// Where SyncLayerControls shows a position on a scroll bar: limited to what
// the bar reached when the position was set on it, then to its range.
int shownPosition(std::int32_t position, const QScrollBar &bar)
{
    return std::min(ShownPosition(position, bar.maximum(), bar.minimum()), bar.maximum());
}

} // namespace

namespace {

// Large blocks (a photo's part, a copy of the canvas) are mapped each on
// its own and handed back to the system when freed. The allocator would
// otherwise raise its threshold to the size of the first such block freed
// and put the next one in its heap, where a part freed while another is
// read (the photo's drag reads the photo again now and then) can stay
// resident as a hole beside it: the window's peak then took a photo's part
// more. The window only: a year's pictures reuse their blocks.
void mapLargeBlocksApart()
{
    constexpr int kLargeBlock = 1 << 20;
    static const bool once = mallopt(M_MMAP_THRESHOLD, kLargeBlock) != 0;
    Q_UNUSED(once);
}

} // namespace

Form1::Form1(Dialogs &dialogs, std::function<QDate()> today, QWidget *parent, Start start)
    : QWidget(parent)
    , dialogs_(dialogs)
    , today_(std::move(today))
{
    mapLargeBlocksApart();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kAppTitle.toString());
    setFont(captionFont(font()));
    resize(kClientSize);
    if (const QScreen *screen = this->screen())
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
    if (start == Start::Now)
        finishStart();
}

void Form1::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (started_)
        paintFocusMark();
    // The first frame, empty, is on its way to the screen: the rest follows
    // it at the next turn of the event loop.
    if (!started_)
        QTimer::singleShot(0, this, [this] {
            if (!started_) {
                finishStart();
                // Made after the window was shown, the controls show now.
                for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                    if (!child->isWindow())
                        child->show();
                }
            }
        });
}

void Form1::finishStart()
{
    started_ = true;
    buildControls();
    frameTimer_ = new QTimer(this);
    frameTimer_->setSingleShot(true);
    frameTimer_->setTimerType(Qt::PreciseTimer);
    connect(frameTimer_, &QTimer::timeout, this, &Form1::finishFrameRedraw);
    canvas_.setWindowColor(palette().color(QPalette::Base));
    canvas_.setDecodeHeadroom(true);
    state_.RefreshLayerControls = [this] {
        KeepArrangement();
        SyncLayerControls();
    };

    Load();
    connectReactions();
    fitMinimumSize();
    placeWakuArea();
    Waku->setFocus(Qt::OtherFocusReason);
    applyMemory();
    if (offerPending_)
        QTimer::singleShot(0, this, &Form1::offerLastArrangement);
}

namespace {

// The keys of the window's memory.
constexpr QLatin1StringView kGeometryKey("window/geometry");
constexpr QLatin1StringView kMonthKey("last/month");
constexpr QLatin1StringView kActualSizeKey("last/actualSize");
QString dialogKey(int slot)
{
    return u"dialogs/" + QString::number(slot);
}

} // namespace

void Form1::remember(QSettings &memory)
{
    memory_ = &memory;
    const QByteArray geometry = memory.value(kGeometryKey).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry); // on a screen still there, as Qt places it
    if (started_)
        applyMemory();
}

void Form1::applyMemory()
{
    if (!memory_)
        return;
    for (int slot = 0; slot < int(DialogNames.size()); ++slot) {
        const QString name = memory_->value(dialogKey(slot)).toString();
        if (!name.isEmpty())
            DialogNames[size_t(slot)] = name;
    }
}

QString Form1::lastArrangementFile() const
{
    return QFileInfo(memory_->fileName()).absolutePath() + QStringLiteral("/last-arrangement.SET");
}

void Form1::offerLastArrangement()
{
    if (!started_) {
        offerPending_ = true;
        return;
    }
    offerPending_ = false;
    if (!memory_ || !QFileInfo(lastArrangementFile()).isFile())
        return;
    if (!dialogs_.askYesNo(this, kAppTitle.toString(), kOfferLastArrangement.toString()))
        return;
    silently([this] {
        if (LoadSaveSettings(SettingsMode::Load, lastArrangementFile(), settingsRec_, state_, *this))
            PlaceArrangement();
        SyncOptionControls();
        const int month = memory_->value(kMonthKey, -1).toInt();
        if (month >= 0 && month < Combo1->count()) {
            const QSignalBlocker block(Combo1);
            Combo1->setCurrentIndex(month);
        }
        const bool actual = memory_->value(kActualSizeKey, false).toBool();
        Check3->setChecked(actual);
        Waku->setActualSize(actual);
        Command1Click(RedrawCommand);
        if (memory_->value(kGeometryKey).toByteArray().isEmpty())
            giveCanvasRoom();
    });
}

// Saved as the arrangement is, quietly: a failure here must not stop the
// window from closing.
void Form1::rememberOnClose()
{
    if (!memory_)
        return;
    memory_->setValue(kGeometryKey, saveGeometry());
    memory_->setValue(kMonthKey, Combo1->currentIndex());
    memory_->setValue(kActualSizeKey, Check3->isChecked());
    SettingsRec rec = settingsRec_;
    rec.Layers = state_.Layers;
    for (int i = 0; i < kLayerCount; ++i)
        rec.Texts[static_cast<size_t>(i)] = layerText(i);
    SetBackgroundPath(rec, state_.BackgroundPath);
    SetOptions(rec, state_.Options);
    QDir().mkpath(QFileInfo(lastArrangementFile()).absolutePath());
    SaveSettingsFile(lastArrangementFile(), rec);
    memory_->sync();
}

void Form1::fitMinimumSize()
{
    // Every control but the canvas's area, which takes what room is left.
    QRect controls;
    for (const QWidget *control : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (control != wakuArea_ && !control->isWindow())
            controls |= control->geometry();
    }
    setMinimumSize(std::max(controls.right(), kWakuDesign.right()) + 1 + kMargin,
        std::max(controls.bottom(), kWakuDesign.bottom()) + 1 + kMargin);
}

// A canvas larger than the window shows it gets a window two thirds of the
// screen's height (more if the controls need it), as wide as the controls
// and the canvas at that height, within the screen and centred on it.
void Form1::giveCanvasRoom()
{
    const QScreen *screen = this->screen();
    if (!screen || canvas_.width() <= 0 || canvas_.height() <= 0)
        return;
    const QRect room = wakuRoom();
    if (canvas_.width() <= room.width() && canvas_.height() <= room.height())
        return;
    const QRect available = screen->availableGeometry();
    const int frameHeight = frameGeometry().height() - height();
    const int frameWidth = frameGeometry().width() - width();
    const int height = std::max({minimumHeight(), this->height(), available.height() * 2 / 3 - frameHeight});
    const int shownHeight = height - room.top() - kMargin;
    const int shownWidth = int(qint64(shownHeight) * canvas_.width() / canvas_.height());
    const int width = std::clamp(room.left() + shownWidth + kMargin + 2 * kMargin,
        std::max(minimumWidth(), this->width()), available.width() - frameWidth);
    resize(width, std::min(height, available.height() - frameHeight));
    move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(), available).topLeft());
    placeWakuArea();
}

Form1::~Form1()
{
    // The focus leaves the controls as they go, after this part of the
    // window is gone.
    disconnect(focusWatch_);
    state_.RefreshLayerControls = nullptr;
    // The focus leaves the controls as they are destroyed, after this
    // window is no longer a Form1: the focus mark must not hear of it.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void Form1::buildControls()
{
    Label2 = makeLabel(this, QStringLiteral("Label2"), u"★カレンダーを作成   　　　　　　操作→",
        fromTwips(105, 210, 3690, 330));

    static constexpr std::array<QStringView, 2> checkCaptions{u"Hide", u"下地"};
    static constexpr std::array<QRect, 2> checkPlaces{
        fromTwips(4410, 105, 750, 330), fromTwips(5250, 105, 750, 330)};
    for (int i = 0; i < 2; ++i) {
        Check1[i] = makeButton(this, indexed("Check1", i), checkCaptions[i], checkPlaces[i]);
        Check1[i]->setCheckable(true); // a check box shown as a toggle button
    }

    Combo2 = new QComboBox(this);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    Combo2->setGeometry(fromTwips(3150, 105, 1170, 300));

    struct LabelDesign {
        QStringView caption;
        QRect place;
    };
    static constexpr std::array<LabelDesign, 5> labels{{
        {u"何月？", fromTwips(105, 945, 855, 330)},
        {u"何年？（西暦） カーソルで変化", fromTwips(105, 525, 1275, 540)},
        {u"縦サイズ", fromTwips(315, 1575, 855, 330)},
        {u"横サイズ", fromTwips(315, 1890, 855, 330)},
        {u"画像サイズ(カーソルで変更)", fromTwips(210, 1365, 2430, 330)},
    }};
    for (int i = 0; i < 5; ++i)
        Label1[i] = makeLabel(this, indexed("Label1", i), labels[i].caption, labels[i].place);

    static constexpr std::array<QRect, 3> textPlaces{
        fromTwips(1470, 525, 1380, 330), fromTwips(1470, 1575, 1380, 285), fromTwips(1470, 1890, 1380, 285)};
    for (int i = 0; i < 3; ++i) {
        Text1[i] = new TextBox(this);
        Text1[i]->setObjectName(indexed("Text1", i));
        Text1[i]->setGeometry(textPlaces[i]);
        if (i > 0)
            Text1[i]->setTypedLengthLimit(kSizeBoxLimit);
    }

    HScroll1
        = makeScrollBar(this, QStringLiteral("HScroll1"), Qt::Horizontal, fromTwips(3465, 525, 1695, 225));
    VScroll1 = makeScrollBar(this, QStringLiteral("VScroll1"), Qt::Vertical, fromTwips(3255, 735, 225, 2430));

    // Waku sits at its design place, in an area that takes the canvas's
    // size as far as the window leaves room beside the other controls, and
    // scrolls a canvas larger than that, its scroll bars next to the
    // picture (placeWakuArea).
    wakuArea_ = new QScrollArea(this);
    wakuArea_->setObjectName(QStringLiteral("WakuArea"));
    wakuArea_->setFrameShape(QFrame::NoFrame);
    wakuArea_->setFocusPolicy(Qt::NoFocus);
    wakuArea_->setBackgroundRole(QPalette::Window);
    wakuArea_->viewport()->setAutoFillBackground(false);
    wakuArea_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    wakuArea_->horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    wakuArea_->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    Waku = new CanvasView(canvas_);
    Waku->setObjectName(QStringLiteral("Waku"));
    wakuArea_->setWidget(Waku);
    wakuArea_->setGeometry(kWakuDesign);

    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setGeometry(fromTwips(1470, 945, 1380, 300));

    struct ButtonDesign {
        int index;
        QStringView caption;
        QRect place;
    };
    static constexpr std::array<ButtonDesign, 7> buttons{{
        {SizeListCommand, u"ｻｲｽﾞﾘｽﾄ", fromTwips(105, 2205, 1065, 330)},
        {ChooseBackgroundCommand, u"背景選択", fromTwips(105, 2625, 1065, 330)},
        {SavePictureCommand, u"画像保存", fromTwips(1260, 2625, 1065, 330)},
        {SaveSettingsCommand, u"設定保存", fromTwips(105, 3465, 1275, 330)},
        {LoadSettingsCommand, u"設定呼出", fromTwips(1470, 3465, 1275, 330)},
        {AboutCommand, u"バージョン情報", fromTwips(2835, 3465, 1380, 330)},
        // Beyond the classic design, in the room it leaves free.
        {SaveYearCommand, u"年間保存", fromTwips(2385, 2625, 840, 330)},
    }};
    for (const ButtonDesign &design : buttons)
        Command1[design.index]
            = makeButton(this, indexed("Command1", design.index), design.caption, design.place);
    Command1[ChooseBackgroundCommand]->setToolTip(QStringLiteral("これで選ばないと出ないよ…"));
    Command1[SaveYearCommand]->setToolTip(
        QStringLiteral("表示している年の12か月を、名前に -01 ～ -12 を付けて保存します"));

    // The calendar's options and the view, in the room the classic design
    // leaves free: the scale and the holidays beside "ｻｲｽﾞﾘｽﾄ", the view at
    // actual size under "下地".
    Label3 = makeLabel(this, QStringLiteral("Label3"), u"倍率", fromTwips(1260, 2250, 420, 285));
    Combo3 = new QComboBox(this);
    Combo3->setObjectName(QStringLiteral("Combo3"));
    Combo3->setGeometry(fromTwips(1680, 2205, 900, 300));
    for (int scale = Scale::kMin; scale <= Scale::kMax; ++scale)
        Combo3->addItem(u'×' + QString::number(scale));
    Combo3->setToolTip(QStringLiteral("カレンダーの大きさ（×1 がもとの大きさ）"));
    Check2 = makeButton(this, QStringLiteral("Check2"), u"祝日", fromTwips(2655, 2205, 540, 330));
    Check2->setCheckable(true);
    Check2->setToolTip(QStringLiteral("祝日・振替休日・国民の休日を赤で表示します"));
    Check3 = makeButton(this, QStringLiteral("Check3"), u"等倍", fromTwips(5250, 495, 750, 300));
    Check3->setCheckable(true);
    Check3->setToolTip(QStringLiteral("大きな画像を縮小せず、等倍でスクロールして表示します"));

    buildLookControls();
    // The photo's placement.
    Combo4 = new QComboBox(this);
    Combo4->setObjectName(QStringLiteral("Combo4"));
    Combo4->setGeometry(fromTwips(105, kPhotoRowTop + 15, 1380, 300));
    Combo4->addItems({QStringLiteral("原寸"), QStringLiteral("画面いっぱい"), QStringLiteral("全体")});
    Combo4->setToolTip(QStringLiteral(
        "写真の置き方：原寸は左上に元の大きさで、画面いっぱいは隙間なく、全体は写真全体が入るように。"
        "画像の上でドラッグして動かし、ホイールで拡大、0 キーで元に戻します"));
    Command2
        = makeButton(this, QStringLiteral("Command2"), u"余白色…", fromTwips(1545, kPhotoRowTop, 825, 330));
    Command2->setToolTip(QStringLiteral("全体のとき、写真の周りの余白の色を選びます"));
    Check4 = makeButton(this, QStringLiteral("Check4"), u"ぼかし", fromTwips(2430, kPhotoRowTop, 615, 330));
    Check4->setCheckable(true);
    Check4->setToolTip(QStringLiteral("全体のとき、余白を写真をぼかして拡大したもので埋めます"));
    Label4 = makeLabel(this, QStringLiteral("Label4"), u"", fromTwips(3090, kPhotoRowTop + 45, 465, 285));
    Label4->setToolTip(QStringLiteral("写真の拡大率（ホイールで変わります）"));

    // The position bars and the view's own scroll bars frame the picture
    // alike: their tips tell them apart.
    HScroll1->setToolTip(QStringLiteral("選んだ要素の横の位置（PageUp/PageDown で 1/10 ずつ）"));
    VScroll1->setToolTip(QStringLiteral("選んだ要素の縦の位置（PageUp/PageDown で 1/10 ずつ）"));
    wakuArea_->horizontalScrollBar()->setToolTip(
        QStringLiteral("表示のスクロール（中ボタンのドラッグでも）"));
    wakuArea_->verticalScrollBar()->setToolTip(QStringLiteral("表示のスクロール（中ボタンのドラッグでも）"));

    // The usual keys for the file commands, on the whole window.
    struct ShortcutDesign {
        int index;
        QKeySequence keys;
    };
    const std::array<ShortcutDesign, 3> shortcuts{{
        {SavePictureCommand, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {SaveSettingsCommand, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {LoadSettingsCommand, QKeySequence(Qt::CTRL | Qt::Key_O)},
    }};
    for (const ShortcutDesign &design : shortcuts) {
        auto *shortcut = new QShortcut(design.keys, this);
        shortcut->setObjectName(u"Shortcut" + QString::number(design.index));
        connect(
            shortcut, &QShortcut::activated, this, [this, index = design.index] { Command1Click(index); });
        Command1[design.index]->setToolTip(design.keys.toString(QKeySequence::NativeText));
    }

    Text2 = new QLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setGeometry(fromTwips(105, 3045, 3060, 330));
    Text2->setToolTip(QStringLiteral("こっちでコピペしても無駄よ。。。"));

    // The classic order, each later control next to its neighbour: the
    // photo's placement after 背景選択, 年間保存 after 画像保存, 等倍 after 下地
    // (the view's controls at the top right), 倍率 and 祝日 after ｻｲｽﾞﾘｽﾄ; the
    // look's rows under the classic design come last, as they read.
    const std::array<QWidget *, 34> tabOrder{Waku, Text1[0], Combo1, VScroll1, HScroll1, Command1[1], Combo4,
        Command2, Check4, Command1[2], Command1[SaveYearCommand], Text2, Text1[1], Text1[2], Combo2,
        Check1[0], Command1[3], Command1[4], Check1[1], Check3, Command1[5], Combo3, Check2, Command1[99],
        TextColours_, OwnColours_, BackingStyle_, PanelOpacity_, PanelRounded_, MonthSize_, MondayFirst_,
        ArrangeButton_, UndoArrangeButton_, LockGuide_};
    for (size_t i = 0; i + 1 < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);
}

// The look's controls, in rows under the classic design, left of where the
// canvas may grow, so they overlap nothing at any window size: 文字色 and the
// user's colours; 下地's kind, its opacity and corners; the month label's
// size and 月曜始まり; おまかせ配置 and its undo; ロック画面の目安.
void Form1::buildLookControls()
{
    auto row = [](int n) { return kLookTop + n * kLookRowPitch; };
    auto combo = [this](const QString &name, QRect place, const QStringList &items) {
        auto *box = new QComboBox(this);
        box->setObjectName(name);
        box->setGeometry(place);
        box->addItems(items);
        return box;
    };
    auto toggle = [this](const QString &name, QStringView caption, QRect place) {
        QPushButton *button = makeButton(this, name, caption, place);
        button->setCheckable(true);
        return button;
    };

    makeLabel(this, QStringLiteral("TextColoursLabel"), u"文字色", fromTwips(105, row(0) + 45, 600, 285));
    TextColours_ = combo(QStringLiteral("TextColours"), fromTwips(720, row(0), 1050, 300),
        {QStringLiteral("標準"), QStringLiteral("白文字"), QStringLiteral("自動"), QStringLiteral("指定色")});
    TextColours_->setToolTip(QStringLiteral("自動: 要素ごとに、下の写真に対して読みやすい方の色を選びます"));
    OwnColours_ = makeButton(this, QStringLiteral("OwnColours"), u"色…", fromTwips(1830, row(0), 780, 330));
    OwnColours_->setToolTip(QStringLiteral("指定色の平日・日曜祝日・土曜・月と年・影の色を選びます"));
    auto *ownMenu = new QMenu(OwnColours_);
    static constexpr std::array<QStringView, 5> ownParts{
        u"平日の色…", u"日曜・祝日の色…", u"土曜の色…", u"月と年の色…", u"影の色…"};
    for (int part = 0; part < int(ownParts.size()); ++part) {
        QAction *action = ownMenu->addAction(ownParts[static_cast<size_t>(part)].toString());
        connect(action, &QAction::triggered, this, [this, part] { ChooseOwnColour(part); });
    }
    OwnColours_->setMenu(ownMenu);

    makeLabel(this, QStringLiteral("BackingStyleLabel"), u"下地", fromTwips(105, row(1) + 45, 600, 285));
    BackingStyle_ = combo(QStringLiteral("BackingStyle"), fromTwips(720, row(1), 1050, 300),
        {QStringLiteral("標準"), QStringLiteral("白"), QStringLiteral("黒")});
    BackingStyle_->setToolTip(QStringLiteral("白・黒: 要素の文字全体の下に、不透明度を選べる板を敷きます"));
    PanelOpacity_ = new QSpinBox(this);
    PanelOpacity_->setObjectName(QStringLiteral("PanelOpacity"));
    PanelOpacity_->setGeometry(fromTwips(1830, row(1), 900, 300));
    PanelOpacity_->setRange(0, 100);
    PanelOpacity_->setSingleStep(10);
    PanelOpacity_->setSuffix(QStringLiteral("%"));
    PanelOpacity_->setToolTip(QStringLiteral("板の不透明度"));
    PanelRounded_ = toggle(QStringLiteral("PanelRounded"), u"角丸", fromTwips(2790, row(1), 600, 330));

    makeLabel(this, QStringLiteral("MonthSizeLabel"), u"月の大きさ", fromTwips(105, row(2) + 45, 1050, 285));
    MonthSize_ = combo(QStringLiteral("MonthSize"), fromTwips(1170, row(2), 720, 300), {});
    for (int size = 1; size <= kMaxMonthSize; ++size)
        MonthSize_->addItem(u'×' + QString::number(size));
    MonthSize_->setToolTip(QStringLiteral("月の表示を、日付の倍率のさらに何倍にするか"));
    MondayFirst_ = toggle(QStringLiteral("MondayFirst"), u"月曜始まり", fromTwips(1950, row(2), 1215, 330));

    ArrangeButton_ = makeButton(
        this, QStringLiteral("ArrangeForPicture"), u"おまかせ配置", fromTwips(105, row(3), 1500, 330));
    ArrangeButton_->setToolTip(
        QStringLiteral("画像の大きさに合わせて倍率を選び、日付・月・年を下半分の中央に並べます"));
    UndoArrangeButton_
        = makeButton(this, QStringLiteral("UndoArrange"), u"元に戻す", fromTwips(1665, row(3), 1050, 330));
    UndoArrangeButton_->setToolTip(QStringLiteral("おまかせ配置の前の配置に戻します (Ctrl+Z)"));
    UndoArrangeButton_->setEnabled(false);
    LockGuide_
        = toggle(QStringLiteral("LockScreenGuide"), u"ロック画面の目安", fromTwips(105, row(4), 1800, 330));
    LockGuide_->setToolTip(QStringLiteral(
        "ロック画面の時計・通知・カメラ・ボタンのおよその位置を表示します（保存する画像には入りません）"));
}

// Wired after Load, so filling the controls at start-up fires no reaction.
void Form1::connectReactions()
{
    for (int i = 0; i < 2; ++i) {
        connect(Check1[i], &QPushButton::clicked, this, [this, i] { Check1Click(i); });
        Check1[i]->installEventFilter(this);
    }
    for (int i = 0; i < 3; ++i) {
        connect(Text1[i], &QLineEdit::textEdited, this, [this, i] { Text1Edited(i); });
        Text1[i]->installEventFilter(this);
    }
    connect(HScroll1, &QScrollBar::valueChanged, this, &Form1::HScroll1Change);
    connect(VScroll1, &QScrollBar::valueChanged, this, &Form1::VScroll1Change);
    HScroll1->installEventFilter(this);
    VScroll1->installEventFilter(this);
    connect(Combo1, &QComboBox::currentIndexChanged, this, [this] { Command1Click(RedrawCommand); });
    Combo1->installEventFilter(this);
    connect(Combo2, &QComboBox::currentIndexChanged, this, &Form1::Combo2Click);
    Combo2->installEventFilter(this);
    connect(Combo3, &QComboBox::currentIndexChanged, this, &Form1::Combo3Click);
    connect(Check2, &QPushButton::clicked, this, &Form1::Check2Click);
    connect(Check3, &QPushButton::clicked, this, &Form1::Check3Click);
    connect(TextColours_, &QComboBox::currentIndexChanged, this, [this](int index) {
        changeOption([&](CalendarOptions &options) { options.colours = static_cast<TextColours>(index); });
    });
    connect(BackingStyle_, &QComboBox::currentIndexChanged, this, [this](int index) {
        changeOption([&](CalendarOptions &options) { options.backing = static_cast<BackingStyle>(index); });
    });
    connect(PanelOpacity_, &QSpinBox::valueChanged, this,
        [this](int value) { changeOption([&](CalendarOptions &options) { options.panelOpacity = value; }); });
    connect(PanelRounded_, &QPushButton::clicked, this,
        [this](bool on) { changeOption([&](CalendarOptions &options) { options.panelRounded = on; }); });
    connect(MonthSize_, &QComboBox::currentIndexChanged, this, [this](int index) {
        changeOption([&](CalendarOptions &options) { options.monthSize = index + 1; });
    });
    connect(MondayFirst_, &QPushButton::clicked, this,
        [this](bool on) { changeOption([&](CalendarOptions &options) { options.mondayFirst = on; }); });
    connect(ArrangeButton_, &QPushButton::clicked, this, &Form1::ArrangeForPictureClick);
    connect(UndoArrangeButton_, &QPushButton::clicked, this, &Form1::UndoArrangeClick);
    auto *undo = new QShortcut(QKeySequence::Undo, this);
    connect(undo, &QShortcut::activated, this, [this] {
        if (UndoArrangeButton_->isEnabled())
            UndoArrangeClick();
    });
    connect(LockGuide_, &QPushButton::clicked, this, [this] { showCanvas(); });
    connect(Combo4, &QComboBox::currentIndexChanged, this, &Form1::Combo4Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2Click);
    connect(Check4, &QPushButton::clicked, this, &Form1::Check4Click);
    connect(Waku, &CanvasView::wheeled, this, &Form1::WakuWheeled);
    connect(Waku, &CanvasView::resetPressed, this, &Form1::WakuReset);
    connect(Waku, &CanvasView::pressed, this, &Form1::WakuPressed);
    connect(Waku, &CanvasView::dragged, this, &Form1::WakuDragged);
    connect(Waku, &CanvasView::released, this, [this] {
        finishFrameRedraw();
        drag_.reset();
        Waku->unsetCursor();
    });
    connect(Waku, &CanvasView::hovered, this, &Form1::showWakuCursor);
    connect(Waku, &CanvasView::stepped, this, &Form1::WakuStepped);
    connect(Waku, &CanvasView::paged, this, &Form1::WakuPaged);
    // A focus mark around the canvas and the position bars, which draw none
    // of their own.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *from, QWidget *to) {
        for (QWidget *marked : {static_cast<QWidget *>(Waku), static_cast<QWidget *>(HScroll1),
                 static_cast<QWidget *>(VScroll1)})
            if (marked == from || marked == to)
                update(focusMarkRect(marked));
    });
    for (const auto &[index, button] : Command1)
        connect(button, &QPushButton::clicked, this, [this, index = index] { Command1Click(index); });
}

void Form1::Load()
{
    InitMainWindow();
    SyncOptionControls();
    silently([this] { SyncLayerControls(); });
    silently([this] { ApplyCanvasSize(canvas_, state_, redrawInputs()); });
    Command1Click(RedrawCommand);
}

void Form1::InitMainWindow()
{
    // The program's folder, as ever, where the user may save; an installed
    // program's is a system folder, and the user's own folders serve then.
    const QString programFolder = QCoreApplication::applicationDirPath();
    auto untitledIn = [&](QStandardPaths::StandardLocation usersFolder) {
        return QDir::toNativeSeparators(
            DialogStartFolder(programFolder, usersFolder) + QStringLiteral("/無題"));
    };
    DialogNames[SettingsFiles] = untitledIn(QStandardPaths::DocumentsLocation);
    DialogNames[BackgroundPictures] = untitledIn(QStandardPaths::PicturesLocation);
    DialogNames[SavedPictures] = untitledIn(QStandardPaths::PicturesLocation);

    for (int month = 1; month <= 12; ++month)
        Combo1->addItem(u' ' + QString::number(month) + QStringLiteral("月"));
    const QDate today = today_ ? today_() : QDate::currentDate();
    Text1[0]->setText(QString::number(today.year()));
    Combo1->setCurrentIndex(today.month() - 1);

    Combo2->addItems({QStringLiteral("日付"), QStringLiteral("月"), QStringLiteral("年")});
    Combo2->setCurrentIndex(DatesLayer);

    canvas_.setSize(100, 120);
    Text1[1]->setText(QString::number(canvas_.height()));
    Text1[2]->setText(QString::number(canvas_.width()));
}

bool Form1::SyncLayerControls()
{
    const int s = Combo2->currentIndex();
    LayerRec &rec = state_.Layers[s];
    const QSignalBlocker blockH(HScroll1);
    const QSignalBlocker blockV(VScroll1);
    const QSignalBlocker blockHide(Check1[0]);
    const QSignalBlocker blockBacking(Check1[1]);

    // The ranges leave room for the element at its scale (for its whole
    // ink, scaled up); a canvas smaller than it offers only the least. A
    // position beyond the bars' reach (a settings file may hold one) is
    // shown limited, and the layer is then held inside the canvas.
    const LayerRange range = RangeForLayer(canvas_, s, state_.Options);
    Check1[0]->setChecked(rec.Hide == 1);
    Check1[1]->setChecked(rec.Backing != 0);
    HScroll1->setRange(range.minX, range.maxX);
    VScroll1->setRange(range.minY, range.maxY);
    HScroll1->setValue(shownPosition(rec.X, *HScroll1));
    VScroll1->setValue(shownPosition(rec.Y, *VScroll1));
    return ClampLayerToCanvas(rec, range);
}

// Every redraw draws the arrangement as last placed, fitted to the canvas
// and the options as they are now (arrangement.h): an arrangement changed
// since the last fit was placed by the user at what that fit was for.
void Form1::KeepArrangement()
{
    if (state_.Layers != fitted_)
        kept_.place(state_.Layers, fittedWith_);
    state_.Layers = kept_.fit(canvas_, state_.Options);
    fitted_ = state_.Layers;
    fittedWith_ = state_.Options;
}

void Form1::PlaceArrangement()
{
    kept_.place(state_.Layers, state_.Options);
    fitted_ = state_.Layers;
    fittedWith_ = state_.Options;
}

void Form1::SyncOptionControls()
{
    const QSignalBlocker blockScale(Combo3);
    const QSignalBlocker blockHolidays(Check2);
    Combo3->setCurrentIndex(state_.Options.scale.value() - Scale::kMin);
    Check2->setChecked(state_.Options.holidays);
    const CalendarOptions &options = state_.Options;
    const QSignalBlocker blockColours(TextColours_);
    const QSignalBlocker blockBacking(BackingStyle_);
    const QSignalBlocker blockOpacity(PanelOpacity_);
    const QSignalBlocker blockRounded(PanelRounded_);
    const QSignalBlocker blockMonthSize(MonthSize_);
    const QSignalBlocker blockMonday(MondayFirst_);
    TextColours_->setCurrentIndex(static_cast<int>(options.colours));
    BackingStyle_->setCurrentIndex(static_cast<int>(options.backing));
    PanelOpacity_->setValue(options.panelOpacity);
    PanelRounded_->setChecked(options.panelRounded);
    MonthSize_->setCurrentIndex(options.monthSize - 1);
    MondayFirst_->setChecked(options.mondayFirst);
    // The panel's settings matter only for a panel.
    PanelOpacity_->setEnabled(options.backing != BackingStyle::Box);
    PanelRounded_->setEnabled(options.backing != BackingStyle::Box);
    const QSignalBlocker blockPlacement(Combo4);
    const QSignalBlocker blockBlur(Check4);
    const PhotoPlacement &photo = state_.Options.photo;
    Combo4->setCurrentIndex(static_cast<int>(photo.fit));
    Check4->setChecked(photo.blurredMargins);
    Command2->setEnabled(photo.fit == PhotoFit::Fit && !photo.blurredMargins);
    Check4->setEnabled(photo.fit == PhotoFit::Fit);
    Label4->setText(
        photo.fit == PhotoFit::Original ? QString() : QString::number(ValidPhotoZoom(photo.zoom)) + u'%');
    Waku->setWheelZooms(photo.fit != PhotoFit::Original);
}

void Form1::changeOption(const std::function<void(CalendarOptions &)> &change)
{
    silently([&] {
        change(state_.Options);
        SyncOptionControls();
        Command1Click(RedrawCommand);
    });
}

// One of the user's own colours: the colour dialog from the part's colour
// now, and 指定色 shown with it.
void Form1::ChooseOwnColour(int part)
{
    silently([&] {
        std::array<Rgb *, 5> parts{&state_.Options.own.weekday, &state_.Options.own.sunday,
            &state_.Options.own.saturday, &state_.Options.own.labels, &state_.Options.own.shadow};
        Rgb &colour = *parts.at(static_cast<size_t>(part));
        static constexpr std::array<QStringView, 5> titles{
            u"平日の色", u"日曜・祝日の色", u"土曜の色", u"月と年の色", u"影の色"};
        const std::optional<QColor> chosen = dialogs_.askColour(
            this, titles.at(static_cast<size_t>(part)).toString(), QColor(colour.r, colour.g, colour.b));
        if (!chosen)
            return;
        colour = {static_cast<std::uint8_t>(chosen->red()), static_cast<std::uint8_t>(chosen->green()),
            static_cast<std::uint8_t>(chosen->blue())};
        state_.Options.colours = TextColours::Own;
        SyncOptionControls();
        Command1Click(RedrawCommand);
    });
}

// おまかせ配置, as one step that 元に戻す (or Ctrl+Z) takes back whole.
void Form1::ArrangeForPictureClick()
{
    silently([&] {
        const Arranged arranged = ArrangeForPicture(canvas_, state_.Layers, state_.Options);
        beforeArranging_ = std::make_pair(state_.Layers, state_.Options);
        state_.Layers = arranged.layers;
        state_.Options.scale = arranged.scale;
        PlaceArrangement();
        SyncOptionControls();
        UndoArrangeButton_->setEnabled(true);
        Command1Click(RedrawCommand);
    });
}

void Form1::UndoArrangeClick()
{
    silently([&] {
        if (!beforeArranging_)
            return;
        std::tie(state_.Layers, state_.Options) = *std::exchange(beforeArranging_, std::nullopt);
        PlaceArrangement();
        SyncOptionControls();
        UndoArrangeButton_->setEnabled(false);
        Command1Click(RedrawCommand);
    });
}

RedrawInputs Form1::redrawInputs() const
{
    return {
        .yearText = Text1[0]->text(),
        .monthIndex = Combo1->currentIndex(),
        .heightText = Text1[1]->text(),
        .widthText = Text1[2]->text(),
    };
}

void Form1::silently(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &) {
        // A failed command or reaction just ends; what it did stays done.
    }
}

void Form1::showCanvas()
{
    if (LockGuide_->isChecked())
        Waku->setGuide(LockScreenGuideFor(QSize(canvas_.width(), canvas_.height())));
    else if (Waku->showsGuide())
        Waku->setGuide(std::nullopt);
    Waku->canvasChanged();
    placeWakuArea();
}

QRect Form1::wakuRoomFrom(QPoint topLeft) const
{
    // From the top-left to the window's edge, the design's size at least;
    // then short of every control the room would reach, kMargin apart: one
    // below the room's top ends it there, one beside it ends it on the left
    // of that control.
    QRect room(topLeft,
        QPoint(std::max(kWakuDesign.right(), width() - 1 - kMargin),
            std::max(kWakuDesign.bottom(), height() - 1 - kMargin)));
    for (const QWidget *control : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (control == wakuArea_ || control->isWindow() || control->isHidden())
            continue;
        const QRect place = control->geometry();
        if (!place.intersects(room.adjusted(0, 0, kMargin, kMargin)))
            continue;
        if (place.top() > room.top())
            room.setBottom(std::max(room.top(), place.top() - kMargin - 1));
        else if (place.left() > room.left())
            room.setRight(std::max(room.left(), place.left() - kMargin - 1));
    }
    return room;
}

QRect Form1::wakuRoom() const
{
    const QRect atDesign = wakuRoomFrom(kWakuDesign.topLeft());
    const QSize canvas(canvas_.width(), canvas_.height());
    auto fits = [&canvas](const QRect &room) {
        return canvas.width() <= room.width() && canvas.height() <= room.height();
    };
    if (fits(atDesign) || canvas.isEmpty())
        return atDesign;

    // A canvas too large for the classic place may have the whole height of
    // the window, right of the controls that stand below that place.
    const QRect below(kWakuDesign.left(), atDesign.bottom() + 1, width(), height());
    int left = kWakuDesign.left();
    for (const QWidget *control : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (control != wakuArea_ && !control->isWindow() && !control->isHidden()
            && control->geometry().intersects(below))
            left = std::max(left, control->geometry().right() + 1 + kMargin);
    }
    const QRect tall = wakuRoomFrom(QPoint(left, kWakuDesign.top()));
    if (tall.width() < 1 || tall.height() <= atDesign.height())
        return atDesign;
    if (fits(tall))
        return tall;
    // Whichever shows more of the picture: scaled to fit, or at actual size.
    auto shown = [&](const QRect &room) {
        if (Waku->actualSize())
            return double(std::min(canvas.width(), room.width())) * std::min(canvas.height(), room.height());
        return std::min(double(room.width()) / canvas.width(), double(room.height()) / canvas.height());
    };
    return shown(tall) > shown(atDesign) ? tall : atDesign;
}

void Form1::placeWakuArea()
{
    const QRect room = wakuRoom();
    Waku->setRoom(room.size());
    const QSize canvas = Waku->size();
    // The view at actual size matters only where the canvas is too large.
    Check3->setEnabled(Waku->actualSize() || Waku->isFitted());
    const int barWidth = wakuArea_->verticalScrollBar()->sizeHint().width();
    const int barHeight = wakuArea_->horizontalScrollBar()->sizeHint().height();
    // A scroll bar where the canvas does not fit, counting the room the
    // other bar takes.
    bool across = canvas.width() > room.width();
    bool down = canvas.height() > room.height();
    if (across && !down)
        down = canvas.height() > room.height() - barHeight;
    if (down && !across)
        across = canvas.width() > room.width() - barWidth;
    const QSize size(std::min(room.width(), canvas.width() + (down ? barWidth : 0)),
        std::min(room.height(), canvas.height() + (across ? barHeight : 0)));
    const QRect markBefore = focusMarkRect(Waku);
    wakuArea_->setGeometry(QRect(room.topLeft(), size));
    // The focus mark is the window's paint around the canvas's room: it
    // follows the room's new edges.
    if (focusMarkRect(Waku) != markBefore) {
        update(markBefore);
        update(focusMarkRect(Waku));
    }
}

void Form1::Check1Click(int index)
{
    silently([&] {
        LayerRec &rec = state_.Layers[Combo2->currentIndex()];
        const std::int16_t value = Check1[index]->isChecked() ? 1 : 0;
        (index == 0 ? rec.Hide : rec.Backing) = value;
        Command1Click(RedrawCommand);
    });
}

// The arrow keys step the box's number by one, never below 50, and redraw.
// Every other key edits the box as usual; the edit then redraws.
bool Form1::Text1KeyDown(int index, int key)
{
    qint64 step = 0;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        step = 1;
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        step = -1;
        break;
    default:
        return false;
    }
    TextBox *box = Text1[index];
    box->setText(QString::number(std::max(NumericValue(box->text()) + step, kStepFloor)));
    Command1Click(RedrawCommand);
    return true;
}

void Form1::Text1Edited(int /*index*/)
{
    Command1Click(RedrawCommand);
}

void Form1::HScroll1Change()
{
    silently([this] {
        state_.Layers[Combo2->currentIndex()].X = HScroll1->value();
        Command1Click(RedrawCommand);
    });
}

void Form1::VScroll1Change()
{
    silently([this] {
        state_.Layers[Combo2->currentIndex()].Y = VScroll1->value();
        Command1Click(RedrawCommand);
    });
}

// Leaving a scroll bar takes its value, as a change does, except where the
// bar only shows a position beyond its range (a settings file can hold one):
// tabbing past it does not move the element.
void Form1::HScroll1LostFocus()
{
    silently([this] {
        LayerRec &rec = state_.Layers[Combo2->currentIndex()];
        if (HScroll1->value() != shownPosition(rec.X, *HScroll1))
            rec.X = HScroll1->value();
        Command1Click(RedrawCommand);
    });
}

void Form1::VScroll1LostFocus()
{
    silently([this] {
        LayerRec &rec = state_.Layers[Combo2->currentIndex()];
        if (VScroll1->value() != shownPosition(rec.Y, *VScroll1))
            rec.Y = VScroll1->value();
        Command1Click(RedrawCommand);
    });
}

// The scale: every length of the calendar, and so the ranges, follow it.
void Form1::Combo3Click()
{
    silently([this] {
        const std::optional<Scale> scale = Scale::of(Combo3->currentIndex() + Scale::kMin);
        if (!scale)
            return;
        state_.Options.scale = *scale;
        Command1Click(RedrawCommand);
    });
}

void Form1::Check2Click()
{
    silently([this] {
        state_.Options.holidays = Check2->isChecked();
        Command1Click(RedrawCommand);
    });
}

// A large canvas shown whole or at actual size; nothing is redrawn.
void Form1::Check3Click()
{
    Waku->setActualSize(Check3->isChecked());
    placeWakuArea();
}

int Form1::layerAt(QPoint at)
{
    // The element drawn last, on top of the others, wins.
    for (int layer = kLayerCount - 1; layer >= 0; --layer) {
        const LayerRec &rec = state_.Layers[layer];
        if (rec.Hide == 1)
            continue;
        // Its area, both corners included, as its backing box covers it;
        // scaled up, what its ink can reach.
        QRect area;
        if (ElementScale(layer, state_.Options) == 1) {
            const Extent extent = LayerExtent(layer);
            area = QRect(QPoint(rec.X, rec.Y), QSize(extent.width + 1, extent.height + 1));
        } else {
            area = LayerInkReach(canvas_, layer, state_.Options).translated(rec.X, rec.Y);
        }
        if (area.contains(at))
            return layer;
    }
    return -1;
}

void Form1::WakuPressed(QPoint at)
{
    drag_.reset();
    silently([&] {
        const int layer = layerAt(at);
        if (layer < 0) {
            // Where no element is, the photo itself, when it can move.
            if (photoMovable()) {
                drag_ = Drag{.layer = -1, .pressedAt = at, .photo = state_.Options.photo};
                Waku->setCursor(Qt::SizeAllCursor);
            }
            return;
        }
        if (Combo2->currentIndex() != layer)
            Combo2->setCurrentIndex(layer); // the layer controls follow
        const LayerRec &held = state_.Layers[layer]; // as the selection may have held it
        drag_ = Drag{layer, at, held.X, held.Y};
        Waku->setCursor(Qt::ClosedHandCursor);
    });
}

void Form1::WakuDragged(QPoint at)
{
    if (drag_ && drag_->layer < 0) {
        silently([&] {
            placePhoto(PhotoMovedBy(canvas_.placedPhotoSize(), QSize(canvas_.width(), canvas_.height()),
                           drag_->photo, at - drag_->pressedAt),
                true);
        });
        return;
    }
    if (!drag_ || drag_->layer != Combo2->currentIndex())
        return;
    moveSelectedLayerTo(qint64(drag_->startX) + (at.x() - drag_->pressedAt.x()),
        qint64(drag_->startY) + (at.y() - drag_->pressedAt.y()), true);
}

void Form1::WakuStepped(int dx, int dy)
{
    const LayerRec &rec = state_.Layers[Combo2->currentIndex()];
    moveSelectedLayerTo(qint64(rec.X) + dx, qint64(rec.Y) + dy);
}

// Page Up and Down on the canvas move the selected element up and down by
// a tenth of its range, as on the vertical bar.
void Form1::WakuPaged(int pages)
{
    const LayerRec &rec = state_.Layers[Combo2->currentIndex()];
    moveSelectedLayerTo(rec.X, qint64(rec.Y) + qint64(pages) * std::max(1, VScroll1->maximum() / 10));
}

// The redraw shows the element in the scroll bars too.
void Form1::moveSelectedLayerTo(qint64 x, qint64 y, bool withinFrame)
{
    silently([&] {
        const int s = Combo2->currentIndex();
        const LayerRange range = RangeForLayer(canvas_, s, state_.Options);
        LayerRec &rec = state_.Layers[s];
        const auto newX = static_cast<std::int32_t>(std::clamp<qint64>(x, range.minX, range.maxX));
        const auto newY = static_cast<std::int32_t>(std::clamp<qint64>(y, range.minY, range.maxY));
        if (newX == rec.X && newY == rec.Y)
            return;
        rec.X = newX;
        rec.Y = newY;
        if (withinFrame)
            redrawWithinFrame();
        else
            Command1Click(RedrawCommand);
    });
}

// What the pointer would move: a hand over an element, arrows in four ways
// over a photo that can be moved.
void Form1::showWakuCursor(QPoint at)
{
    if (layerAt(at) >= 0)
        Waku->setCursor(Qt::OpenHandCursor);
    else if (photoMovable())
        Waku->setCursor(Qt::SizeAllCursor);
    else
        Waku->unsetCursor();
}

bool Form1::photoMovable() const
{
    return state_.Options.photo.fit != PhotoFit::Original && !canvas_.placedPhotoSize().isEmpty();
}

void Form1::placePhoto(const PhotoPlacement &placement, bool withinFrame)
{
    if (placement == state_.Options.photo)
        return;
    state_.Options.photo = placement;
    SyncOptionControls();
    if (withinFrame)
        redrawWithinFrame();
    else
        Command1Click(RedrawCommand);
}

// A notch in or out is a tenth more or less of the zoom, about the pointer.
void Form1::WakuWheeled(QPoint at, int notches)
{
    if (!photoMovable())
        return;
    silently([&] {
        int zoom = ValidPhotoZoom(state_.Options.photo.zoom);
        for (int i = 0; i < std::abs(notches); ++i)
            zoom = notches > 0 ? zoom + std::max(1, zoom / 10) : zoom - std::max(1, zoom / 11);
        placePhoto(PhotoZoomedAbout(canvas_.placedPhotoSize(), QSize(canvas_.width(), canvas_.height()),
                       state_.Options.photo, at, ValidPhotoZoom(zoom)),
            true);
    });
}

void Form1::WakuReset()
{
    if (state_.Options.photo.fit == PhotoFit::Original)
        return;
    PhotoPlacement placement = state_.Options.photo;
    placement.zoom = kMinPhotoZoom;
    placement.panX = placement.panY = 0;
    silently([&] { placePhoto(placement); });
}

void Form1::Combo4Click()
{
    silently([this] {
        PhotoPlacement placement = state_.Options.photo;
        placement.fit = static_cast<PhotoFit>(std::clamp(Combo4->currentIndex(), 0, 2));
        placePhoto(placement);
    });
}

// The margins' colour, from the colour dialog.
void Form1::Command2Click()
{
    silently([this] {
        const std::optional<QColor> chosen = dialogs_.askColour(
            this, QStringLiteral("余白の色"), QColor::fromRgb(state_.Options.photo.marginColour));
        if (!chosen || !chosen->isValid())
            return;
        PhotoPlacement placement = state_.Options.photo;
        placement.marginColour = chosen->rgb();
        placement.blurredMargins = false;
        placePhoto(placement);
    });
}

void Form1::Check4Click()
{
    silently([this] {
        PhotoPlacement placement = state_.Options.photo;
        placement.blurredMargins = Check4->isChecked();
        placePhoto(placement);
    });
}

void Form1::redrawWithinFrame()
{
    // The screen's frame; 60 Hz where it does not say.
    const QScreen *shownOn = screen();
    const qreal hertz = shownOn && shownOn->refreshRate() > 1 ? shownOn->refreshRate() : 60;
    const int frameMs = std::clamp(int(1000 / hertz), 4, 50);
    if (!lastFrameRedraw_.isValid() || lastFrameRedraw_.elapsed() >= frameMs) {
        frameTimer_->stop();
        frameRedrawPending_ = false;
        lastFrameRedraw_.start();
        Command1Click(RedrawCommand);
        return;
    }
    frameRedrawPending_ = true;
    if (!frameTimer_->isActive())
        frameTimer_->start(int(frameMs - lastFrameRedraw_.elapsed()));
}

void Form1::finishFrameRedraw()
{
    frameTimer_->stop();
    if (!std::exchange(frameRedrawPending_, false))
        return;
    lastFrameRedraw_.start();
    Command1Click(RedrawCommand);
}

void Form1::Combo2Click()
{
    silently([this] {
        if (SyncLayerControls())
            Command1Click(RedrawCommand);
    });
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        for (int i = 0; i < 3; ++i) {
            if (watched == Text1[i])
                return Text1KeyDown(i, key);
        }
        for (int i = 0; i < 2; ++i) {
            if (watched == Check1[i])
                Check1Click(i);
        }
        if (watched == Combo1)
            Command1Click(RedrawCommand);
        else if (watched == Combo2)
            Combo2Click();
        else if (watched == HScroll1 || watched == VScroll1)
            return stepScrollBar(static_cast<QScrollBar *>(watched), key);
    } else if (event->type() == QEvent::FocusOut) {
        if (watched == HScroll1)
            HScroll1LostFocus();
        else if (watched == VScroll1)
            VScroll1LostFocus();
    }
    return QWidget::eventFilter(watched, event);
}

// Left and Up step a focused scroll bar down, Right and Down step it up,
// whichever way it lies. QScrollBar inverts its key controls, which suits a
// vertical bar but turns Right into a step down on a horizontal one.
bool Form1::stepScrollBar(QScrollBar *bar, int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // A tenth of the range; a click beside the thumb stays one.
        const int tenth = std::max(1, (bar->maximum() - bar->minimum()) / 10);
        bar->setValue(bar->value() + (key == Qt::Key_PageUp ? -tenth : tenth));
        return true;
    }
    default:
        return false;
    }
}

QRect Form1::focusMarkRect(const QWidget *control) const
{
    const QWidget *framed = control == Waku ? static_cast<const QWidget *>(wakuArea_) : control;
    return framed->geometry().adjusted(-2, -2, 2, 2);
}

void Form1::paintFocusMark()
{
    QWidget *focused = focusWidget();
    if (!focused || !focused->hasFocus() || (focused != Waku && focused != HScroll1 && focused != VScroll1))
        return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRect(QRectF(focusMarkRect(focused)).adjusted(1, 1, -1, -1));
}

void Form1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (started_)
        placeWakuArea();
}

void Form1::closeEvent(QCloseEvent *event)
{
    if (!started_) { // closed before it was ever filled in: nothing to keep
        event->accept();
        return;
    }
    if (dialogs_.askYesNo(this, kAppTitle.toString(), kClosingQuestion.toString()))
        Command1Click(SaveSettingsCommand);
    rememberOnClose();
    event->accept();
}

} // namespace koyomira
