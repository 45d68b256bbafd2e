#pragma once

#include <QImage>
#include <QString>

#include <optional>

class QIODevice;

namespace koyomira {

// The picture files the tool writes.
enum class PictureFormat { Bmp, Png, Jpeg };

// The quality JPEG pictures are written at: high enough that the dates'
// sharp edges and pure colours show no visible ringing on a phone.
inline constexpr int kJpegQuality = 95;

// The format an output path asks for by its extension (.bmp, .png, .jpg or
// .jpeg, any case); nullopt for anything else.
std::optional<PictureFormat> PictureFormatOf(const QString &path);

// Encodes the picture into an open device: a 24-bit BMP byte for byte as
// the window's "画像保存" writes it, a PNG, or a JPEG at kJpegQuality. False, with the reason in
// *error, if it could not be encoded or the device took less than all of it.
bool EncodePicture(QIODevice &device, const QImage &picture, PictureFormat format, QString *error = nullptr);

} // namespace koyomira
