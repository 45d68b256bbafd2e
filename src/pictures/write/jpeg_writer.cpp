#include "pictures/write/jpeg_writer.h"

#include <QIODevice>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <new>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace koyomira {

namespace {

// Hands libjpeg's output to the device a buffer at a time. A device that
// refuses some is remembered, and the rest is let go, since libjpeg has no
// way to stop midway but an error.
struct Destination {
    jpeg_destination_mgr manager{};
    QIODevice *device = nullptr;
    std::vector<JOCTET> buffer;
    bool failed = false;

    explicit Destination(QIODevice &to)
        : device(&to)
        , buffer(16 * 1024)
    {
        manager.init_destination = [](j_compress_ptr) {};
        manager.empty_output_buffer = [](j_compress_ptr cinfo) -> boolean {
            auto *self = reinterpret_cast<Destination *>(cinfo->dest);
            self->put(self->buffer.size());
            return TRUE;
        };
        manager.term_destination = [](j_compress_ptr cinfo) {
            auto *self = reinterpret_cast<Destination *>(cinfo->dest);
            self->put(self->buffer.size() - self->manager.free_in_buffer);
        };
        reset();
    }

    void put(size_t bytes)
    {
        if (!failed && bytes > 0) {
            const auto length = qint64(bytes);
            failed = device->write(reinterpret_cast<const char *>(buffer.data()), length) != length;
        }
        reset();
    }

    void reset()
    {
        manager.next_output_byte = buffer.data();
        manager.free_in_buffer = buffer.size();
    }
};
static_assert(offsetof(Destination, manager) == 0);

// libjpeg's errors end the writing with a jump back to WriteJpeg.
struct ErrorHandler {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};
static_assert(offsetof(ErrorHandler, manager) == 0);

[[noreturn]] void onError(j_common_ptr cinfo)
{
    auto *handler = reinterpret_cast<ErrorHandler *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, handler->message);
    std::longjmp(handler->jump, 1);
}

// The resolution as QImageWriter writes it: in dots per inch or per
// centimetre, whichever the dots per metre round to more closely.
void setDensity(jpeg_compress_struct &cinfo, const RowPictureInfo &info)
{
    const double inchX = info.dotsPerMeterX * 2.54 / 100.;
    const double inchY = info.dotsPerMeterY * 2.54 / 100.;
    const double diffInch = std::abs(inchX - qRound(inchX)) + std::abs(inchY - qRound(inchY));
    const double diffCm = (std::abs(info.dotsPerMeterX / 100. - qRound(info.dotsPerMeterX / 100.))
                              + std::abs(info.dotsPerMeterY / 100. - qRound(info.dotsPerMeterY / 100.)))
        * 2.54;
    if (diffInch < diffCm) {
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(qRound(inchX));
        cinfo.Y_density = UINT16(qRound(inchY));
    } else {
        cinfo.density_unit = 2;
        cinfo.X_density = UINT16((info.dotsPerMeterX + 50) / 100);
        cinfo.Y_density = UINT16((info.dotsPerMeterY + 50) / 100);
    }
}

// Everything between the set-up of the jump and the end, apart, so that
// no local of WriteJpeg changes after the jump is set.
void compress(jpeg_compress_struct &cinfo, Destination &destination, const RowPictureInfo &info,
    const Rgb32Rows &rowAt, int quality, std::vector<uchar> &row)
{
    jpeg_create_compress(&cinfo);
    cinfo.dest = &destination.manager;
    cinfo.image_width = JDIMENSION(info.width);
    cinfo.image_height = JDIMENSION(info.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    setDensity(cinfo, info);
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        PackRgb32Row(rowAt(int(cinfo.next_scanline)), row.data(), info.width, PackedOrder::Rgb);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
}

} // namespace

bool WriteJpeg(
    QIODevice &device, const RowPictureInfo &info, const Rgb32Rows &rowAt, int quality, QString *error)
{
    if (info.width <= 0 || info.height <= 0 || info.width > JPEG_MAX_DIMENSION
        || info.height > JPEG_MAX_DIMENSION) {
        if (error)
            *error = QStringLiteral("a JPEG cannot be %1 x %2 pixels").arg(info.width).arg(info.height);
        return false;
    }
    std::vector<uchar> row(size_t(info.width) * 3);
    Destination destination(device);
    ErrorHandler handler;
    jpeg_compress_struct cinfo{};
    cinfo.err = jpeg_std_error(&handler.manager);
    handler.manager.error_exit = onError;
    handler.manager.output_message = [](j_common_ptr) {};
    if (setjmp(handler.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        if (handler.manager.msg_code == JERR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        if (error)
            *error = QString::fromLocal8Bit(handler.message);
        return false;
    }
    compress(cinfo, destination, info, rowAt, quality, row);
    jpeg_destroy_compress(&cinfo);
    return !destination.failed;
}

} // namespace koyomira
