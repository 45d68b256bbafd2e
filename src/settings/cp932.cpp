#include "settings/cp932.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <memory>

namespace koyomira {

namespace {

// The platform table rotates these three control characters
// (0x1A→U+001C, 0x1C→U+007F, 0x7F→U+001A) and reports undecodable bytes as
// U+001A. They are handled here, outside the table, so that each maps to
// itself and U+001A from the table always means "no character".
constexpr bool isControlByte(unsigned char b)
{
    return b == 0x1A || b == 0x1C || b == 0x7F;
}

constexpr bool isControlChar(char16_t c)
{
    return c == 0x1A || c == 0x1C || c == 0x7F;
}

constexpr bool isTrailByte(unsigned char b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

constexpr const char *kCodecName = "windows-31j";

// What the table writes for a character it has no code for.
constexpr QByteArrayView kNoCode("\xFC\xFC");

// One converter each, kept: opening one costs more than most conversions.
// Stateless, so every call stands alone.
QStringDecoder &tableDecoder()
{
    thread_local QStringDecoder decoder(kCodecName, QStringDecoder::Flag::Stateless);
    return decoder;
}

QStringEncoder &tableEncoder()
{
    thread_local QStringEncoder encoder(kCodecName, QStringEncoder::Flag::Stateless);
    return encoder;
}

void decodeRun(QString &out, QByteArrayView run)
{
    if (run.isEmpty())
        return;
    QString text = tableDecoder().decode(run);
    for (QChar &c : text) {
        if (c.unicode() == 0x1A)
            c = QChar::ReplacementCharacter;
    }
    out += text;
}

// Encodes one code point; empty when it has no exact form.
QByteArray encodeCodePoint(QStringView codePoint)
{
    QByteArray bytes = tableEncoder().encode(codePoint);
    if (bytes == kNoCode || DecodeCp932(bytes) != codePoint)
        return {};
    return bytes;
}

// The exact form of every code point of the Basic Multilingual Plane that
// has one, as the table encodes it (a byte, or lead << 8 | trail), and
// kNoForm for the rest. Made once, from every byte form the table decodes
// to a single character, each checked against what the table encodes for
// that character: a code point with an exact form reads back from it, so
// it is among them. No code point beyond the plane has a form.
constexpr quint16 kNoForm = 0xFFFF; // no lead byte is 0xFF

const std::array<quint16, 0x10000> &exactForms()
{
    static const std::unique_ptr<std::array<quint16, 0x10000>> forms = [] {
        auto table = std::make_unique<std::array<quint16, 0x10000>>();
        table->fill(kNoForm);
        auto consider = [&table](QByteArrayView bytes) {
            const QString decoded = DecodeCp932(bytes);
            if (decoded.size() != 1)
                return;
            const char16_t c = decoded.front().unicode();
            if (c == QChar::ReplacementCharacter || isControlChar(c) || QChar::isSurrogate(c)
                || (*table)[c] != kNoForm)
                return;
            const QByteArray form = encodeCodePoint(QStringView(&c, 1));
            if (form.size() == 1)
                (*table)[c] = static_cast<unsigned char>(form[0]);
            else if (form.size() == 2)
                (*table)[c]
                    = quint16(static_cast<unsigned char>(form[0]) << 8 | static_cast<unsigned char>(form[1]));
        };
        for (int b = 0; b < 0x100; ++b) {
            const char byte = static_cast<char>(b);
            if (!IsCp932LeadByte(static_cast<unsigned char>(b)))
                consider(QByteArrayView(&byte, 1));
        }
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsCp932LeadByte(static_cast<unsigned char>(lead)))
                continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (!isTrailByte(static_cast<unsigned char>(trail)))
                    continue;
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                consider(QByteArrayView(pair, 2));
            }
        }
        return table;
    }();
    return *forms;
}

// Encodes a run without control characters, code point by code point.
void encodeSlowly(QByteArray &out, QStringView run, bool &exact)
{
    const std::array<quint16, 0x10000> &forms = exactForms();
    for (qsizetype i = 0; i < run.size(); ++i) {
        const char16_t c = run[i].unicode();
        const quint16 form = QChar::isSurrogate(c) ? kNoForm : forms[c];
        if (form == kNoForm) {
            out += '?';
            exact = false;
            // A pair of surrogates is one code point, and one "?".
            if (QChar::isHighSurrogate(c) && i + 1 < run.size() && run[i + 1].isLowSurrogate())
                ++i;
        } else if (form < 0x100) {
            out += static_cast<char>(form);
        } else {
            out += static_cast<char>(form >> 8);
            out += static_cast<char>(form & 0xFF);
        }
    }
}

void encodeRun(QByteArray &out, QStringView run, bool &exact)
{
    if (run.isEmpty())
        return;
    const QByteArray bytes = tableEncoder().encode(run);
    // Most text encodes whole; a character without a code, or one that would
    // read back as another, sends the run the slow way.
    if (!bytes.contains(kNoCode) && DecodeCp932(bytes) == run)
        out += bytes;
    else
        encodeSlowly(out, run, exact);
}

} // namespace

QString DecodeCp932(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (IsCp932LeadByte(b) && i + 1 < bytes.size()
            && isTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
            i += 2;
            continue;
        }
        if (isControlByte(b) || IsCp932LeadByte(b)) {
            decodeRun(out, bytes.sliced(runStart, i - runStart));
            // A lead byte without its trail byte stands for nothing; the byte
            // after it is read afresh.
            out += isControlByte(b) ? QChar(b) : QChar(QChar::ReplacementCharacter);
            runStart = ++i;
            continue;
        }
        ++i;
    }
    decodeRun(out, bytes.sliced(runStart));
    return out;
}

QByteArray EncodeCp932(QStringView text, bool *exact)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    bool allExact = true;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isControlChar(c))
            continue;
        encodeRun(out, text.sliced(runStart, i - runStart), allExact);
        out += static_cast<char>(c);
        runStart = i + 1;
    }
    encodeRun(out, text.sliced(runStart), allExact);
    if (exact)
        *exact = allExact;
    return out;
}

bool IsCp932Exact(QStringView text)
{
    bool exact = false;
    EncodeCp932(text, &exact);
    return exact;
}

QString Cp932Form(QStringView text)
{
    return DecodeCp932(EncodeCp932(text));
}

} // namespace koyomira
