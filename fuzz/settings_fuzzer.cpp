// Any bytes as a settings file: reading never fails or crashes, a record
// read once comes back unchanged through a write and a read, and so do the
// options of string 3.
//
// Converting text is most of the cost of a run, so each text is converted
// character by character about once, by the first write; the second write,
// of text already in code page 932 form, takes the quick way.
#include "settings/cp932.h"
#include "settings/settings_file.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

using namespace koyomira;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const SettingsRec first = DecodeSettings(bytes);

    // The layers are the first 36 bytes, zero-padded.
    const QByteArray written = EncodeSettings(first);
    check(written.size() >= kSettingsLayerBytes + 2 * kSettingsTextCount);
    for (qsizetype i = 0; i < kSettingsLayerBytes; ++i)
        check(written[i] == (i < bytes.size() ? bytes[i] : '\0'));

    // After one write the texts are in code page 932 form, and writing them
    // again gives the very same bytes, so they stay so. The form is checked
    // on one text a run, by turns, which spares converting all of them
    // again.
    const SettingsRec second = DecodeSettings(written);
    check(second.Layers == first.Layers);
    const auto sampled = size_t(size % kSettingsTextCount);
    check(second.Texts[sampled] == Cp932Form(first.Texts[sampled]));
    check(EncodeSettings(second) == written);

    // The same through a device.
    QByteArray deviceBytes = bytes.toByteArray();
    QBuffer device(&deviceBytes);
    device.open(QIODevice::ReadOnly);
    const std::optional<SettingsRec> read = ReadSettings(device);
    check(read.has_value() && *read == first);

    // Whatever path a file stands for is stored so that it comes back.
    const QString path = BackgroundPathOf(first);
    if (path.size() < 2000) {
        SettingsRec rec = second;
        SetBackgroundPath(rec, path);
        check(BackgroundPathOf(DecodeSettings(EncodeSettings(rec))) == path);
    }

    // The options a file holds, put back, read as the same options.
    const CalendarOptions options = OptionsOf(second);
    SettingsRec again = second;
    SetOptions(again, options);
    check(OptionsOf(again) == options);
    return 0;
}
