#pragma once

// The settings file (".SET"): the three layers, the year and size texts and
// the background path, written and read whole. Layout, little-endian, no
// header and no padding:
//
//   0   3 × 12 bytes  layers 0..2: X (int32), Y (int32), Hide (int16),
//                     Backing (int16)
//   36  6 strings     each a uint16 byte count and that many bytes of
//                     code page 932 text, no terminator
//
// Strings: 0 year, 1 height, 2 width, 4 background path; 3 and 5 are not
// used by the layout and are carried through as they were read. A file
// shorter than the record reads as if padded with zero bytes.
//
// This program keeps a background path that code page 932 cannot hold
// exactly in string 5 as well (see SetBackgroundPath), so that it survives
// a save and a load; string 4 then holds the path's nearest code page 932
// form for other readers.
//
// The calendar's options beyond the classic picture (its scale, the
// holidays, the photo's placement: photo_options.h, the look: colours,
// backing, month label size, week start: look_options.h) go in string 3 as a short marked ASCII text,
// "koyomira:" and key=value entries split by ";", for example "koyomira:scale=4;holidays=1" (see SetOptions).
// With every option at its default, string 3 is left as it was, so such a file is byte for byte the classic
// one.

#include "canvas/redraw.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>

class QIODevice;

namespace koyomira {

inline constexpr int kSettingsTextCount = 6;

// The uses of the six strings.
enum SettingsText : int {
    YearText = 0,
    HeightText = 1,
    WidthText = 2,
    OptionsText = 3, // the options text, when marked as this program's
    BackgroundText = 4,
    ExactPathText = 5,
};

// The record that is written and read; one instance lives for the whole run
// so that strings 3 and 5 are written back as they last stood.
struct SettingsRec {
    LayerTable Layers;
    std::array<QString, kSettingsTextCount> Texts;
    friend bool operator==(const SettingsRec &, const SettingsRec &) = default;
};

inline constexpr qsizetype kSettingsLayerBytes = 12 * kLayerCount;
inline constexpr qsizetype kSettingsTextMaxBytes = 0xFFFF;
// The longest record: the layers and six strings of the largest count.
inline constexpr qsizetype kSettingsMaxBytes
    = kSettingsLayerBytes + kSettingsTextCount * (2 + kSettingsTextMaxBytes);

// The record's bytes. A string longer than 65535 bytes in code page 932 is
// cut at the last whole character that fits; a character with no code page
// 932 form is written as "?".
QByteArray EncodeSettings(const SettingsRec &rec);

// Reads a record from bytes; never fails. Missing bytes read as zeros, a
// string whose count runs past the end is cut there, bytes that are no
// code page 932 character become U+FFFD, and bytes after the record are
// ignored.
SettingsRec DecodeSettings(QByteArrayView bytes);

// Writes the record to an open device. False if the device takes less than
// all of it.
bool WriteSettings(QIODevice &device, const SettingsRec &rec);

// Reads a record from an open device (at most kSettingsMaxBytes). Nullopt
// on a read error, with the device's error text in *error.
std::optional<SettingsRec> ReadSettings(QIODevice &device, QString *error = nullptr);

// Opens the file read-only and reads the record. Nullopt, with the reason in
// *error, when the file cannot be opened or read, or is not a regular file
// (a folder, a FIFO, a device: never waited on); nothing is created.
std::optional<SettingsRec> ReadSettingsFile(const QString &path, QString *error = nullptr);

// Writes the record atomically: the file afterwards holds exactly the
// record, or, on any failure (false, reason in *error), whatever it held
// before, untouched.
bool SaveSettingsFile(const QString &path, const SettingsRec &rec, QString *error = nullptr);

// Puts a background path into the record: string 4 gets the path, and when
// code page 932 cannot hold it exactly, string 5 gets the exact path too,
// marked as this program's. A path that code page 932 holds leaves string 5
// as it was, unless string 5 holds a marked path, which is then cleared.
void SetBackgroundPath(SettingsRec &rec, const QString &path);

// The background path a record stands for: the marked path of string 5 when
// there is one and its code page 932 form is string 4 as read, else
// string 4.
QString BackgroundPathOf(const SettingsRec &rec);

// The options a record holds: those of a marked options text in string 3;
// the defaults for anything else (empty, another program's text), and for
// each option whose value is missing, malformed or out of range.
CalendarOptions OptionsOf(const SettingsRec &rec);

// Puts the options into string 3. Entries of keys this program does not
// know are kept as they stand, in their order, so that a later version's
// options survive; an option at its default is left out, and an options
// text left with no entries becomes empty. Text of another program in
// string 3 is never replaced: it is kept, and the options are not stored.
void SetOptions(SettingsRec &rec, const CalendarOptions &options);

// What a record stands for in the drawing: its layers, background path and
// options go into the state (the other members are left alone), and its
// year and size texts are what a redraw of a month reads. The window's load, the
// batch renderer and the tests all take a record's arrangement this way.
void ApplySettingsToState(const SettingsRec &rec, CalendarState &state);
RedrawInputs RedrawInputsOf(const SettingsRec &rec, int monthIndex);

// What LoadSaveSettings needs from the window: the year and size boxes
// (Text1), the background path box (Text2), and the error message.
class SettingsHost {
public:
    virtual ~SettingsHost() = default;
    // The text of Text1(i): 0 year, 1 height, 2 width.
    virtual QString layerText(int i) const = 0;
    virtual void setLayerText(int i, const QString &text) = 0;
    // The text of Text2.
    virtual QString backgroundText() const = 0;
    virtual void setBackgroundText(const QString &text) = 0;
    // Shows "ミスってます。" with an OK button.
    virtual void showSettingsError() = 0;
};

enum class SettingsMode { Load, Save };

// Saves or loads the settings file at path through the run-long record.
// The record is first filled from the present state (layers, the three
// boxes, BackgroundPath). Load then replaces the record from the file and
// shows it: the layers go to state.Layers, strings 0..2 to the boxes, the
// background path to Text2 and from Text2's text to BackgroundPath. Save
// writes the record. On any file error the host shows its message and
// nothing more changes; the result tells whether the file was read or
// written.
bool LoadSaveSettings(
    SettingsMode mode, const QString &path, SettingsRec &rec, CalendarState &state, SettingsHost &host);

} // namespace koyomira
