// Form1's command handler and the commands of its buttons.
#include "ui/commands.h"

#include "ui/main_window.h"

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
            // Save the settings: the save dialog for SettingsFiles with
            // kSettingsFilter, the settings file written, then a redraw.
            // Comes with the settings file.
            break;
        case LoadSettingsCommand:
            // Load the settings: the open dialog for SettingsFiles with
            // kSettingsFilter, the settings file read, then a redraw.
            // Comes with the settings file.
            break;
        case SizeListCommand:
            // The size list dialog, modal, then a redraw. Comes with the
            // size list.
            break;
        case AboutCommand:
            // The about box, modal, then a redraw. Comes with the about box.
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
    canvas_.exportBitmap(*name);
}

} // namespace koyomira
