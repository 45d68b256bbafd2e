// GIF through Qt's GIF reader, which decodes the first frame whole, into a
// picture as large as the logical screen. Before it runs, the file is
// walked up to the end of that frame, a block at a time without holding
// more than a small buffer: a frame cut short is refused, as are pictures
// whose decode would take more than the working memory, and frames whose
// data would keep the decoder busy far beyond their size. Qt's reader then
// sees the file only up to the end of the first frame, however long it is.

#include "pictures/read/format_readers.h"
#include "pictures/read/picture_reader.h"

#include <QImageReader>

#include <algorithm>
#include <array>

namespace koyomira::pictures {

namespace {

// Extensions before the first frame (comments, metadata) take at most this
// much of the file.
constexpr qint64 kMaxExtensionBytes = qint64(16) << 20;

// Reads a file forwards through a buffer of its own, skipping by seeking.
class ByteReader {
public:
    explicit ByteReader(QFile &file)
        : file_(file)
        , size_(file.size())
    {
    }

    // The next byte, or -1 at the end of the file.
    int next()
    {
        if (at_ == end_ && !refill())
            return -1;
        return quint8(buffer_[size_t(at_++)]);
    }

    // Skips count bytes; false if the file ends first.
    bool skip(qint64 count)
    {
        if (count <= end_ - at_) {
            at_ += count;
            return true;
        }
        const qint64 to = pos() + count;
        if (to > size_)
            return false;
        base_ = to;
        at_ = end_ = 0;
        return file_.seek(to);
    }

    qint64 pos() const { return base_ + at_; }

private:
    bool refill()
    {
        base_ += end_;
        at_ = 0;
        end_ = file_.read(buffer_.data(), qint64(buffer_.size()));
        if (end_ <= 0) {
            end_ = 0;
            return false;
        }
        return true;
    }

    QFile &file_;
    qint64 size_;
    std::array<char, 64 * 1024> buffer_{};
    qint64 base_ = 0; // file position of buffer_[0]
    qint64 at_ = 0;
    qint64 end_ = 0;
};

// How many pixels Qt's decoder steps through for the first frame's LZW
// codes, following its code table as it does, so that data which expands
// far beyond the frame is refused before it is decoded.
class LzwSteps {
public:
    explicit LzwSteps(int minimumCodeSize)
        : valid_(minimumCodeSize <= kMaxBits)
        , rootBits_(minimumCodeSize)
        , clear_(1 << std::min(minimumCodeSize, kMaxBits))
    {
        restart();
    }

    void feed(quint8 byte)
    {
        if (!valid_ || ended_)
            return;
        accumulator_ |= quint32(byte) << bits_;
        bits_ += 8;
        while (bits_ >= codeBits_) {
            const int code = int(accumulator_ & ((1u << codeBits_) - 1));
            bits_ -= codeBits_;
            accumulator_ >>= codeBits_;
            if (code == clear_) {
                if (!needFirst_)
                    restart();
                needFirst_ = true;
            } else if (code == clear_ + 1) {
                ended_ = true;
                return;
            } else if (needFirst_) {
                previous_ = code;
                steps_ += 1;
                needFirst_ = false;
            } else {
                // As the decoder: a code not yet in the table repeats the
                // previous string and one pixel more; following a code
                // that is not there ends the frame in an error.
                const bool repeat = code >= nextCode_;
                const int followed = repeat ? previous_ : code;
                if (followed >= clear_ + 2 && followed >= nextCode_) {
                    ended_ = true;
                    return;
                }
                steps_ += lengthOf(followed) + (repeat ? 1 : 0);
                if (nextCode_ < kTableSize) {
                    length_[size_t(nextCode_)] = lengthOf(previous_) + 1;
                    if (++nextCode_ >= codeLimit_ && codeLimit_ < kTableSize) {
                        codeLimit_ *= 2;
                        ++codeBits_;
                    }
                }
                previous_ = code;
            }
        }
    }

    qint64 steps() const { return steps_; }

private:
    static constexpr int kMaxBits = 12;
    static constexpr int kTableSize = 1 << kMaxBits;

    void restart()
    {
        codeBits_ = rootBits_ + 1;
        codeLimit_ = 2 * clear_;
        nextCode_ = clear_ + 2;
    }

    qint64 lengthOf(int code) const
    {
        return code < clear_ + 2 || code >= nextCode_ ? 1 : length_[size_t(code)];
    }

    bool valid_;
    int rootBits_;
    int clear_;
    int codeBits_ = 0;
    int codeLimit_ = 0;
    int nextCode_ = 0;
    int previous_ = 0;
    bool needFirst_ = true;
    bool ended_ = false;
    quint32 accumulator_ = 0;
    int bits_ = 0;
    qint64 steps_ = 0;
    std::array<qint64, kTableSize> length_{};
};

[[noreturn]] void cutShort()
{
    refuse("picture file is cut short");
}

// Walks the file to the end of the first frame's data and returns where
// that is, which is all Qt's reader needs to see. A file that holds no
// frame (a trailer or a stray byte first) is left to the reader to judge.
qint64 walkToFirstFrameEnd(QFile &file)
{
    ByteReader in(file);
    std::array<int, 13> head{};
    for (int &b : head) {
        b = in.next();
        if (b < 0)
            cutShort();
    }
    const qint64 screen = qint64(head[6] | head[7] << 8) * (head[8] | head[9] << 8);
    if ((head[10] & 0x80) && !in.skip(3 * (qint64(2) << (head[10] & 7))))
        cutShort();

    // Extensions are stepped over a sub-block at a time, and the walk stops
    // as soon as they pass their bound, however long they claim to be.
    auto skipSubBlocks = [&in] {
        for (;;) {
            const int length = in.next();
            if (length < 0 || (length > 0 && !in.skip(length)))
                cutShort();
            if (in.pos() > kMaxExtensionBytes)
                refuse("GIF picture has too much data before its first frame");
            if (length == 0)
                return;
        }
    };

    bool restores = false;
    for (;;) {
        const int introducer = in.next();
        if (introducer < 0)
            cutShort();
        if (introducer == 0x21) { // extension: label, then sub-blocks
            const int label = in.next();
            if (label < 0)
                cutShort();
            if (label == 0xF9) {
                // A graphic control that asks to restore what the frame
                // covers makes the reader keep a copy of it.
                const int length = in.next();
                if (length < 0)
                    cutShort();
                if (length == 0) {
                    restores = true;
                    continue;
                }
                const int packed = in.next();
                if (packed < 0 || !in.skip(length - 1))
                    cutShort();
                restores = ((packed >> 2) & 7) == 3;
            }
            skipSubBlocks();
            continue;
        }
        if (introducer != 0x2C) // a trailer or something the reader judges
            return in.pos();

        std::array<int, 9> descriptor{};
        for (int &b : descriptor) {
            b = in.next();
            if (b < 0)
                cutShort();
        }
        const qint64 right = (descriptor[0] | descriptor[1] << 8) + (descriptor[4] | descriptor[5] << 8);
        const qint64 bottom = (descriptor[2] | descriptor[3] << 8) + (descriptor[6] | descriptor[7] << 8);
        const int flags = descriptor[8];
        if ((flags & 0x80) && !in.skip(3 * (qint64(2) << (flags & 7))))
            cutShort();

        // The reader decodes into a picture of the logical screen, or of the
        // frame's extent when the screen is given as empty, four bytes a
        // pixel, and may keep a copy of as much to restore it.
        const qint64 pixels = std::max(screen, right * bottom);
        checkWorkingMemory(4 * pixels * (restores ? 2 : 1));
        const qint64 stepLimit = 4 * pixels + (qint64(1) << 20);

        const int codeSize = in.next();
        if (codeSize < 0)
            cutShort();
        LzwSteps lzw(codeSize);
        qint64 dataBytes = 0;
        for (;;) {
            const int length = in.next();
            if (length < 0)
                cutShort();
            if (length == 0)
                return in.pos();
            for (int i = 0; i < length; ++i) {
                const int b = in.next();
                if (b < 0)
                    cutShort();
                lzw.feed(quint8(b));
            }
            dataBytes += length;
            if (lzw.steps() > stepLimit || dataBytes > 2 * stepLimit)
                refuse("GIF picture data is far longer than its size");
        }
    }
}

} // namespace

PictureInfo probeGif(QFile &file)
{
    FileWindow window(file, walkToFirstFrameEnd(file));
    QImageReader reader(&window, "gif");
    PictureInfo info;
    info.size = reader.size();
    if (!info.size.isValid() || info.size.isEmpty())
        refuse("picture has no size");
    checkPictureSize(info.size);
    return info;
}

QImage readGif(QFile &file, const PictureRequest &request, const QColor &matte, PictureInfo &info)
{
    FileWindow window(file, walkToFirstFrameEnd(file));
    QImageReader reader(&window, "gif");
    reader.setAutoTransform(false);
    info.size = reader.size();
    if (!info.size.isValid() || info.size.isEmpty())
        refuse("picture has no size");
    checkPictureSize(info.size);
    const BoxScale scale = boxScale(regionIn(request.region, info.size), info.size, request.atLeast);
    const QRect region = scale.read;
    info.scaledSize = scale.scaledSize;
    info.scaledRegion = scale.scaledRegion;

    QImage picture;
    if (!reader.read(&picture) || picture.isNull())
        refuse("picture cannot be read");
    RegionPixels out(region.size(), matte, scale.factor);
    out.place(0, picture, region.topLeft());
    return out.take();
}

} // namespace koyomira::pictures
