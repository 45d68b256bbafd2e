#pragma once

#include <QImage>
#include <QString>

#include <optional>

class QIODevice;

namespace koyomira {

// The picture files the tool writes.
enum class PictureFormat { Bmp, Png };

// The format an output path asks for by its extension (.bmp or .png, any
// case); nullopt for anything else.
std::optional<PictureFormat> PictureFormatOf(const QString &path);

// Encodes the picture into an open device: a 24-bit BMP byte for byte as
// the window's "画像保存" writes it, or a PNG. False, with the reason in
// *error, if it could not be encoded or the device took less than all of it.
bool EncodePicture(QIODevice &device, const QImage &picture, PictureFormat format, QString *error = nullptr);

} // namespace koyomira
