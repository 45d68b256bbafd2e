// Walking a HEIF file's boxes (ISO/IEC 23008-12 on the ISO base media file
// format) as far as the primary image's HEVC pictures need: the meta box is
// read whole (it is a few kilobytes; one over 16 MiB is left to libheif)
// and every field is checked against the bytes it lies in.
//
// The turns and mirrors are applied in the order the image's properties
// list them, as libheif applies them: irot turns a quarter, a half or three
// quarters anticlockwise, imir mirrors left to right (axis 1) or top to
// bottom (axis 0): libheif 1.15 writes and reads its axis so, the other way
// round from the standard's words, and its pictures stand as it shows them.
//
// A coded picture's size is that of its sequence parameter set (after the
// conformance window), as libheif takes the decoded picture's: libheif 1.15
// writes a turned picture's spatial extent (ispe) turned, the standard's
// files do not, and the pictures are the same.

#include "pictures/heif/heif_container.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace koyomira::pictures {

namespace {

constexpr qint64 kMaxMetaBytes = qint64(16) << 20;
constexpr int kMaxTopLevelBoxes = 1000;
constexpr int kMaxTiles = 65536;

constexpr quint32 fourcc(const char (&s)[5])
{
    return quint32(quint8(s[0])) << 24 | quint32(quint8(s[1])) << 16 | quint32(quint8(s[2])) << 8
        | quint32(quint8(s[3]));
}

// Big-endian fields of a span of bytes; any read past its end sets failed
// and reads zeros.
class Bytes {
public:
    Bytes(const char *data, qint64 size)
        : data_(reinterpret_cast<const quint8 *>(data))
        , size_(size)
    {
    }

    qint64 left() const { return size_ - at_; }
    bool failed() const { return failed_; }
    quint64 read(int bytes)
    {
        if (bytes < 0 || bytes > 8 || left() < bytes) {
            failed_ = true;
            at_ = size_;
            return 0;
        }
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | data_[at_++];
        return v;
    }
    quint32 u8() { return quint32(read(1)); }
    quint32 u16() { return quint32(read(2)); }
    quint32 u32() { return quint32(read(4)); }
    void skip(qint64 n)
    {
        if (n < 0 || n > left()) {
            failed_ = true;
            at_ = size_;
        } else {
            at_ += n;
        }
    }
    const char *here() const { return reinterpret_cast<const char *>(data_ + at_); }

    // The next box: its type and its body as a span of its own; false at
    // the end or for a box that does not fit.
    bool box(quint32 &type, Bytes &body)
    {
        if (left() < 8)
            return false;
        quint64 size = u32();
        type = u32();
        qint64 read = 8; // of the header so far
        if (size == 1) {
            if (left() < 8)
                return fail();
            size = this->read(8);
            read = 16;
        } else if (size == 0) {
            size = quint64(left()) + 8; // to the end
        }
        const qint64 header = read + (type == fourcc("uuid") ? 16 : 0);
        if (size < quint64(header) || size - quint64(read) > quint64(left()))
            return fail();
        skip(header - read);
        const auto bodyBytes = qint64(size) - header;
        body = Bytes(here(), bodyBytes);
        skip(bodyBytes);
        return !failed_;
    }

private:
    bool fail()
    {
        failed_ = true;
        at_ = size_;
        return false;
    }

    const quint8 *data_;
    qint64 size_;
    qint64 at_ = 0;
    bool failed_ = false;
};

// Bits of an RBSP, most significant first; reads past the end give zeros
// and set failed.
class Bits {
public:
    explicit Bits(QByteArray rbsp)
        : bytes_(std::move(rbsp))
    {
    }
    bool failed() const { return failed_; }
    quint32 u(int n)
    {
        quint32 v = 0;
        for (int i = 0; i < n; ++i) {
            const qint64 byte = at_ >> 3;
            if (byte >= bytes_.size()) {
                failed_ = true;
                return 0;
            }
            v = v << 1 | ((quint8(bytes_[qsizetype(byte)]) >> (7 - (at_ & 7))) & 1);
            ++at_;
        }
        return v;
    }
    quint32 ue()
    {
        int zeros = 0;
        while (u(1) == 0 && !failed_)
            if (++zeros > 31) {
                failed_ = true;
                return 0;
            }
        return zeros ? (quint32(1) << zeros) - 1 + u(zeros) : 0;
    }

private:
    QByteArray bytes_;
    qint64 at_ = 0;
    bool failed_ = false;
};

// The size, chroma format and depth of the coded pictures from the
// sequence parameter set in an hvcC box's body.
struct SequenceFacts {
    QSize size;
    int chroma = 1; // 0: monochrome, 1: 4:2:0, 2: 4:2:2, 3: 4:4:4
    int depth = 8;
};

std::optional<SequenceFacts> sequenceFacts(const QByteArray &config)
{
    Bytes b(config.constData(), config.size());
    b.skip(22);
    const quint32 arrays = b.u8();
    for (quint32 a = 0; a < arrays && !b.failed(); ++a) {
        const quint32 type = b.u8() & 0x3f;
        const quint32 units = b.u16();
        for (quint32 n = 0; n < units && !b.failed(); ++n) {
            const quint32 length = b.u16();
            if (length > b.left()) {
                b.skip(length);
                break;
            }
            const char *unit = b.here();
            b.skip(length);
            if (type != 33 || length < 3)
                continue;
            // The RBSP: the NAL header dropped, emulation prevention bytes
            // (00 00 03) taken out.
            QByteArray rbsp;
            int zeros = 0;
            for (quint32 i = 2; i < length; ++i) {
                const char c = unit[i];
                if (zeros >= 2 && c == 3) {
                    zeros = 0;
                    continue;
                }
                zeros = c == 0 ? zeros + 1 : 0;
                rbsp.append(c);
            }
            Bits bits(std::move(rbsp));
            bits.u(4); // sps_video_parameter_set_id
            const int subLayers = int(bits.u(3));
            bits.u(1);
            bits.u(96); // general profile, tier and level
            bool profilePresent[8] = {}, levelPresent[8] = {};
            for (int i = 0; i < subLayers; ++i) {
                profilePresent[i] = bits.u(1);
                levelPresent[i] = bits.u(1);
            }
            if (subLayers > 0)
                for (int i = subLayers; i < 8; ++i)
                    bits.u(2);
            for (int i = 0; i < subLayers; ++i) {
                if (profilePresent[i])
                    bits.u(88);
                if (levelPresent[i])
                    bits.u(8);
            }
            bits.ue(); // sps_seq_parameter_set_id
            SequenceFacts facts;
            facts.chroma = int(bits.ue());
            if (facts.chroma == 3 && bits.u(1))
                return std::nullopt; // separate colour planes
            const quint32 width = bits.ue();
            const quint32 height = bits.ue();
            quint32 crop[4] = {};
            if (bits.u(1))
                for (quint32 &c : crop)
                    c = bits.ue();
            facts.depth = int(bits.ue()) + 8;
            const int chromaDepth = int(bits.ue()) + 8;
            if (bits.failed() || facts.chroma > 3 || facts.depth > 16
                || (facts.chroma != 0 && chromaDepth != facts.depth))
                return std::nullopt;
            const quint32 subWidth = facts.chroma == 1 || facts.chroma == 2 ? 2 : 1;
            const quint32 subHeight = facts.chroma == 1 ? 2 : 1;
            const quint64 cropWidth = quint64(subWidth) * (quint64(crop[0]) + crop[1]);
            const quint64 cropHeight = quint64(subHeight) * (quint64(crop[2]) + crop[3]);
            if (width > 65535 || height > 65535 || cropWidth >= width || cropHeight >= height)
                return std::nullopt;
            facts.size = QSize(int(width - cropWidth), int(height - cropHeight));
            return facts;
        }
    }
    return std::nullopt;
}

struct Item {
    quint32 type = 0;
    bool protectedItem = false;
    int method = 0; // 0: in the file, 1: in the idat box
    std::vector<std::pair<qint64, qint64>> extents;
    bool located = false;
};

struct Property {
    quint32 type = 0;
    Bytes body{nullptr, 0};
};

struct Meta {
    quint32 primary = 0;
    bool hasPrimary = false;
    QHash<quint32, Item> items;
    std::vector<Property> properties; // index 1 is properties[0]
    QHash<quint32, std::vector<int>> associations; // item: property indices, in order
    QHash<quint32, std::vector<quint32>> tiles; // dimg references of an item, in order
    std::vector<std::pair<quint32, quint32>> auxiliaries; // auxl: the auxiliary item, the item
    Bytes idat{nullptr, 0};
    bool failed = false;
};

void readItemInfo(Bytes b, Meta &meta)
{
    const quint32 version = b.u8();
    b.skip(3);
    const quint32 count = version == 0 ? b.u16() : b.u32();
    quint32 type;
    Bytes infe(nullptr, 0);
    for (quint32 i = 0; i < count && b.box(type, infe); ++i) {
        if (type != fourcc("infe"))
            continue;
        const quint32 v = infe.u8();
        infe.skip(3);
        if (v < 2)
            continue; // no item type: nothing decoded here
        const quint32 id = v == 2 ? infe.u16() : infe.u32();
        Item &item = meta.items[id];
        item.protectedItem = infe.u16() != 0;
        item.type = infe.u32();
        if (infe.failed())
            meta.failed = true;
    }
    meta.failed |= b.failed();
}

void readLocations(Bytes b, Meta &meta)
{
    const quint32 version = b.u8();
    b.skip(3);
    if (version > 2) {
        meta.failed = true;
        return;
    }
    const quint32 sizes = b.u8();
    const int offsetSize = int(sizes >> 4);
    const int lengthSize = int(sizes & 15);
    const quint32 more = b.u8();
    const int baseSize = int(more >> 4);
    const int indexSize = version >= 1 ? int(more & 15) : 0;
    auto valid = [](int s) { return s == 0 || s == 4 || s == 8; };
    if (!valid(offsetSize) || !valid(lengthSize) || !valid(baseSize) || !valid(indexSize)) {
        meta.failed = true;
        return;
    }
    const quint32 count = version < 2 ? b.u16() : b.u32();
    for (quint32 i = 0; i < count && !b.failed(); ++i) {
        const quint32 id = version < 2 ? b.u16() : b.u32();
        const int method = version >= 1 ? int(b.u16() & 15) : 0;
        const quint32 reference = b.u16();
        const quint64 base = b.read(baseSize);
        const quint32 extents = b.u16();
        Item &item = meta.items[id];
        item.located = reference == 0 && !item.located;
        item.method = method;
        item.extents.clear();
        for (quint32 e = 0; e < extents && !b.failed(); ++e) {
            b.read(indexSize);
            const quint64 offset = b.read(offsetSize);
            const quint64 length = b.read(lengthSize);
            // A length of 0 (the rest of the file) and sums past 2^62 are
            // left to libheif.
            if (length == 0 || base > (quint64(1) << 62) || offset > (quint64(1) << 62)
                || length > (quint64(1) << 62))
                item.located = false;
            item.extents.emplace_back(qint64(base + offset), qint64(length));
        }
    }
    meta.failed |= b.failed();
}

void readReferences(Bytes b, Meta &meta)
{
    const quint32 version = b.u8();
    b.skip(3);
    const int idBytes = version == 0 ? 2 : 4;
    quint32 type;
    Bytes ref(nullptr, 0);
    while (b.box(type, ref)) {
        const auto from = quint32(ref.read(idBytes));
        const quint32 count = ref.u16();
        std::vector<quint32> to;
        for (quint32 i = 0; i < count && !ref.failed(); ++i)
            to.push_back(quint32(ref.read(idBytes)));
        if (ref.failed()) {
            meta.failed = true;
            return;
        }
        if (type == fourcc("dimg")) {
            if (meta.tiles.contains(from))
                meta.failed = true; // two lists of one derived image
            meta.tiles[from] = std::move(to);
        } else if (type == fourcc("auxl")) {
            for (const quint32 item : to)
                meta.auxiliaries.emplace_back(from, item);
        }
    }
    meta.failed |= b.failed();
}

void readProperties(Bytes b, Meta &meta)
{
    quint32 type;
    Bytes box(nullptr, 0);
    while (b.box(type, box)) {
        if (type == fourcc("ipco")) {
            quint32 propertyType;
            Bytes property(nullptr, 0);
            while (box.box(propertyType, property))
                meta.properties.push_back({propertyType, property});
            meta.failed |= box.failed();
        } else if (type == fourcc("ipma")) {
            const quint32 version = box.u8();
            const quint32 flags = quint32(box.read(3));
            const quint32 count = box.u32();
            for (quint32 i = 0; i < count && !box.failed(); ++i) {
                const quint32 id = version < 1 ? box.u16() : box.u32();
                const quint32 associations = box.u8();
                std::vector<int> &list = meta.associations[id];
                for (quint32 a = 0; a < associations && !box.failed(); ++a) {
                    const quint32 v = flags & 1 ? box.u16() : box.u8();
                    const int index = int(flags & 1 ? v & 0x7fff : v & 0x7f);
                    if (index)
                        list.push_back(index);
                }
            }
            meta.failed |= box.failed();
        }
    }
    meta.failed |= b.failed();
}

Meta readMeta(Bytes b)
{
    Meta meta;
    b.skip(4); // version and flags
    quint32 type;
    Bytes box(nullptr, 0);
    while (b.box(type, box)) {
        if (type == fourcc("pitm")) {
            const quint32 version = box.u8();
            box.skip(3);
            meta.primary = version == 0 ? box.u16() : box.u32();
            meta.hasPrimary = !box.failed();
        } else if (type == fourcc("iinf")) {
            readItemInfo(box, meta);
        } else if (type == fourcc("iloc")) {
            readLocations(box, meta);
        } else if (type == fourcc("iref")) {
            readReferences(box, meta);
        } else if (type == fourcc("iprp")) {
            readProperties(box, meta);
        } else if (type == fourcc("idat")) {
            meta.idat = box;
        }
    }
    meta.failed |= b.failed();
    return meta;
}

// An item's properties of the given type, in order.
std::vector<Bytes> propertiesOf(const Meta &meta, quint32 item, quint32 type)
{
    std::vector<Bytes> found;
    for (const int index : meta.associations.value(item))
        if (index <= int(meta.properties.size()) && meta.properties[size_t(index - 1)].type == type)
            found.push_back(meta.properties[size_t(index - 1)].body);
    return found;
}

HeifColours coloursOf(const Meta &meta, quint32 item)
{
    HeifColours colours;
    for (Bytes b : propertiesOf(meta, item, fourcc("colr"))) {
        if (b.u32() != fourcc("nclx"))
            continue;
        colours.primaries = int(b.u16());
        colours.transfer = int(b.u16());
        colours.matrix = int(b.u16());
        colours.fullRange = (b.u8() & 0x80) != 0;
        colours.given = !b.failed();
        break;
    }
    return colours;
}

// The item's coded HEVC picture, or nullopt.
std::optional<HeifCodedPicture> codedPicture(const Meta &meta, quint32 id, qint64 fileSize)
{
    const auto it = meta.items.constFind(id);
    if (it == meta.items.cend() || it->type != fourcc("hvc1") || it->protectedItem || !it->located
        || it->method != 0 || it->extents.empty())
        return std::nullopt;
    const std::vector<Bytes> config = propertiesOf(meta, id, fourcc("hvcC"));
    if (config.size() != 1 || config.front().left() < 23)
        return std::nullopt;
    HeifCodedPicture picture;
    picture.config = QByteArray(config.front().here(), qsizetype(config.front().left()));
    const auto facts = sequenceFacts(picture.config);
    if (!facts)
        return std::nullopt;
    picture.size = facts->size;
    picture.sampleBytes = facts->depth > 8 ? 2 : 1;
    picture.samplesPerFourPixels = facts->chroma == 0 ? 4
        : facts->chroma == 1                          ? 6
        : facts->chroma == 2                          ? 8
                                                      : 12;
    picture.colours = coloursOf(meta, id);
    for (const auto &[offset, length] : it->extents) {
        if (offset > fileSize || length > fileSize - offset)
            return std::nullopt;
        picture.bytes += length;
    }
    picture.extents = it->extents;
    return picture;
}

bool isAlpha(Bytes auxC)
{
    auxC.skip(4);
    const QByteArray type(auxC.here(), qsizetype(auxC.left()));
    const QByteArray name = type.left(type.indexOf('\0'));
    return name == "urn:mpeg:hevc:2015:auxid:1" || name == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
}

// The orientation that the item's turns and mirrors make; false for an
// item with other transformations (a crop), which libheif applies itself.
bool orientationOf(const Meta &meta, quint32 item, QSize stored, Orientation &orientation)
{
    // Where three stored pixels go, turn after turn.
    QPoint points[3] = {{0, 0}, {1, 0}, {0, 1}};
    QSize size = stored;
    for (const int index : meta.associations.value(item)) {
        if (index > int(meta.properties.size()))
            continue;
        const Property &p = meta.properties[size_t(index - 1)];
        Bytes b = p.body;
        if (p.type == fourcc("clap"))
            return false;
        if (p.type == fourcc("irot")) {
            const int quarters = int(b.u8() & 3);
            for (int q = 0; q < quarters; ++q) {
                for (QPoint &pt : points)
                    pt = QPoint(pt.y(), size.width() - 1 - pt.x()); // a quarter anticlockwise
                size.transpose();
            }
        } else if (p.type == fourcc("imir")) {
            const bool topToBottom = !(b.u8() & 1);
            for (QPoint &pt : points)
                pt = topToBottom ? QPoint(pt.x(), size.height() - 1 - pt.y())
                                 : QPoint(size.width() - 1 - pt.x(), pt.y());
        }
        if (b.failed())
            return false;
    }
    static const QPoint from[3] = {{0, 0}, {1, 0}, {0, 1}};
    for (int exif = 1; exif <= 8; ++exif) {
        const Orientation o(exif);
        bool all = o.upright(stored) == size;
        for (int i = 0; i < 3 && all; ++i)
            all = o.upright(QRect(from[i], QSize(1, 1)), stored).topLeft() == points[i];
        if (all) {
            orientation = o;
            return true;
        }
    }
    return false;
}

// The meta box's body, or an empty array.
QByteArray metaBox(QFile &file)
{
    // The top-level boxes up to meta, from the file's first bytes (read at
    // once: the meta box follows the ftyp box in every file written so).
    const qint64 fileSize = file.size();
    if (!file.seek(0))
        return {};
    const QByteArray head = file.read(std::min<qint64>(fileSize, 256 << 10));
    qint64 at = 0;
    QByteArray metaBytes;
    for (int i = 0; i < kMaxTopLevelBoxes && at + 8 <= fileSize; ++i) {
        char header[16] = {};
        if (at + 16 <= head.size()) {
            std::memcpy(header, head.constData() + at, 16);
        } else if (!file.seek(at) || file.read(header, 16) < 8) {
            return {};
        }
        Bytes b(header, 16);
        qint64 size = b.u32();
        const quint32 type = b.u32();
        qint64 headerBytes = 8;
        if (size == 1) {
            size = qint64(std::min<quint64>(b.read(8), quint64(1) << 62));
            headerBytes = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < headerBytes || size > fileSize - at)
            return {};
        if (type == fourcc("meta")) {
            const qint64 bodyBytes = size - headerBytes;
            if (bodyBytes > kMaxMetaBytes)
                return {};
            if (at + size <= head.size()) {
                metaBytes = head.mid(qsizetype(at + headerBytes), qsizetype(bodyBytes));
            } else {
                file.seek(at + headerBytes);
                metaBytes = file.read(bodyBytes);
                if (metaBytes.size() != bodyBytes)
                    return {};
            }
            break;
        }
        at += size;
    }
    return metaBytes;
}

// A derived image's description (a grid's or an overlay's), in the idat
// box or the file; empty where it cannot be had. Leniently (the first
// bytes of the first extent, whatever else the location says), as libheif
// reads it, when asked for the size it claims.
QByteArray descriptionOf(QFile &file, const Meta &meta, const Item &item, bool leniently = false)
{
    if (item.extents.empty()
        || (!leniently && (item.protectedItem || !item.located || item.extents.size() != 1)))
        return {};
    auto [offset, length] = item.extents.front();
    if (length > 64 || (leniently && length == 0)) {
        if (!leniently)
            return {};
        length = 64;
    }
    const qint64 available = item.method == 1 ? meta.idat.left() : file.size();
    if (item.method > 1 || offset < 0 || offset > available)
        return {};
    if (length > available - offset) {
        if (!leniently)
            return {};
        length = available - offset;
    }
    if (item.method == 1)
        return QByteArray(meta.idat.here() + offset, qsizetype(length));
    if (!file.seek(offset))
        return {};
    return file.read(length);
}

} // namespace

std::optional<HeifLayout> heifLayout(QFile &file)
{
    const qint64 fileSize = file.size();
    const QByteArray metaBytes = metaBox(file);
    if (metaBytes.isEmpty())
        return std::nullopt;
    const Meta meta = readMeta(Bytes(metaBytes.constData(), metaBytes.size()));
    if (meta.failed || !meta.hasPrimary || !meta.items.contains(meta.primary))
        return std::nullopt;

    // No alpha: libheif lays it over the picture.
    for (const auto &[auxiliary, of] : meta.auxiliaries)
        if (of == meta.primary)
            for (const Bytes &auxC : propertiesOf(meta, auxiliary, fourcc("auxC")))
                if (isAlpha(auxC))
                    return std::nullopt;

    HeifLayout layout;
    const Item &primary = meta.items[meta.primary];
    if (primary.type == fourcc("hvc1")) {
        auto picture = codedPicture(meta, meta.primary, fileSize);
        if (!picture)
            return std::nullopt;
        layout.stored = layout.tile = picture->size;
        layout.tiles.push_back(std::move(*picture));
    } else if (primary.type == fourcc("grid")) {
        const QByteArray description = descriptionOf(file, meta, primary);
        Bytes g(description.constData(), description.size());
        const quint32 version = g.u8();
        const quint32 flags = g.u8();
        layout.rows = int(g.u8()) + 1;
        layout.columns = int(g.u8()) + 1;
        const int fieldBytes = flags & 1 ? 4 : 2;
        const quint64 w = g.read(fieldBytes);
        const quint64 h = g.read(fieldBytes);
        if (g.failed() || version != 0 || w == 0 || h == 0 || w > 65535 || h > 65535)
            return std::nullopt;
        layout.stored = QSize(int(w), int(h));
        const std::vector<quint32> ids = meta.tiles.value(meta.primary);
        if (ids.size() != size_t(layout.rows) * size_t(layout.columns) || ids.size() > size_t(kMaxTiles))
            return std::nullopt;
        for (const quint32 id : ids) {
            auto picture = codedPicture(meta, id, fileSize);
            if (!picture || (!layout.tiles.empty() && picture->size != layout.tile))
                return std::nullopt;
            // A tile turned or cropped on its own is left to libheif.
            for (const quint32 t : {fourcc("irot"), fourcc("imir"), fourcc("clap")})
                if (!propertiesOf(meta, id, t).empty())
                    return std::nullopt;
            layout.tile = picture->size;
            layout.tiles.push_back(std::move(*picture));
        }
        // The tiles cover the output, and every row and column of them
        // shows in it.
        if (qint64(layout.tile.width()) * layout.columns < qint64(w)
            || qint64(layout.tile.height()) * layout.rows < qint64(h)
            || qint64(layout.tile.width()) * (layout.columns - 1) >= qint64(w)
            || qint64(layout.tile.height()) * (layout.rows - 1) >= qint64(h))
            return std::nullopt;
        // Each tile is turned into RGB by its own colours (libheif 1.15
        // turns the tiles before it puts them together, and the grid's
        // nclx box plays no part).
    } else {
        return std::nullopt;
    }
    if (!orientationOf(meta, meta.primary, layout.stored, layout.orientation))
        return std::nullopt;
    return layout;
}

QSize heifLargestCanvas(QFile &file)
{
    const QByteArray metaBytes = metaBox(file);
    if (metaBytes.isEmpty())
        return {};
    const Meta meta = readMeta(Bytes(metaBytes.constData(), metaBytes.size()));
    QSize largest;
    qint64 most = 0;
    for (const Item &item : meta.items) {
        const bool grid = item.type == fourcc("grid");
        if (!grid && item.type != fourcc("iovl"))
            continue;
        const QByteArray description = descriptionOf(file, meta, item, true);
        Bytes d(description.constData(), description.size());
        d.u8(); // version
        const int fieldBytes = d.u8() & 1 ? 4 : 2;
        d.skip(grid ? 2 : 8); // rows and columns, or the fill colour
        const quint64 w = d.read(fieldBytes);
        const quint64 h = d.read(fieldBytes);
        if (d.failed())
            continue;
        if (qint64(std::min<quint64>(w, 1 << 30) * std::min<quint64>(h, 1 << 30)) > most) {
            most = qint64(std::min<quint64>(w, 1 << 30) * std::min<quint64>(h, 1 << 30));
            largest = QSize(int(std::min<quint64>(w, 1 << 30)), int(std::min<quint64>(h, 1 << 30)));
        }
    }
    return largest;
}

} // namespace koyomira::pictures
