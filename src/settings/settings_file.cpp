#include "settings/settings_file.h"

#include "settings/cp932.h"
#include "settings/look_options.h"
#include "settings/photo_options.h"

#include "canvas/numeric_text.h"
#include "files/file_saving.h"

#include <QFile>
#include <QStringDecoder>
#include <QtEndian>

namespace koyomira {

namespace {

// Marks string 5 as holding the exact background path, percent-encoded
// UTF-8: plain ASCII, so every reader keeps it byte for byte.
constexpr QLatin1StringView kExactPathMarker("koyomira-path:utf8:");

template <typename T> void appendLittleEndian(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Reads from a byte view as if it went on with zero bytes.
class PaddedReader {
public:
    explicit PaddedReader(QByteArrayView bytes)
        : bytes_(bytes)
    {
    }

    template <typename T> T read()
    {
        char buffer[sizeof(T)] = {};
        const QByteArrayView part = take(sizeof(T));
        std::copy(part.begin(), part.end(), buffer);
        return qFromLittleEndian<T>(buffer);
    }

    // Up to count bytes; fewer where the bytes end.
    QByteArrayView take(qsizetype count)
    {
        const qsizetype available = std::max<qsizetype>(0, bytes_.size() - pos_);
        const qsizetype n = std::min(count, available);
        const QByteArrayView part = bytes_.sliced(std::min(pos_, bytes_.size()), n);
        pos_ += count;
        return part;
    }

private:
    QByteArrayView bytes_;
    qsizetype pos_ = 0;
};

// The longest start of encoded text that ends on a character boundary and
// has at most limit bytes.
qsizetype cutAtCharacter(const QByteArray &bytes, qsizetype limit)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype length = IsCp932LeadByte(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
        if (i + length > limit)
            break;
        i += length;
    }
    return std::min(i, bytes.size());
}

void appendText(QByteArray &out, const QString &text)
{
    QByteArray bytes = EncodeCp932(text);
    if (bytes.size() > kSettingsTextMaxBytes)
        bytes.truncate(cutAtCharacter(bytes, kSettingsTextMaxBytes));
    appendLittleEndian(out, static_cast<quint16>(bytes.size()));
    out += bytes;
}

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_';
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The path in a marked string 5, or nullopt when the string is not one
// this program wrote.
std::optional<QString> markedPath(const QString &text)
{
    if (!text.startsWith(kExactPathMarker))
        return std::nullopt;
    const QStringView encoded = QStringView(text).sliced(kExactPathMarker.size());
    QByteArray ascii;
    ascii.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char16_t c = encoded[i].unicode();
        if (c >= 0x80)
            return std::nullopt;
        ascii += static_cast<char>(c);
    }
    for (qsizetype i = 0; i < ascii.size(); ++i) {
        if (ascii[i] == '%') {
            if (i + 2 >= ascii.size() || !isHexDigit(ascii[i + 1]) || !isHexDigit(ascii[i + 2]))
                return std::nullopt;
            i += 2;
        } else if (!isUnreserved(ascii[i])) {
            return std::nullopt;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString path = utf8.decode(QByteArray::fromPercentEncoding(ascii));
    if (utf8.hasError())
        return std::nullopt;
    return path;
}

} // namespace

QByteArray EncodeSettings(const SettingsRec &rec)
{
    QByteArray out;
    out.reserve(kSettingsLayerBytes + kSettingsTextCount * 2 + 64);
    for (const LayerRec &layer : rec.Layers) {
        appendLittleEndian(out, static_cast<qint32>(layer.X));
        appendLittleEndian(out, static_cast<qint32>(layer.Y));
        appendLittleEndian(out, static_cast<qint16>(layer.Hide));
        appendLittleEndian(out, static_cast<qint16>(layer.Backing));
    }
    for (const QString &text : rec.Texts)
        appendText(out, text);
    return out;
}

SettingsRec DecodeSettings(QByteArrayView bytes)
{
    SettingsRec rec;
    PaddedReader reader(bytes);
    for (LayerRec &layer : rec.Layers) {
        layer.X = reader.read<qint32>();
        layer.Y = reader.read<qint32>();
        layer.Hide = reader.read<qint16>();
        layer.Backing = reader.read<qint16>();
    }
    for (QString &text : rec.Texts) {
        const quint16 count = reader.read<quint16>();
        text = DecodeCp932(reader.take(count));
    }
    return rec;
}

bool WriteSettings(QIODevice &device, const SettingsRec &rec)
{
    const QByteArray bytes = EncodeSettings(rec);
    return device.write(bytes) == bytes.size();
}

std::optional<SettingsRec> ReadSettings(QIODevice &device, QString *error)
{
    QByteArray bytes;
    char chunk[16 * 1024];
    while (bytes.size() < kSettingsMaxBytes) {
        const qint64 n = device.read(chunk, std::min<qint64>(sizeof chunk, kSettingsMaxBytes - bytes.size()));
        if (n < 0) {
            if (error)
                *error = device.errorString();
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(chunk, n);
    }
    return DecodeSettings(bytes);
}

std::optional<SettingsRec> ReadSettingsFile(const QString &path, QString *error)
{
    // A FIFO or a device would be read for ever; only a regular file is.
    QFile file;
    if (!OpenRegularFile(file, path, error))
        return std::nullopt;
    return ReadSettings(file, error);
}

bool SaveSettingsFile(const QString &path, const SettingsRec &rec, QString *error)
{
    return SaveFileAtomically(
        path, [&rec](QIODevice &device) { return WriteSettings(device, rec); }, error);
}

void SetBackgroundPath(SettingsRec &rec, const QString &path)
{
    bool exact = false;
    const QString form = DecodeCp932(EncodeCp932(path, &exact));
    rec.Texts[BackgroundText] = form;
    if (!exact) {
        rec.Texts[ExactPathText]
            = kExactPathMarker + QString::fromLatin1(path.toUtf8().toPercentEncoding({}, "~"));
    } else if (markedPath(rec.Texts[ExactPathText])) {
        // A marked path left from an earlier background would otherwise be
        // taken for this one if their code page 932 forms met.
        rec.Texts[ExactPathText].clear();
    }
}

QString BackgroundPathOf(const SettingsRec &rec)
{
    const std::optional<QString> exact = markedPath(rec.Texts[ExactPathText]);
    if (exact && Cp932Form(*exact) == rec.Texts[BackgroundText])
        return *exact;
    return rec.Texts[BackgroundText];
}

namespace {

constexpr QLatin1StringView kOptionsMarker("koyomira:");
constexpr QChar kEntrySeparator = u';';
constexpr QLatin1StringView kScaleKey("scale");
constexpr QLatin1StringView kHolidaysKey("holidays");

// The entries of a marked options text, as they stand; nullopt for text
// that is not one.
std::optional<QStringList> optionEntries(const QString &text)
{
    if (!text.startsWith(kOptionsMarker))
        return std::nullopt;
    return QStringView(text)
        .sliced(kOptionsMarker.size())
        .toString()
        .split(kEntrySeparator, Qt::SkipEmptyParts);
}

QStringView keyOf(QStringView entry)
{
    const qsizetype equals = entry.indexOf(u'=');
    return equals < 0 ? entry : entry.first(equals);
}

QStringView valueOf(QStringView entry)
{
    const qsizetype equals = entry.indexOf(u'=');
    return equals < 0 ? QStringView() : entry.sliced(equals + 1);
}

} // namespace

CalendarOptions OptionsOf(const SettingsRec &rec)
{
    CalendarOptions options;
    const std::optional<QStringList> entries = optionEntries(rec.Texts[OptionsText]);
    if (!entries)
        return options;
    bool scaleSeen = false;
    bool holidaysSeen = false;
    QStringList photoSeen;
    QStringList lookSeen;
    // The first entry of a key counts.
    for (const QString &entry : *entries) {
        const QStringView key = keyOf(entry);
        if (key == kScaleKey && !std::exchange(scaleSeen, true)) {
            options.scale = Scale::fromText(valueOf(entry)).value_or(options.scale);
        } else if (key == kHolidaysKey && !std::exchange(holidaysSeen, true)) {
            options.holidays = PlainDecimal(valueOf(entry), 0, 1).value_or(0) == 1;
        } else if (IsPhotoOptionKey(key) && !photoSeen.contains(key)) {
            photoSeen << key.toString();
            ReadPhotoOption(key, valueOf(entry), options.photo);
        } else if (IsLookOptionKey(key) && !lookSeen.contains(key)) {
            lookSeen << key.toString();
            ReadLookOption(key, valueOf(entry), options);
        }
    }
    return options;
}

void SetOptions(SettingsRec &rec, const CalendarOptions &options)
{
    QString &text = rec.Texts[OptionsText];
    std::optional<QStringList> entries = optionEntries(text);
    if (!entries) {
        if (!text.isEmpty())
            return; // another program's text
        entries.emplace();
    }
    entries->removeIf([](const QString &entry) {
        const QStringView key = keyOf(entry);
        return key == kScaleKey || key == kHolidaysKey || IsPhotoOptionKey(key) || IsLookOptionKey(key);
    });
    const CalendarOptions defaults;
    QStringList known;
    if (options.scale != defaults.scale)
        known << kScaleKey + u'=' + QString::number(options.scale.value());
    if (options.holidays != defaults.holidays)
        known << kHolidaysKey + QStringLiteral("=1");
    known << PhotoOptionEntries(options.photo);
    known << LookOptionEntries(options);
    *entries = known + *entries;
    text = entries->isEmpty() ? QString() : kOptionsMarker + entries->join(kEntrySeparator);
}

void ApplySettingsToState(const SettingsRec &rec, CalendarState &state)
{
    state.Layers = rec.Layers;
    state.BackgroundPath = BackgroundPathOf(rec);
    state.Options = OptionsOf(rec);
}

RedrawInputs RedrawInputsOf(const SettingsRec &rec, int monthIndex)
{
    return {
        .yearText = rec.Texts[YearText],
        .monthIndex = monthIndex,
        .heightText = rec.Texts[HeightText],
        .widthText = rec.Texts[WidthText],
    };
}

bool LoadSaveSettings(
    SettingsMode mode, const QString &path, SettingsRec &rec, CalendarState &state, SettingsHost &host)
{
    rec.Layers = state.Layers;
    for (int i = 0; i < kLayerCount; ++i)
        rec.Texts[static_cast<size_t>(i)] = host.layerText(i);
    SetBackgroundPath(rec, state.BackgroundPath);
    SetOptions(rec, state.Options);

    if (mode == SettingsMode::Save) {
        if (SaveSettingsFile(path, rec))
            return true;
        host.showSettingsError();
        return false;
    }

    std::optional<SettingsRec> loaded = ReadSettingsFile(path);
    if (!loaded) {
        host.showSettingsError();
        return false;
    }
    rec = std::move(*loaded);
    ApplySettingsToState(rec, state);
    for (int i = 0; i < kLayerCount; ++i)
        host.setLayerText(i, rec.Texts[static_cast<size_t>(i)]);
    // Text2 shows the path, and the path drawn is what Text2 holds.
    host.setBackgroundText(state.BackgroundPath);
    state.BackgroundPath = host.backgroundText();
    return true;
}

} // namespace koyomira
