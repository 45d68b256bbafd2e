// Form1's command handler and the commands of its buttons.
#include "ui/window/main_window.h"

#include "files/file_saving.h"
#include "render/message_text.h"
#include "render/month_pictures.h"
#include "settings/size_list.h"
#include "ui/widgets/about_box.h"
#include "ui/widgets/picture_reasons.h"
#include "ui/widgets/size_list_dialog.h"
#include "ui/widgets/text_box.h"
#include "ui/widgets/texts.h"

#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <future>
#include <new>
#include <stop_token>
#include <thread>

namespace koyomira {

void Form1::Command1Click(int index)
{
    silently([&] {
        switch (index) {
        case RedrawCommand:
            Redraw(canvas_, state_, redrawInputs());
            break;
        case ChooseBackgroundCommand:
            ChooseBackground();
            break;
        case SavePictureCommand:
            SavePicture();
            break;
        case SaveSettingsCommand:
            SaveOrLoadSettings(SettingsMode::Save);
            break;
        case LoadSettingsCommand:
            SaveOrLoadSettings(SettingsMode::Load);
            break;
        case SizeListCommand:
            ShowSizeList();
            break;
        case AboutCommand:
            ShowAbout();
            break;
        case SaveYearCommand:
            SaveYear();
            break;
        default:
            break;
        }
    });
    showCanvas();
}

std::optional<QString> Form1::askFileName(
    int command, Dialogs::FileMode mode, DialogSlot slot, QStringView filter, bool confirmOverwrite)
{
    // Pictures are files for other programs and phones, which name them in
    // lower case; settings files keep the ".SET" of the format's own.
    const Dialogs::FileRequest request{.mode = mode,
        .fileName = DialogNames[slot],
        .filter = filter.toString(),
        .confirmOverwrite = confirmOverwrite,
        .title = Command1.at(command)->text(),
        .lowerCaseExtension = slot == SavedPictures};
    std::optional<QString> name = dialogs_.askFileName(this, request);
    if (name)
        DialogNames[slot] = *name;
    if (name && memory_)
        memory_->setValue(u"dialogs/" + QString::number(slot), *name);
    return name;
}

void Form1::ChooseBackground()
{
    const std::optional<QString> name = askFileName(
        ChooseBackgroundCommand, Dialogs::FileMode::Open, BackgroundPictures, kBackgroundFilter);
    if (!name)
        return;
    // A picture that cannot be read is not taken: the message says so and
    // why, and the path box, the preview and a saved arrangement keep the
    // photo they had, so that the window and koyomira-render draw the same.
    try {
        canvas_.setBackground(*name); // decoded once: the redraw reuses it
    } catch (const CanvasError &error) {
        const QString why = BackgroundReasonText(QString::fromUtf8(error.what()));
        dialogs_.showMessage(this, kAppTitle.toString(),
            kFileErrorMessage + u'\n' + why + u"：" + Quoted(QFileInfo(*name).fileName()));
        return;
    }
    state_.BackgroundPath = *name;
    Text2->setText(*name);
    Command1Click(RedrawCommand);
}

// Exports the canvas as it stands; nothing is redrawn.
void Form1::SavePicture()
{
    const std::optional<QString> name
        = askFileName(SavePictureCommand, Dialogs::FileMode::Save, SavedPictures, kPictureFilter);
    if (!name)
        return;
    // A picture that was not saved (no room, no access, an empty canvas, a
    // name whose extension is no format written here) is said so, as a
    // settings file's error is: the user must not think it saved. The
    // name's extension picks the format; PNG and JPEG are written as
    // koyomira-render writes them.
    const std::optional<PictureFormat> format = PictureFormatOf(*name);
    if (!format) {
        dialogs_.showMessage(this, kAppTitle.toString(), kFileErrorMessage.toString());
        return;
    }
    bool saved = false;
    try {
        if (*format == PictureFormat::Bmp) {
            canvas_.exportBitmap(*name);
            saved = true;
        } else {
            const QImage &picture = canvas_.image();
            saved = !picture.isNull() && SaveFileAtomically(*name, [&](QIODevice &device) {
                return EncodePicture(device, picture, *format);
            });
        }
    } catch (const CanvasError &) {
    } catch (const std::bad_alloc &) {
        // Nothing was saved; the old file stays.
    }
    if (!saved)
        dialogs_.showMessage(this, kAppTitle.toString(), kFileErrorMessage.toString());
}

// The twelve months of the year shown, with the arrangement as it stands,
// each a file named after the one chosen ("wall.png": wall-01.png to
// wall-12.png), drawn with the photo decoded once and written together: all
// twelve or none. One question when some exist already; a progress window
// that can cancel, which leaves nothing behind; a message says where the
// files went.
//
// The months are drawn on a thread of the command's own and encoded and
// written by WriteMonthPictures' writer threads, while this thread runs the
// event loop: the window repaints, the progress shows each month drawn and
// each file written, and a cancel stops the run at once, whatever it is
// doing. Every step reaches the progress before the files replace their
// targets, so a cancel at any step leaves nothing behind.
void Form1::SaveYear()
{
    const std::optional<QString> name
        = askFileName(SaveYearCommand, Dialogs::FileMode::Save, SavedPictures, kPictureFilter, false);
    if (!name)
        return;
    const std::optional<PictureFormat> format = PictureFormatOf(*name);
    if (!format) {
        dialogs_.showMessage(this, kAppTitle.toString(), kFileErrorMessage.toString());
        return;
    }
    MonthPictures run{
        .state = state_,
        .inputs = redrawInputs(),
        .placedWith = {},
        .windowColour = canvas_.windowColor(),
        .files = {},
        .format = *format,
        .source = {},
    };
    int existing = 0;
    for (int month = 1; month <= 12; ++month) {
        run.files.emplace_back(month, MonthFileName(*name, month));
        existing += QFileInfo::exists(run.files.back().second) ? 1 : 0;
    }
    if (existing > 0
        && !dialogs_.askYesNo(this, kAppTitle.toString(), kReplaceMonthsQuestion.toString().arg(existing)))
        return;

    // Twelve months drawn and twelve files written.
    const int steps = 2 * int(run.files.size());
    const std::unique_ptr<Dialogs::Progress> progress = dialogs_.showProgress(
        this, kAppTitle.toString(), kSavingYearProgress.toString().arg(run.inputs.yearText.trimmed()), steps);

    std::stop_source stop;
    QEventLoop loop;
    QObject relay; // what the run's threads post to this thread; nothing arrives once it is gone
    int stepsShown = 0;
    bool showing = false;
    bool finished = false;
    std::promise<bool> goAhead;
    bool goAheadAsked = false;
    bool goAheadGiven = false;
    auto answer = [&](bool go) {
        if (goAheadAsked && !goAheadGiven) {
            goAheadGiven = true;
            goAhead.set_value(go);
        }
    };
    auto cancel = [&] {
        stop.request_stop();
        answer(false);
    };
    progress->whenCancelled(cancel);
    // Each step the run posts is one more shown; a step that arrives while
    // the progress lets events through is shown with the next.
    auto stepDone = [&] {
        ++stepsShown;
        if (showing || stop.stop_requested())
            return;
        showing = true;
        if (!progress->advance(stepsShown))
            cancel();
        showing = false;
    };
    auto post = [&relay](std::function<void()> step) {
        QMetaObject::invokeMethod(&relay, std::move(step), Qt::QueuedConnection);
    };

    const MonthPicturesHooks hooks{
        .firstDrawn = {},
        .progress =
            [&](int) {
                post(stepDone);
                return !stop.stop_requested();
            },
        .written = [&](int) { post(stepDone); },
        .beforeCommit =
            [&] {
                std::future<bool> given = goAhead.get_future();
                post([&] {
                    goAheadAsked = true;
                    answer(!stop.stop_requested());
                });
                return given.get();
            },
        .stop = stop.get_token(),
        .waiting = {},
    };
    MonthPicturesResult result = MonthPicturesResult::Cancelled;
    std::thread drawing([&] {
        result = WriteMonthPictures(run, hooks);
        post([&] {
            finished = true;
            loop.quit();
        });
    });
    while (!finished)
        loop.exec();
    drawing.join();

    if (result == MonthPicturesResult::Failed) {
        dialogs_.showMessage(this, kAppTitle.toString(), kFileErrorMessage.toString());
    } else if (result == MonthPicturesResult::Written) {
        const QFileInfo first(run.files.front().second);
        dialogs_.showMessage(this, kAppTitle.toString(),
            kYearSavedMessage.toString().arg(run.inputs.yearText.trimmed(), first.fileName(),
                QFileInfo(run.files.back().second).fileName(),
                QDir::toNativeSeparators(first.absolutePath())));
    }
}

// Saves or loads the settings file chosen in the dialog, then redraws. The
// settings file reports its own errors; the redraw follows all the same.
void Form1::SaveOrLoadSettings(SettingsMode mode)
{
    const bool save = mode == SettingsMode::Save;
    const std::optional<QString> name = askFileName(save ? SaveSettingsCommand : LoadSettingsCommand,
        save ? Dialogs::FileMode::Save : Dialogs::FileMode::Open, SettingsFiles, kSettingsFilter);
    if (!name)
        return;
    if (LoadSaveSettings(mode, *name, settingsRec_, state_, *this) && !save)
        PlaceArrangement(); // as the file has it, for the file's options
    SyncOptionControls();
    Command1Click(RedrawCommand);
}

// The size list, modal; a pick goes into the size boxes. Redraws when it
// closes, picked or not.
void Form1::ShowSizeList()
{
    Form2 dialog(dialogs_, sizeListFile_.isEmpty() ? SizeListPath() : sizeListFile_, this);
    dialogs_.runModal(dialog);
    if (const std::optional<SizePick> &pick = dialog.picked()) {
        Text1[1]->setText(QString::number(pick->height));
        Text1[2]->setText(QString::number(pick->width));
    }
    Command1Click(RedrawCommand);
}

void Form1::ShowAbout()
{
    Form3 dialog(this);
    dialogs_.runModal(dialog);
    Command1Click(RedrawCommand);
}

QString Form1::layerText(int i) const
{
    return Text1.at(static_cast<size_t>(i))->text();
}

void Form1::setLayerText(int i, const QString &text)
{
    Text1.at(static_cast<size_t>(i))->setText(text);
}

QString Form1::backgroundText() const
{
    return Text2->text();
}

void Form1::setBackgroundText(const QString &text)
{
    Text2->setText(text);
}

void Form1::showSettingsError()
{
    dialogs_.showMessage(this, kAppTitle.toString(), kFileErrorMessage.toString());
}

} // namespace koyomira
