#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace koyomira {

// Code page 932 (Shift_JIS as Windows has it), the encoding of every text
// file the program reads or writes. Built on the platform's windows-31j
// table, with the three control bytes 0x1A, 0x1C and 0x7F mapped to the same
// code points as on Windows.

// Whether a byte starts a two-byte character.
constexpr bool IsCp932LeadByte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Decodes bytes. A byte or pair with no character becomes U+FFFD, and so
// does a lead byte that is not followed by a trail byte (also at the end).
QString DecodeCp932(QByteArrayView bytes);

// Encodes text. Each code point that has no exact code page 932 form (one
// that reads back as the same code point) becomes "?", as Windows writes it;
// *exact tells whether every code point had one.
QByteArray EncodeCp932(QStringView text, bool *exact = nullptr);

// Whether the text survives an encode and decode unchanged.
bool IsCp932Exact(QStringView text);

// The text as it reads back after an encode: DecodeCp932(EncodeCp932(text)).
QString Cp932Form(QStringView text);

} // namespace koyomira
