// Form1's command handler and the commands of its buttons.
#include "ui/main_window.h"

#include "settings/size_list.h"
#include "ui/about_box.h"
#include "ui/size_list_dialog.h"
#include "ui/text_box.h"
#include "ui/texts.h"

#include <QLineEdit>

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
        default:
            break;
        }
    });
    showCanvas();
}

std::optional<QString> Form1::askFileName(Dialogs::FileMode mode, DialogSlot slot, QStringView filter)
{
    const Dialogs::FileRequest request{
        mode, DialogNames[slot], filter.toString(), mode == Dialogs::FileMode::Save};
    std::optional<QString> name = dialogs_.askFileName(this, request);
    if (name)
        DialogNames[slot] = *name;
    return name;
}

void Form1::ChooseBackground()
{
    const std::optional<QString> name
        = askFileName(Dialogs::FileMode::Open, BackgroundPictures, kBackgroundFilter);
    if (!name)
        return;
    state_.BackgroundPath = *name;
    Text2->setText(*name);
    Command1Click(RedrawCommand);
}

// Exports the canvas as it stands; nothing is redrawn.
void Form1::SavePicture()
{
    const std::optional<QString> name = askFileName(Dialogs::FileMode::Save, SavedPictures, kPictureFilter);
    if (!name)
        return;
    // A picture that was not saved (no room, no access, an empty canvas)
    // is said so, as a settings file's error is: the user must not think
    // it saved.
    try {
        canvas_.exportBitmap(*name);
    } catch (const CanvasError &) {
        dialogs_.showMessage(this, kAppTitle.toString(), kFileErrorMessage.toString());
    }
}

// Saves or loads the settings file chosen in the dialog, then redraws. The
// settings file reports its own errors; the redraw follows all the same.
void Form1::SaveOrLoadSettings(SettingsMode mode)
{
    const bool save = mode == SettingsMode::Save;
    const std::optional<QString> name = askFileName(
        save ? Dialogs::FileMode::Save : Dialogs::FileMode::Open, SettingsFiles, kSettingsFilter);
    if (!name)
        return;
    LoadSaveSettings(mode, *name, settingsRec_, state_, *this);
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
